// The bytes behind a world: zeroed, and for frames of any size taken from the
// system in large pages, so that a render's output world costs a few page
// faults rather than one per 4 KiB; a frame's mapping, once given back, is
// kept for the next world of its size and only cleared.
#ifndef CURVIX_REFHOST_PIXELS_PAGE_BUFFER_H
#define CURVIX_REFHOST_PIXELS_PAGE_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace refhost {

// Gives the mappings kept for later worlds back to the system, for a front
// whose frames have ended while its process goes on (a library in a video
// tool). Worlds alive keep their bytes; later ones map afresh.
void ReleaseCachedPages() noexcept;

class PageBuffer {
public:
    // Any: the caller clears the bytes itself, perhaps on many threads, and
    // asks zeroed() whether it has to.
    enum class Contents { Zero, Any };
    // AsTouched: a mapping of its own, backed in small pages only where it
    // is touched, and never a kept one (which would be cleared whole): the
    // bytes of a file still to be read, that cost little until they come.
    enum class Backing { LargePages, AsTouched };

    PageBuffer() = default;
    // size bytes, all zero unless asked for Any; throws std::bad_alloc when
    // the system refuses. A frame's bytes are mapped with room for at least
    // `room` bytes, so that once given back they serve a larger frame too.
    explicit PageBuffer(size_t size, Contents contents = Contents::Zero, size_t room = 0,
                        Backing backing = Backing::LargePages);
    PageBuffer(PageBuffer &&other) noexcept;
    PageBuffer &operator=(PageBuffer &&other) noexcept;
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    ~PageBuffer();

    PageBuffer Clone() const;

    uint8_t *data() { return bytes_; }
    const uint8_t *data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool zeroed() const { return zeroed_; }
    uint8_t &operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

private:
    void Release() noexcept;

    uint8_t *bytes_ = nullptr;
    size_t size_ = 0;
    // Non-zero when the bytes are a mapping of their own: its start and length.
    void *mapping_ = nullptr;
    size_t mappedLength_ = 0;
    bool zeroed_ = true;
    bool keepable_ = true;  // its mapping may serve a later buffer
};

}  // namespace refhost

#endif
