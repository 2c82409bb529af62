#include "refhost/pixels/page_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace refhost {

namespace {

#if defined(__linux__)
// The system's large page. Below it a mapping of our own saves nothing.
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kPage = size_t(4) << 10;

// Mappings given back, kept for the next world that fits one: a render
// allocates an output of the frame's size every time, and clearing pages
// already mapped costs a fraction of having the system map and clear new
// ones, all on the one thread that sets the render up. A world takes the
// smallest kept mapping that holds it and is at most twice its size, so that
// worlds of neighbouring sizes (a 16-bit frame's output after an 8-bit one's,
// a sequence's frames as the bend changes) need not each map their own; its
// pages were the cache's already, so the world adds no memory.
class MappingCache {
public:
    static constexpr size_t kMappings = 4;
    static constexpr size_t kBytes = size_t(1) << 30;

    struct Entry {
        void *start = nullptr;
        size_t length = 0;
    };

    // A mapping of at least length bytes, or none.
    Entry Take(size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t best = count_;
        for (size_t i = 0; i < count_; ++i) {
            const size_t have = entries_[i].length;
            if (have >= length && have / 2 <= length &&
                (best == count_ || have < entries_[best].length)) {
                best = i;
            }
        }
        if (best == count_) return {};
        const Entry taken = entries_[best];
        bytes_ -= taken.length;
        entries_[best] = entries_[--count_];
        return taken;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < count_; ++i) munmap(entries_[i].start, entries_[i].length);
        count_ = 0;
        bytes_ = 0;
    }

    // False when it does not fit; the caller unmaps it then.
    bool Give(void *start, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (length > kBytes) return false;
        while (count_ == kMappings || bytes_ + length > kBytes) {
            munmap(entries_[0].start, entries_[0].length);
            bytes_ -= entries_[0].length;
            for (size_t i = 1; i < count_; ++i) entries_[i - 1] = entries_[i];
            --count_;
        }
        entries_[count_++] = {start, length};
        bytes_ += length;
        return true;
    }

private:
    std::mutex mutex_;
    Entry entries_[kMappings];
    size_t count_ = 0;
    size_t bytes_ = 0;
};

// Never destroyed, since worlds in statics may be released after every other
// static of the program has gone; and never on the heap either, so that a
// library holding the host leaves nothing behind when it is unloaded.
MappingCache &Cache() {
    alignas(MappingCache) static unsigned char storage[sizeof(MappingCache)];
    static MappingCache *cache = new (storage) MappingCache;
    return *cache;
}
#endif

}  // namespace

void ReleaseCachedPages() noexcept {
#if defined(__linux__)
    Cache().Clear();
#endif
}

PageBuffer::PageBuffer(size_t size, Contents contents, size_t room, Backing backing) {
    if (size == 0) return;
#if defined(__linux__)
    if (backing == Backing::AsTouched) {
        const size_t length = (size + kPage - 1) / kPage * kPage;
        void *raw =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        // Only advice: a system that backs every mapping in large pages
        // still works, at their cost.
        madvise(raw, length, MADV_NOHUGEPAGE);
        mapping_ = raw;
        mappedLength_ = length;
        keepable_ = false;
        bytes_ = static_cast<uint8_t *>(raw);
        size_ = size;
        return;
    }
    if (size >= kLargePage) {
        // Mapped one large page longer than needed, then trimmed, so that the
        // bytes start on a large-page boundary and every one of their large
        // pages can be backed as a whole. A fresh mapping reads as zero, and
        // the room beyond size costs address space only until it is used.
        const size_t wanted = std::max(size, room);
        const size_t rounded = (wanted + kLargePage - 1) / kLargePage * kLargePage;
        if (const MappingCache::Entry reused = Cache().Take(rounded); reused.start != nullptr) {
            mapping_ = reused.start;
            mappedLength_ = reused.length;
            bytes_ = static_cast<uint8_t *>(mapping_);
            size_ = size;
            if (contents == Contents::Zero) {
                std::memset(bytes_, 0, size_);
            } else {
                zeroed_ = false;
            }
            return;
        }
        const size_t length = rounded + kLargePage;
        void *raw =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        if (aligned > start) munmap(raw, aligned - start);
        const size_t tail = (start + length) - (aligned + rounded);
        if (tail > 0) munmap(reinterpret_cast<void *>(aligned + rounded), tail);
        mapping_ = reinterpret_cast<void *>(aligned);
        mappedLength_ = rounded;
        // Only advice: without large pages the mapping still works.
        madvise(mapping_, mappedLength_, MADV_HUGEPAGE);
        bytes_ = static_cast<uint8_t *>(mapping_);
        size_ = size;
        return;
    }
#endif
    // Bytes of their own are always cleared, whatever the caller would accept,
    // and are freed rather than kept, so room would buy nothing.
    (void)contents;
    (void)room;
    (void)backing;
    bytes_ = static_cast<uint8_t *>(std::calloc(size, 1));
    if (bytes_ == nullptr) throw std::bad_alloc();
    size_ = size;
}

PageBuffer::PageBuffer(PageBuffer &&other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      zeroed_(std::exchange(other.zeroed_, true)),
      keepable_(std::exchange(other.keepable_, true)) {}

PageBuffer &PageBuffer::operator=(PageBuffer &&other) noexcept {
    if (this != &other) {
        Release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        zeroed_ = std::exchange(other.zeroed_, true);
        keepable_ = std::exchange(other.keepable_, true);
    }
    return *this;
}

PageBuffer::~PageBuffer() {
    Release();
}

PageBuffer PageBuffer::Clone() const {
    PageBuffer copy(size_);
    if (size_ > 0) std::memcpy(copy.bytes_, bytes_, size_);
    return copy;
}

void PageBuffer::Release() noexcept {
#if defined(__linux__)
    if (mapping_ != nullptr) {
        if (!keepable_ || !Cache().Give(mapping_, mappedLength_)) munmap(mapping_, mappedLength_);
        keepable_ = true;
        mapping_ = nullptr;
        mappedLength_ = 0;
        bytes_ = nullptr;
        size_ = 0;
        return;
    }
#endif
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
}

}  // namespace refhost
