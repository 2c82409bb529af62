// A small structured reader over the fuzzer's bytes.
//
// Every value is taken from the front of the input; once the bytes run out,
// every read answers zero, so a short input is simply a scenario with the
// rest of its choices at their first option. The readers that pick "a value
// of any kind" spend one byte on the kind first: the fuzzer then finds the
// edges of a range (0, -1, the limits, one pixel, half a pixel) in one
// mutation instead of having to guess 32 bits at once.
#ifndef CURVIX_FUZZ_FUZZ_INPUT_H
#define CURVIX_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace curvix::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return pos_ >= size_; }

    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }

    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }

    int32_t I32() { return static_cast<int32_t>(U32()); }

    bool Bool() { return (U8() & 1) != 0; }

    // One of n choices, n > 0.
    int Pick(int n) { return static_cast<int>(U8() % static_cast<unsigned>(n)); }

    // lo ... hi inclusive, lo <= hi, the span below 2^32. Two bytes for a
    // narrow range, four for a wide one.
    int32_t Range(int32_t lo, int32_t hi) {
        const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1;
        const uint32_t raw = span <= 65536 ? U16() : U32();
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + raw % span);
    }

    // A signed 32-bit value of any kind: an edge of the range, a small number,
    // or raw bits.
    int32_t AnyInt32() {
        switch (Pick(8)) {
            case 0: return 0;
            case 1: return Range(-4, 4);
            case 2: return std::numeric_limits<int32_t>::max() - Range(0, 2);
            case 3: return std::numeric_limits<int32_t>::min() + Range(0, 2);
            case 4: return Range(-32768, 32767);
            default: return I32();
        }
    }

    // An unsigned 32-bit value of any kind, zero and the top included.
    uint32_t AnyUInt32() {
        switch (Pick(6)) {
            case 0: return 0;
            case 1: return static_cast<uint32_t>(Range(1, 4));
            case 2:
                return std::numeric_limits<uint32_t>::max() - static_cast<uint32_t>(Range(0, 2));
            case 3: return static_cast<uint32_t>(Range(0, 65535));
            default: return U32();
        }
    }

    // A 16.16 value of any kind: whole pixels near the layer, fractions of a
    // pixel, the far ends of 16.16, or raw bits.
    int32_t AnyFixed() {
        switch (Pick(8)) {
            case 0: return 0;
            case 1: return Range(-512, 512) * 65536;  // whole pixels around the layer
            case 2: return Range(-512, 512) * 65536 + Range(-65535, 65535);
            case 3: return Range(-64, 64);  // a few 65536ths: axes far below a pixel
            case 4: return std::numeric_limits<int32_t>::max() - Range(0, 65536);
            case 5: return std::numeric_limits<int32_t>::min() + Range(0, 65536);
            default: return I32();
        }
    }

    // A host ratio of any kind: ordinary ones, zero and negative numerators,
    // zero denominators, the extremes.
    void AnyRatio(int32_t *num, uint32_t *den) {
        switch (Pick(4)) {
            case 0:  // what hosts really pass: 1/N, or a pixel aspect
                *num = Range(1, 4);
                *den = static_cast<uint32_t>(Range(1, 16));
                break;
            case 1:
                *num = Range(-3, 3);
                *den = static_cast<uint32_t>(Range(0, 3));
                break;
            default:
                *num = AnyInt32();
                *den = AnyUInt32();
                break;
        }
    }

    // The bytes that remain, for a caller that wants to fill a record raw.
    void Fill(void *dst, size_t n) {
        auto *out = static_cast<uint8_t *>(dst);
        for (size_t i = 0; i < n; ++i) out[i] = U8();
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace curvix::fuzz

#endif
