// Under Wine, against the real Curvix.aex: the resource section carries
// exactly the bytes the layout tests check, and the Windows build of the
// reference host finds the effect through that resource alone and drives its
// life.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/property_resource_bytes.h"
#include "refhost/host.h"
#include "refhost/property_resource.h"
#include "tests/effect/module_symbols.h"

namespace {

namespace pipl = curvix::pipl;

// The lookup below asks FindResourceExA for one exact language, so the shared constant has to be
// Windows' own id for US English: sublanguage 1 shifted left by 10, with primary language 9, gives
// 0x0409.
static_assert(pipl::kResourceLanguage == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

// Copies the resource into a vector, so the bytes outlive FreeLibrary. A failed step gives an
// empty vector, which the caller sees as a mismatch rather than a crash.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR type, int id, WORD language) {
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    // LockResource hands out a pointer into the mapped module, so there is nothing to unlock or
    // free, but the pointer lasts only as long as the module stays loaded.
    const auto *bytes = static_cast<const uint8_t *>(loaded ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) return {};
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found));
}

TEST(WindowsModule, CarriesThePropertyResourceByteForByte) {
    HMODULE module = LoadLibraryA(curvix_test::ModulePath().c_str());
    ASSERT_NE(module, nullptr) << curvix_test::ModulePath() << " error " << GetLastError();
    const std::vector<uint8_t> bytes =
        ResourceBytes(module, pipl::kResourceType, pipl::kResourceId, pipl::kResourceLanguage);
    const std::vector<uint8_t> expected(pipl::kPropertyResource.begin(),
                                        pipl::kPropertyResource.end());
    EXPECT_EQ(bytes, expected);

    refhost::EffectInfo info;
    std::string error;
    // Parses the bytes read from the module, not the expected array. The comparison above does not
    // end the test, so a mismatch still gets the parser's own reason printed.
    EXPECT_TRUE(refhost::ParsePropertyResource(bytes.data(), bytes.size(), &info, &error)) << error;
    FreeLibrary(module);
}

TEST(WindowsModule, TheHostFindsNamesAndDrivesTheEffectThroughItsResource) {
    std::string error;
    const auto module = refhost::Module::Load(curvix_test::ModulePath(), &error);
    ASSERT_NE(module, nullptr) << error;
    const refhost::EffectInfo &info = module->info();
    EXPECT_TRUE(info.fromResource);
    EXPECT_EQ(info.kind, curvix::identity::kEffectKind);
    EXPECT_EQ(info.name, "QV Curvix");
    EXPECT_EQ(info.matchName, "QV Curvix");
    EXPECT_EQ(info.category, curvix::identity::kCategory);
    EXPECT_EQ(info.entryPoint, "MainEntry");
    EXPECT_EQ(info.version, 0xB0600u);
    EXPECT_EQ(info.outFlags, 0x2000240);
    EXPECT_EQ(info.outFlags2, 0x8000000);

    refhost::Host host(*module);
    std::string about;
    EXPECT_EQ(host.About(&about), PF_Err_NONE);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // whatever follows the second carriage return is left open.
    EXPECT_EQ(about.rfind("Velmora 1.9.1\rQV Curvix, v1.6  (Win x64)\r", 0), 0u) << about;
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    // What the effect reports at run time has to agree with what its resource announced before any
    // of its code ran.
    EXPECT_EQ(host.version(), info.version);
    EXPECT_EQ(host.outFlags(), info.outFlags);
    EXPECT_EQ(host.outFlags2(), info.outFlags2);
    ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
    // Index 0 counts towards the size, so 6 leaves the five parameters read below. The assertion
    // stops the test before a shorter list could be indexed.
    ASSERT_EQ(host.params().size(), 6);
    const char *names[] = {"Amount", "Style", "", "Top", "Base"};
    for (int index = 1; index <= 5; ++index)
        EXPECT_EQ(host.params().definition(index).name, names[index - 1]) << index;
    EXPECT_EQ(host.params().definition(3).label, "Adjust To Distance");
    // After all these calls the effect must have released each suite it acquired.
    EXPECT_EQ(host.suitesHeld(), 0);
}

}  // namespace
