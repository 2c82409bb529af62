// The property resource's bytes against its layout table, and the host's
// parser of them against whole, cut and damaged resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/effect_identity.h"
#include "entry/property_resource_bytes.h"
#include "refhost/property_resource.h"

namespace {

using curvix::pipl::BuildPropertyResource;
using curvix::pipl::kPropertyResource;
namespace identity = curvix::identity;

using Bytes = std::vector<uint8_t>;

// The resource is a std::array whose size depends on the address. As a vector, resources of
// different lengths share one type and can be cut, damaged and compared with the same helpers.
template <size_t N>
Bytes ToVector(const std::array<uint8_t, N> &bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// Takes ints so that character and hex literals can be mixed in one list without narrowing errors;
// the cast keeps the low eight bits.
Bytes Of(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) bytes.push_back(uint8_t(v));
    return bytes;
}

// Leaves out the terminator, because most texts in the resource are counted rather than ended by a
// zero.
Bytes Text(const char *text) {
    return Bytes(text, text + std::strlen(text));
}

// Does no range check: at + count must lie within bytes, which is why the tests assert the total
// size before slicing.
Bytes Slice(const Bytes &bytes, size_t at, size_t count) {
    return Bytes(bytes.begin() + at, bytes.begin() + at + count);
}

// Lowest byte first. Each byte is widened to unsigned before shifting, so a top byte of 0x80 or
// more does not run into an int's sign bit. The bytes 40 02 00 02 give 0x02000240.
uint32_t U32At(const Bytes &bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// 63 and 64 characters: the boundary where the last property gains padding.
constexpr char kUrl63[] = "https://curvix.example.org/support/aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// With its length byte this address takes 65 bytes and is padded to 68, whereas the 63-character
// one takes exactly 64 and needs none.
constexpr char kUrl64[] = "https://curvix.example.org/support/aaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
static_assert(sizeof kUrl63 == 64 && sizeof kUrl64 == 65);

TEST(PropertyResourceBytes, FollowsTheLayoutTable) {
    const Bytes r = ToVector(BuildPropertyResource(kUrl63));
    // 330 bytes before the last property, its 16-byte header and 64 bytes of data. Asserted first
    // because the slices below rely on it.
    ASSERT_EQ(r.size(), 410u);
    // The ten-byte head: a 16-bit word, a 32-bit version of zero and the number of properties, 13,
    // one for each row below.
    EXPECT_EQ(Slice(r, 0, 10), Of({1, 0, 0, 0, 0, 0, 13, 0, 0, 0}));

    // A property is a 16-byte header followed by its data, filled up to a multiple of four. The
    // first starts at 10 and holds 4 bytes, so the next starts at 10 + 16 + 4 = 30. The one at 222
    // counts 2 bytes but takes 4, so its successor starts at 242. Keys are stored back to front,
    // as in "dnik" for kind.
    struct Row {
        size_t offset;
        const char *stored;
        uint32_t length;
    } rows[] = {{10, "dnik", 4},  {30, "eman", 12}, {58, "gtac", 60},  {134, "4668", 12},
                {162, "RVPe", 4}, {182, "RVSe", 4}, {202, "REVe", 4},  {222, "FNIe", 2},
                {242, "OLGe", 4}, {262, "2LGe", 4}, {282, "ANMe", 12}, {310, "LFea", 4},
                {330, "LRUe", 64}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(Slice(r, row.offset, 4), Text("MIB8"));
        EXPECT_EQ(Slice(r, row.offset + 4, 4), Text(row.stored));
        EXPECT_EQ(U32At(r, row.offset + 8), 0u);
        EXPECT_EQ(U32At(r, row.offset + 12), row.length);
    }

    // First property, whole.
    Bytes first = Text("MIB8dnik");
    for (int b : {0, 0, 0, 0, 4, 0, 0, 0}) first.push_back(uint8_t(b));
    for (uint8_t b : Text("TKFe")) first.push_back(b);
    EXPECT_EQ(Slice(r, 10, 20), first);

    // Length-prefixed strings, zero-padded inside their counted length.
    Bytes name = {9};
    for (uint8_t b : Text("QV Curvix")) name.push_back(b);
    // The length byte and nine characters make 10, so two zeros bring the data to 12, the length
    // given in the table.
    name.insert(name.end(), {0, 0});
    EXPECT_EQ(Slice(r, 46, 12), name);
    EXPECT_EQ(Slice(r, 298, 12), name);
    // The category's data starts at 58 + 16 = 74. A length byte and 56 characters make 57, and the
    // three zeros at 131 fill it up to 60.
    EXPECT_EQ(r[74], 56);
    EXPECT_EQ(Slice(r, 75, 56), Text(identity::kCategory));
    EXPECT_EQ(Slice(r, 131, 3), Of({0, 0, 0}));
    // Unlike the names, the entry point has no length byte: it is a plain C string, nine
    // characters and a terminator, padded to 12.
    EXPECT_EQ(Slice(r, 150, 12), Of({'M', 'a', 'i', 'n', 'E', 'n', 't', 'r', 'y', 0, 0, 0}));

    // Numbers.
    EXPECT_EQ(Slice(r, 178, 4), Of({0x02, 0x00, 0x00, 0x00}));
    // Two 16-bit halves, low one first: 0x0D is API major version 13 and 0x1C is minor version 28.
    EXPECT_EQ(Slice(r, 198, 4), Of({0x0D, 0x00, 0x1C, 0x00}));
    // The same value the effect reports at global set-up, 0xB0600, lowest byte first. The two flag
    // words below match their run-time values in the same way.
    EXPECT_EQ(Slice(r, 218, 4), Of({0x00, 0x06, 0x0B, 0x00}));
    // The info flags: two counted bytes, then two that the length leaves out.
    EXPECT_EQ(Slice(r, 238, 4), Of({0, 0, 0, 0}));
    EXPECT_EQ(Slice(r, 258, 4), Of({0x40, 0x02, 0x00, 0x02}));
    EXPECT_EQ(Slice(r, 278, 4), Of({0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(Slice(r, 326, 4), Of({0, 0, 0, 0}));

    // The address ends the resource exactly.
    EXPECT_EQ(r[346], 63);
    EXPECT_EQ(Slice(r, 347, 63), Text(kUrl63));
}

TEST(PropertyResourceBytes, ASixtyFourCharacterAddressIsPaddedInsideItsLength) {
    const Bytes r = ToVector(BuildPropertyResource(kUrl64));
    // Four bytes more than with 63 characters, although the address grew by only one.
    ASSERT_EQ(r.size(), 414u);
    EXPECT_EQ(U32At(r, 330 + 12), 68u);
    EXPECT_EQ(r[346], 64);
    EXPECT_EQ(Slice(r, 347, 64), Text(kUrl64));
    EXPECT_EQ(Slice(r, 411, 3), Of({0, 0, 0}));
}

// The module's own resource ends in its support address, written out here:
// 34 characters and a length byte, padded to 36, after the 330 bytes that do
// not depend on it.
TEST(PropertyResourceBytes, TheModuleCarriesTheChosenAddress) {
    const Bytes r = ToVector(kPropertyResource);
    const char url[] = "https://curvix.example.org/support";
    ASSERT_EQ(r.size(), 330u + 16 + 36);
    // The address may affect nothing ahead of its own property, so these bytes must equal those
    // built with another address.
    EXPECT_EQ(Slice(r, 0, 330), Slice(ToVector(BuildPropertyResource(kUrl63)), 0, 330));
    EXPECT_EQ(Slice(r, 330, 8), Text("MIB8LRUe"));
    EXPECT_EQ(U32At(r, 338), 0u);
    EXPECT_EQ(U32At(r, 342), 36u);
    EXPECT_EQ(r[346], 34);
    EXPECT_EQ(Slice(r, 347, 34), Text(url));
    EXPECT_EQ(r[381], 0);
}

// The reverse of U32At, used to damage a count or length in place; at + 4 must not pass the end.
void Put32(Bytes &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// ---- The host's parser -----------------------------------------------------

bool Parse(const Bytes &bytes, refhost::EffectInfo *info, std::string *error) {
    return refhost::ParsePropertyResource(bytes.data(), bytes.size(), info, error);
}

TEST(ParsePropertyResource, TakesEveryFactTheModuleStates) {
    refhost::EffectInfo info;
    std::string error;
    ASSERT_TRUE(Parse(ToVector(kPropertyResource), &info, &error)) << error;
    // Marks that the facts came from the resource, since a host can also learn them from a
    // registration call.
    EXPECT_TRUE(info.fromResource);
    EXPECT_EQ(info.kind, identity::kEffectKind);
    EXPECT_EQ(info.name, "QV Curvix");
    EXPECT_EQ(info.matchName, "QV Curvix");
    EXPECT_EQ(info.category, identity::kCategory);
    EXPECT_EQ(info.entryPoint, "MainEntry");
    EXPECT_EQ(info.apiMajor, 13);
    EXPECT_EQ(info.apiMinor, 28);
    EXPECT_EQ(info.version, 0xB0600u);
    EXPECT_EQ(info.outFlags, 0x2000240);
    EXPECT_EQ(info.outFlags2, 0x8000000);
    EXPECT_EQ(info.reservedInfo, 0);
    EXPECT_EQ(info.supportUrl, identity::kSupportUrl);

    // The last property may end without padding of its own.
    ASSERT_TRUE(Parse(ToVector(BuildPropertyResource(kUrl64)), &info, &error)) << error;
    EXPECT_EQ(info.supportUrl, kUrl64);
}

TEST(ParsePropertyResource, EveryCutIsRefusedWithoutReadingPastTheEnd) {
    const Bytes whole = ToVector(BuildPropertyResource(kUrl63));
    // Tries each length from 0 to one byte short of the whole, so cuts inside the head, a property
    // header, data and padding are all met.
    for (size_t size = 0; size < whole.size(); ++size) {
        // A buffer of exactly the cut size, so that a read past it is caught
        // by the sanitizer builds.
        const Bytes cut(whole.begin(), whole.begin() + size);
        refhost::EffectInfo info;
        // The parser must leave the caller's record alone when it refuses, even if it had already
        // read a valid name before reaching the cut.
        info.name = "untouched";
        std::string error;
        EXPECT_FALSE(Parse(cut, &info, &error)) << size;
        EXPECT_FALSE(error.empty()) << size;
        EXPECT_EQ(info.name, "untouched") << size;
    }
    refhost::EffectInfo info;
    std::string error;
    EXPECT_FALSE(refhost::ParsePropertyResource(nullptr, 0, &info, &error));
}

TEST(ParsePropertyResource, DamagedResourcesAreRefusedWithAReason) {
    const Bytes whole = ToVector(kPropertyResource);
    // Offsets are the property's start plus 4 for the key or 12 for the length, so 30 + 12 is the
    // second property's length. The length 0xFFFFFFF0 is chosen to wrap: added to the data's start
    // at 46 in 32 bits it gives 30, which would look as if it were in range.
    struct Case {
        const char *what;
        void (*damage)(Bytes &);
        const char *reason;  // a word the message must hold
    } cases[] = {
        {"first word", [](Bytes &b) { b[0] = 2; }, "first word"},
        {"list version", [](Bytes &b) { Put32(b, 2, 1); }, "version"},
        {"count beyond the data", [](Bytes &b) { Put32(b, 6, 0xFFFFFFFF); }, "claims"},
        {"one property too many", [](Bytes &b) { Put32(b, 6, 14); }, "cut short"},
        {"huge length", [](Bytes &b) { Put32(b, 30 + 12, 0xFFFFFFF0); }, "only"},
        {"length past the end", [](Bytes &b) { Put32(b, 330 + 12, 1000); }, "only"},
        {"string longer than its data", [](Bytes &b) { b[46] = 200; }, "characters"},
        {"entry name without terminator",
         [](Bytes &b) {
             // Covers all 12 bytes, padding included, so no zero is left inside the counted length
             // to end the string.
             for (size_t i = 150; i < 162; ++i) b[i] = 'x';
         },
         "terminator"},
        {"number of the wrong size", [](Bytes &b) { Put32(b, 202 + 12, 2); }, "length 2"},
        {"entry point missing", [](Bytes &b) { std::memcpy(&b[134 + 4], "xxxx", 4); }, "8664"},
        {"entry point empty", [](Bytes &b) { b[150] = 0; }, "8664"},
        {"kind missing", [](Bytes &b) { std::memcpy(&b[10], "XXXX", 4); }, "kind"},
        {"name repeated", [](Bytes &b) { std::memcpy(&b[282 + 4], "eman", 4); }, "more than once"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on a fresh copy, so one damage cannot be the reason the next case is
        // refused.
        Bytes damaged = whole;
        c.damage(damaged);
        refhost::EffectInfo info;
        std::string error;
        EXPECT_FALSE(Parse(damaged, &info, &error));
        // The word ties the refusal to the intended check; without it, a case stopped by some
        // other check would pass as well.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(info.name.empty());
    }
}

}  // namespace
