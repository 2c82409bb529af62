#include "refhost/pixels/page_buffer.h"

#include <cstdlib>
#include <cstring>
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
#endif

}  // namespace

PageBuffer::PageBuffer(size_t size) {
    if (size == 0) return;
#if defined(__linux__)
    if (size >= kLargePage) {
        // Mapped one large page longer than needed, then trimmed, so that the
        // bytes start on a large-page boundary and every one of their large
        // pages can be backed as a whole. A fresh mapping reads as zero.
        const size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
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
    bytes_ = static_cast<uint8_t *>(std::calloc(size, 1));
    if (bytes_ == nullptr) throw std::bad_alloc();
    size_ = size;
}

PageBuffer::PageBuffer(PageBuffer &&other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)) {}

PageBuffer &PageBuffer::operator=(PageBuffer &&other) noexcept {
    if (this != &other) {
        Release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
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
        munmap(mapping_, mappedLength_);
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
