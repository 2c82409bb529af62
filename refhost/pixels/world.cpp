// Host-owned worlds with guard bytes around every pixel a module may touch.
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "refhost/pixels/pixels.h"

namespace refhost {
namespace {

// Bytes of guard before the first row and after the last. Large enough to
// catch the classic "one row too many" or a negative index, and a multiple of
// every pixel's alignment so the first pixel stays aligned.
constexpr size_t kOuterGuard = 64;

// A pattern that depends on the position, so that a shifted copy of the
// guards, or a write of a constant that happens to match one guard byte, is
// still noticed.
uint8_t GuardByte(size_t offset) {
    return static_cast<uint8_t>(0xA5u ^ static_cast<uint8_t>(offset * 0x3Bu + (offset >> 8)));
}

int64_t RowBytesOf(A_long width, Depth depth, A_long rowPaddingBytes) {
    return int64_t(width) * int64_t(PixelBytes(depth)) + rowPaddingBytes;
}

}  // namespace

size_t PixelBytes(Depth depth) {
    switch (depth) {
        case Depth::Eight: return sizeof(PF_Pixel);
        case Depth::Sixteen: return sizeof(PF_Pixel16);
        case Depth::Float: return sizeof(PF_PixelFloat);
    }
    return sizeof(PF_Pixel);
}

PF_PixelFormat PixelFormatOf(Depth depth) {
    switch (depth) {
        case Depth::Eight: return PF_PixelFormat_ARGB32;
        case Depth::Sixteen: return PF_PixelFormat_ARGB64;
        case Depth::Float: return PF_PixelFormat_ARGB128;
    }
    return PF_PixelFormat_INVALID;
}

int64_t World::RowsBytes(A_long width, A_long height, Depth depth, A_long rowPaddingBytes) {
    return RowBytesOf(width, depth, rowPaddingBytes) * int64_t(height);
}

World::World(A_long width, A_long height, Depth depth, A_long rowPaddingBytes)
    : depth_(depth), padding_(rowPaddingBytes) {
    Make(width, height, rowPaddingBytes, nullptr, 0);
}

World::World(A_long width, A_long height, Depth depth, WorkerPool &clearOn, size_t roomBytes)
    : depth_(depth), padding_(kDefaultRowPadding) {
    Make(width, height, kDefaultRowPadding, &clearOn, roomBytes);
}

World::World(A_long width, A_long height, Depth depth, AsTouched)
    : depth_(depth), padding_(kDefaultRowPadding) {
    Make(width, height, kDefaultRowPadding, nullptr, 0, PageBuffer::Backing::AsTouched);
}

void World::Make(A_long width, A_long height, A_long rowPaddingBytes, WorkerPool *clearOn,
                 size_t roomBytes, PageBuffer::Backing backing) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("world size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is negative");
    }
    if (rowPaddingBytes < 0 || rowPaddingBytes % static_cast<A_long>(alignof(PF_PixelFloat)) != 0) {
        throw std::invalid_argument("row padding " + std::to_string(rowPaddingBytes) +
                                    " is not a non-negative multiple of 4 bytes");
    }
    const int64_t rowBytes = RowBytesOf(width, depth_, rowPaddingBytes);
    if (rowBytes > std::numeric_limits<A_long>::max()) {
        throw std::length_error("a row of " + std::to_string(width) +
                                " pixels does not fit the world's rowbytes");
    }
    world_.width = width;
    world_.height = height;
    world_.rowbytes = static_cast<A_long>(rowBytes);
    world_.world_flags = depth_ == Depth::Sixteen ? PF_WorldFlag_DEEP : 0;
    world_.extent_hint = PF_Rect{0, 0, width, height};
    world_.pix_aspect_ratio = PF_RationalScale{1, 1};
    if (width == 0 || height == 0) return;

    // The last row keeps its padding too, so a module that walks rowbytes x
    // height bytes lands in guards we check, not in someone else's memory.
    const size_t body = size_t(rowBytes) * size_t(height);
    storage_ = PageBuffer(kOuterGuard + body + kOuterGuard,
                          clearOn ? PageBuffer::Contents::Any : PageBuffer::Contents::Zero,
                          roomBytes > body ? kOuterGuard + roomBytes + kOuterGuard : 0, backing);
    for (size_t i = 0; i < kOuterGuard; ++i) storage_[i] = GuardByte(i);
    for (size_t i = kOuterGuard + body; i < storage_.size(); ++i) storage_[i] = GuardByte(i);
    // Each row cleared, when its bytes may hold anything, and its padding
    // guarded in one pass. On the pool, a frame's rows are cleared sooner by
    // all its threads than by the one setting a render up; and the rows of
    // fresh pages, which the system clears as they are first touched, are
    // touched by all of them too.
    const size_t pixelBytes = size_t(width) * PixelBytes(depth_);
    const bool clear = !storage_.zeroed();
    uint8_t *const bytes = storage_.data();
    const auto prepare = [=](A_long first, A_long end) {
        for (A_long y = first; y < end; ++y) {
            const size_t start = kOuterGuard + size_t(y) * size_t(rowBytes);
            if (clear) std::memset(bytes + start, 0, pixelBytes);
            for (size_t i = start + pixelBytes; i < start + size_t(rowBytes); ++i) {
                bytes[i] = GuardByte(i);
            }
        }
        return PF_Err_NONE;
    };
    if (clearOn != nullptr) {
        clearOn->ParallelRowsIfFree(height, prepare);
    } else {
        prepare(0, height);
    }
    Bind();
}

World::World(World &&other) noexcept
    : storage_(std::move(other.storage_)),
      depth_(other.depth_),
      padding_(other.padding_),
      world_(other.world_) {
    other.world_ = PF_EffectWorld{};
}

World &World::operator=(World &&other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        depth_ = other.depth_;
        padding_ = other.padding_;
        world_ = other.world_;
        other.world_ = PF_EffectWorld{};
    }
    return *this;
}

void World::Bind() {
    world_.data = storage_.empty() ? nullptr : storage_.data() + kOuterGuard;
}

World World::Clone() const {
    World copy;
    copy.storage_ = storage_.Clone();
    copy.depth_ = depth_;
    copy.padding_ = padding_;
    copy.world_ = world_;
    copy.Bind();
    return copy;
}

namespace {

template <class Pixel>
Pixel *PixelAt(const PF_EffectWorld &w, Depth have, Depth want, A_long x, A_long y) {
    if (have != want) throw std::logic_error("pixel access at the wrong depth for this world");
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside a " + std::to_string(w.width) + " x " +
                                std::to_string(w.height) + " world");
    }
    auto *row = static_cast<uint8_t *>(w.data) + ptrdiff_t(y) * w.rowbytes;
    return reinterpret_cast<Pixel *>(row) + x;
}

}  // namespace

PF_Pixel &World::Pixel8(A_long x, A_long y) {
    return *PixelAt<PF_Pixel>(world_, depth_, Depth::Eight, x, y);
}
const PF_Pixel &World::Pixel8(A_long x, A_long y) const {
    return *PixelAt<PF_Pixel>(world_, depth_, Depth::Eight, x, y);
}
PF_Pixel16 &World::Pixel16(A_long x, A_long y) {
    return *PixelAt<PF_Pixel16>(world_, depth_, Depth::Sixteen, x, y);
}
const PF_Pixel16 &World::Pixel16(A_long x, A_long y) const {
    return *PixelAt<PF_Pixel16>(world_, depth_, Depth::Sixteen, x, y);
}
PF_PixelFloat &World::PixelFloat(A_long x, A_long y) {
    return *PixelAt<PF_PixelFloat>(world_, depth_, Depth::Float, x, y);
}
const PF_PixelFloat &World::PixelFloat(A_long x, A_long y) const {
    return *PixelAt<PF_PixelFloat>(world_, depth_, Depth::Float, x, y);
}

bool World::GuardsIntact(WorkerPool *pool) const {
    if (storage_.empty()) return true;
    // A module may have swapped in a buffer of its own; the guards are ours.
    if (world_.data != storage_.data() + kOuterGuard) return false;
    const size_t pixelBytes = size_t(world_.width) * PixelBytes(depth_);
    const size_t body = storage_.size() - 2 * kOuterGuard;
    for (size_t i = 0; i < kOuterGuard; ++i) {
        if (storage_[i] != GuardByte(i)) return false;
    }
    for (size_t i = kOuterGuard + body; i < storage_.size(); ++i) {
        if (storage_[i] != GuardByte(i)) return false;
    }
    const uint8_t *const bytes = storage_.data();
    const size_t rowBytes = size_t(world_.rowbytes);
    const size_t padding = size_t(padding_);
    // Any answer but PF_Err_NONE stops the other rows: one bad guard is enough.
    const auto check = [=](A_long first, A_long end) -> PF_Err {
        for (A_long y = first; y < end; ++y) {
            const size_t start = kOuterGuard + size_t(y) * rowBytes + pixelBytes;
            for (size_t i = start; i < start + padding; ++i) {
                if (bytes[i] != GuardByte(i)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
        }
        return PF_Err_NONE;
    };
    return (pool != nullptr ? pool->ParallelRowsIfFree(world_.height, check)
                            : check(0, world_.height)) == PF_Err_NONE;
}

bool World::SamePixels(const World &other) const {
    if (width() != other.width() || height() != other.height() || depth_ != other.depth_) {
        return false;
    }
    const size_t pixelBytes = size_t(width()) * PixelBytes(depth_);
    if (pixelBytes == 0) return true;
    for (A_long y = 0; y < height(); ++y) {
        const auto *a = static_cast<const uint8_t *>(world_.data) + ptrdiff_t(y) * world_.rowbytes;
        const auto *b =
            static_cast<const uint8_t *>(other.world_.data) + ptrdiff_t(y) * other.world_.rowbytes;
        if (std::memcmp(a, b, pixelBytes) != 0) return false;
    }
    return true;
}

std::vector<uint8_t> World::PackedPixels() const {
    const size_t pixelBytes = size_t(width()) * PixelBytes(depth_);
    std::vector<uint8_t> packed(pixelBytes * size_t(height()));
    if (packed.empty()) return packed;
    for (A_long y = 0; y < height(); ++y) {
        const auto *row =
            static_cast<const uint8_t *>(world_.data) + ptrdiff_t(y) * world_.rowbytes;
        std::memcpy(packed.data() + size_t(y) * pixelBytes, row, pixelBytes);
    }
    return packed;
}

}  // namespace refhost
