/*
 * Turns a little-endian property list held in memory into an EffectInfo. A fixed header gives the
 * property count, then a loop walks variable-length records, and a record's four-character key
 * picks the Reader method that decodes its data. Reader holds the caller's error pointer and
 * answers false on failure, so the message is written where the problem is found and the false
 * passes straight out. Results gather in a local EffectInfo, which reaches the caller only once
 * the required properties are known to be there.
 */
#include "refhost/property_resource.h"

#include <utility>

namespace refhost {

namespace {

// Packs the first character into the highest byte, so "8BIM" gives 0x3842494D. ReadU32 takes the
// lowest byte first, so that code lies in the resource as the bytes "MIB8". Being constexpr lets
// the codes serve as case labels, and the uint8_t casts keep a negative char from spreading its
// sign.
constexpr uint32_t Code(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The header is a 16-bit word at 0, the version at 2 and the count at 6.
constexpr size_t kHeaderSize = 10;
// Vendor at 0, key at 4 and data length at 12; the four bytes at 8 are not read.
constexpr size_t kPropertyHeaderSize = 16;
constexpr uint16_t kFirstWord = 1;
constexpr uint32_t kListVersion = 0;

uint16_t ReadU16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Built byte by byte because the values need not be aligned: the first property starts at offset
// 10.
uint32_t ReadU32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Undoes Code for messages. Bytes outside printable ASCII become '?', so a damaged key cannot put
// control characters into the error text.
std::string CodeText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

// A view into the caller's buffer, which must outlive it. The length leaves out the padding, and
// the parse loop checks it against the bytes left before a Reader method touches the data.
struct Property {
    uint32_t key;
    const uint8_t *data;
    uint32_t length;
};

class Reader {
public:
    explicit Reader(std::string *error) : error_(error) {}

    // Answers false so that callers can report and return in one statement. A null error pointer
    // only drops the message.
    bool Fail(const std::string &message) {
        if (error_ != nullptr) *error_ = "property resource: " + message;
        return false;
    }

    bool Number32(const Property &p, uint32_t *value) {
        if (p.length != 4) return WrongLength(p, "4");
        *value = ReadU32(p.data);
        return true;
    }

    bool Pair16(const Property &p, int32_t *major, int32_t *minor) {
        if (p.length != 4) return WrongLength(p, "4");
        *major = ReadU16(p.data);
        *minor = ReadU16(p.data + 2);
        return true;
    }

    // One count byte, then the characters. With length 8 and a count of 5, five characters are
    // taken and the last two bytes ignored; a count of 0 succeeds with an empty text.
    bool Pascal(const Property &p, std::string *text) {
        if (p.length < 1) return WrongLength(p, "at least 1");
        const size_t chars = p.data[0];
        // The subtraction cannot wrap, since a length of 0 was refused above.
        if (chars > p.length - 1)
            return Fail("'" + CodeText(p.key) + "' says " + std::to_string(chars) +
                        " characters but holds " + std::to_string(p.length - 1));
        text->assign(reinterpret_cast<const char *>(p.data + 1), chars);
        return true;
    }

    // Looks for the terminator only within the property's own length, so it never runs into the
    // next property. A length of 0 fails as well.
    bool CString(const Property &p, std::string *text) {
        for (uint32_t i = 0; i < p.length; ++i) {
            if (p.data[i] == 0) {
                text->assign(reinterpret_cast<const char *>(p.data), i);
                return true;
            }
        }
        return Fail("'" + CodeText(p.key) + "' has no terminator within its " +
                    std::to_string(p.length) + " bytes");
    }

private:
    bool WrongLength(const Property &p, const char *expected) {
        return Fail("'" + CodeText(p.key) + "' has length " + std::to_string(p.length) +
                    ", expected " + expected);
    }

    std::string *error_;
};

}  // namespace

bool ParsePropertyResource(const uint8_t *data, size_t size, EffectInfo *info, std::string *error) {
    Reader reader(error);
    if (data == nullptr || size < kHeaderSize)
        return reader.Fail("too short for its header (" + std::to_string(size) + " bytes)");
    if (ReadU16(data) != kFirstWord)
        return reader.Fail("first word is " + std::to_string(ReadU16(data)) + ", not 1");
    if (ReadU32(data + 2) != kListVersion)
        return reader.Fail("unknown list version " + std::to_string(ReadU32(data + 2)));
    // For 42 bytes the limit below is (42 - 10) / 16 = 2 properties.
    const uint32_t count = ReadU32(data + 6);
    // Every property takes at least its header; a count beyond that is a lie
    // that must not drive the loop.
    if (count > (size - kHeaderSize) / kPropertyHeaderSize)
        return reader.Fail("claims " + std::to_string(count) + " properties in " +
                           std::to_string(size) + " bytes");

    EffectInfo found;
    found.fromResource = true;
    uint32_t seen = 0;  // one bit per property that may appear only once
    // Runs before the decoder in each && below, so a repeated property fails before it can
    // overwrite the first value.
    auto once = [&](int bit, uint32_t key) {
        if (seen & (1u << bit))
            return reader.Fail("'" + CodeText(key) + "' appears more than once");
        seen |= 1u << bit;
        return true;
    };
    // Bit positions in seen, so they must stay below 32.
    enum {
        kKind,
        kName,
        kCategory,
        kEntry,
        kMatch,
        kApi,
        kVersion,
        kFlags,
        kFlags2,
        kUrl,
        kReserved
    };

    // Never passes size, which keeps the subtractions from it in the loop from wrapping.
    size_t at = kHeaderSize;
    for (uint32_t index = 0; index < count; ++index) {
        const std::string where =
            "property " + std::to_string(index + 1) + " at offset " + std::to_string(at);
        if (size - at < kPropertyHeaderSize)
            return reader.Fail(where + " is cut short: " + std::to_string(size - at) +
                               " bytes left of a 16-byte header");
        const uint8_t *header = data + at;
        const uint32_t vendor = ReadU32(header);
        const Property p{ReadU32(header + 4), header + kPropertyHeaderSize, ReadU32(header + 12)};
        const size_t left = size - at - kPropertyHeaderSize;
        if (p.length > left)
            return reader.Fail(where + " ('" + CodeText(p.key) + "') has length " +
                               std::to_string(p.length) + " but only " + std::to_string(left) +
                               " bytes follow");
        // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
        const size_t padded = (size_t(p.length) + 3) & ~size_t(3);
        // The last property may end with the resource; any other needs its
        // padding so that the next one starts where it should.
        if (padded > left && index + 1 < count)
            return reader.Fail(where + " ('" + CodeText(p.key) + "') is missing its padding");
        at += kPropertyHeaderSize + (padded > left ? left : padded);

        // Other vendors' properties are not ours to read.
        if (vendor != Code("8BIM")) continue;

        bool ok = true;
        uint32_t number = 0;
        switch (p.key) {
            case Code("kind"):
                ok = once(kKind, p.key) && reader.Number32(p, &number);
                // Also runs when decoding failed, which does no harm: found is then dropped by the
                // return below the switch.
                found.kind = int32_t(number);
                break;
            case Code("name"): ok = once(kName, p.key) && reader.Pascal(p, &found.name); break;
            case Code("catg"):
                ok = once(kCategory, p.key) && reader.Pascal(p, &found.category);
                break;
            case Code("8664"):
                ok = once(kEntry, p.key) && reader.CString(p, &found.entryPoint);
                break;
            case Code("eMNA"):
                ok = once(kMatch, p.key) && reader.Pascal(p, &found.matchName);
                break;
            case Code("eSVR"):
                ok = once(kApi, p.key) && reader.Pair16(p, &found.apiMajor, &found.apiMinor);
                break;
            case Code("eVER"):
                ok = once(kVersion, p.key) && reader.Number32(p, &found.version);
                break;
            case Code("eGLO"):
                ok = once(kFlags, p.key) && reader.Number32(p, &number);
                found.outFlags = int32_t(number);
                break;
            case Code("eGL2"):
                ok = once(kFlags2, p.key) && reader.Number32(p, &number);
                found.outFlags2 = int32_t(number);
                break;
            case Code("aeFL"):
                ok = once(kReserved, p.key) && reader.Number32(p, &number);
                found.reservedInfo = int32_t(number);
                break;
            case Code("eURL"): ok = once(kUrl, p.key) && reader.Pascal(p, &found.supportUrl); break;
            default: break;  // properties the host does not need here
        }
        if (!ok) return false;
    }

    // Tests the bit and not the value, because a kind of 0 is accepted.
    if (!(seen & (1u << kKind))) return reader.Fail("no 'kind' property");
    // Pascal accepts an empty text, so presence alone is not enough here.
    if (!(seen & (1u << kName)) || found.name.empty())
        return reader.Fail("no display name ('name')");
    if (!(seen & (1u << kEntry)) || found.entryPoint.empty())
        return reader.Fail("no entry point for x86-64 Windows ('8664')");
    *info = std::move(found);
    return true;
}

}  // namespace refhost
