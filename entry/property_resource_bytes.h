// The "PIPL" property resource, byte for byte, built at compile time from the
// same identity constants as the registration call and global set-up, so the
// three can never tell the host different things. The Windows build writes
// these bytes into the module's resource section; the tests read them here.
#ifndef CURVIX_ENTRY_PROPERTY_RESOURCE_BYTES_H
#define CURVIX_ENTRY_PROPERTY_RESOURCE_BYTES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "entry/effect_identity.h"

namespace curvix::pipl {

// Where the module carries the resource.
inline constexpr char kResourceType[] = "PIPL";
inline constexpr int kResourceId = 16000;
inline constexpr int kResourceLanguage = 1033;  // U.S. English

inline constexpr uint16_t kFirstWord = 1;
inline constexpr uint32_t kListVersion = 0;
inline constexpr uint32_t kPropertyCount = 13;
inline constexpr int32_t kVendor = identity::FourCharCode("8BIM");
inline constexpr uint16_t kPropertyFormatMajor = 2;
inline constexpr uint16_t kPropertyFormatMinor = 0;
inline constexpr uint16_t kInfoFlags = 0;

inline constexpr size_t kHeaderSize = 10;
inline constexpr size_t kPropertyHeaderSize = 16;
inline constexpr size_t kMaxPascalChars = 255;

constexpr size_t RoundUp4(size_t n) {
    return (n + 3) & ~size_t(3);
}
constexpr size_t Chars(const char *text) {
    return std::char_traits<char>::length(text);
}
// A length byte and the characters, zero-padded; the length counts the pad.
constexpr size_t PascalDataLength(size_t chars) {
    return RoundUp4(1 + chars);
}
// The characters and a terminator, zero-padded; the length counts the pad.
constexpr size_t CStringDataLength(size_t chars) {
    return RoundUp4(chars + 1);
}
// Data shorter than a multiple of four is followed by zeros it does not count.
constexpr size_t PropertySize(size_t dataLength) {
    return kPropertyHeaderSize + RoundUp4(dataLength);
}

constexpr size_t PropertyResourceSize(size_t supportUrlChars) {
    return kHeaderSize + PropertySize(4) +
           PropertySize(PascalDataLength(Chars(identity::kDisplayName))) +
           PropertySize(PascalDataLength(Chars(identity::kCategory))) +
           PropertySize(CStringDataLength(Chars(identity::kEntryPointName))) + PropertySize(4) +
           PropertySize(4) + PropertySize(4) + PropertySize(2) + PropertySize(4) + PropertySize(4) +
           PropertySize(PascalDataLength(Chars(identity::kMatchName))) + PropertySize(4) +
           PropertySize(PascalDataLength(supportUrlChars));
}

template <size_t Size>
struct PropertyWriter {
    std::array<uint8_t, Size> bytes{};
    size_t at = 0;
    size_t propertyEnd = 0;

    constexpr void Byte(uint8_t value) { bytes[at++] = value; }
    constexpr void U16(uint16_t value) {
        Byte(uint8_t(value));
        Byte(uint8_t(value >> 8));
    }
    constexpr void U32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) Byte(uint8_t(value >> shift));
    }
    // Four-char codes are stored as little-endian numbers, so their
    // characters land in reverse order.
    constexpr void Code(int32_t code) { U32(uint32_t(code)); }

    constexpr void Begin(const char (&key)[5], size_t dataLength) {
        Code(kVendor);
        Code(identity::FourCharCode(key));
        U32(0);  // property id
        U32(uint32_t(dataLength));
        propertyEnd = at + RoundUp4(dataLength);
    }
    // The rest of the property is zeros: the array starts cleared.
    constexpr void End() { at = propertyEnd; }

    constexpr void Number32(const char (&key)[5], uint32_t value) {
        Begin(key, 4);
        U32(value);
        End();
    }
    constexpr void Pair16(const char (&key)[5], uint16_t major, uint16_t minor) {
        Begin(key, 4);
        U16(major);
        U16(minor);
        End();
    }
    constexpr void Pascal(const char (&key)[5], const char *text) {
        const size_t chars = Chars(text);
        Begin(key, PascalDataLength(chars));
        Byte(uint8_t(chars));
        for (size_t i = 0; i < chars; ++i) Byte(uint8_t(text[i]));
        End();
    }
    constexpr void CString(const char (&key)[5], const char *text) {
        const size_t chars = Chars(text);
        Begin(key, CStringDataLength(chars));
        for (size_t i = 0; i < chars; ++i) Byte(uint8_t(text[i]));
        End();
    }
};

// The whole resource for a given support address; the address is a parameter
// so that its boundary lengths can be checked.
template <size_t UrlSize>
constexpr std::array<uint8_t, PropertyResourceSize(UrlSize - 1)> BuildPropertyResource(
    const char (&supportUrl)[UrlSize]) {
    static_assert(UrlSize - 1 <= kMaxPascalChars, "the address must fit a length byte");
    PropertyWriter<PropertyResourceSize(UrlSize - 1)> w;
    w.U16(kFirstWord);
    w.U32(kListVersion);
    w.U32(kPropertyCount);
    w.Number32("kind", uint32_t(identity::kEffectKind));
    w.Pascal("name", identity::kDisplayName);
    w.Pascal("catg", identity::kCategory);
    w.CString("8664", identity::kEntryPointName);
    w.Pair16("ePVR", kPropertyFormatMajor, kPropertyFormatMinor);
    w.Pair16("eSVR", uint16_t(identity::kApiMajorVersion), uint16_t(identity::kApiMinorVersion));
    w.Number32("eVER", identity::kPackedVersion);
    w.Begin("eINF", 2);
    w.U16(kInfoFlags);
    w.End();
    w.Number32("eGLO", uint32_t(identity::kOutFlags));
    w.Number32("eGL2", uint32_t(identity::kOutFlags2));
    w.Pascal("eMNA", identity::kMatchName);
    w.Number32("aeFL", uint32_t(identity::kResourceReservedInfo));
    w.Pascal("eURL", supportUrl);
    return w.bytes;
}

inline constexpr auto kPropertyResource = BuildPropertyResource(identity::kSupportUrl);

}  // namespace curvix::pipl

#endif
