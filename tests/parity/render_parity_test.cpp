// The same frames, rendered by every build of the module we ship, hashed and
// held against one list of digests checked in beside this file. The native
// build writes the list; the Windows build, run under Wine, must reproduce it
// exactly, so the module the host loads on Windows renders what the native
// one does, bit for bit, and so must the WebAssembly build the playground
// runs, under node, with the effect linked in. No tolerance: the reference host's sampling is exact
// integer arithmetic, so any difference is the effect's own arithmetic
// drifting between compilers, runtimes or instruction sets.
//
// CURVIX_WRITE_PARITY=1 (native build only) rewrites the list from the
// current build; do that only after checking that the change is intended, and
// then run the Windows build's test against it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "refhost/host.h"
#if defined(__EMSCRIPTEN__)
#include "entry/entry_points.h"
#else
#include "tests/effect/module_symbols.h"
#endif
#include "tests/parity/parity_frames.h"

namespace curvix::parity {
namespace {

// Under Wine a path of the build machine is reached through its Z: drive.
std::string DigestsPath() {
    std::string path = CURVIX_PARITY_DIGESTS;
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

constexpr const char *kHeader =
    "# Digests of the frames of tests/parity/parity_frames.h, rendered through the reference\n"
    "# host and the built module: name, bits per channel, output size, output origin, FNV-1a 64\n"
    "# of size, origin and pixels. Written by the native build with CURVIX_WRITE_PARITY=1;\n"
    "# every build must reproduce it exactly.\n";

std::string Listing(const std::vector<Digest> &digests) {
    std::string text = kHeader;
    for (const Digest &d : digests) text += d.Line() + "\n";
    return text;
}

// Name to line; false and a message for a line that is not a digest line or
// a name given twice.
bool ParseListing(std::istream &in, std::map<std::string, std::string> *lines, std::string *error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, bits, size, origin, hash, extra;
        if (!(fields >> name >> bits >> size >> origin >> hash) || (fields >> extra) ||
            hash.size() != 16) {
            *error = "line " + std::to_string(number) + " is not a digest line: " + line;
            return false;
        }
        if (!lines->emplace(name, line).second) {
            *error = "line " + std::to_string(number) + " names " + name + " a second time";
            return false;
        }
    }
    return true;
}

// Written beside the old list and then moved over it, so that a failed write
// leaves the old list whole.
bool WriteListing(const std::string &path, const std::string &text, std::string *error) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteRequested() {
    const char *value = std::getenv("CURVIX_WRITE_PARITY");
    return value != nullptr && std::string(value) == "1";
}

TEST(Fnv1a64, MatchesThePublishedValues) {
    const struct {
        const char *text;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto &c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(Fnv1a64(reinterpret_cast<const uint8_t *>(text.data()), text.size()), c.hash)
            << '"' << text << '"';
    }
}

TEST(RenderParity, EveryFrameMatchesTheCheckedInDigest) {
    std::string error;
    refhost::HostOptions options;
#if defined(__EMSCRIPTEN__)
    // WebAssembly loads no module: the effect is linked in, as the playground
    // links it.
    const auto module = refhost::Module::FromEntryPoints(
        {"Curvix, linked", curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}},
        &error);
#else
    const auto module = refhost::Module::Load(curvix_test::ModulePath(), &error);
#endif
    options.threads = CURVIX_PARITY_THREADS;
    ASSERT_NE(module, nullptr) << error;
#if defined(_WIN32)
    // The renders must be those of the module as the host finds it on Windows.
    ASSERT_TRUE(module->info().fromResource);
#endif
    refhost::Host host(*module, options);
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE) << host.lastError();

    std::vector<Digest> got;
    for (const Frame &frame : ParityFrames()) {
        Digest digest;
        ASSERT_TRUE(RenderDigest(host, frame, &digest, &error)) << frame.name << ": " << error;
        got.push_back(digest);
    }
    EXPECT_EQ(host.suitesHeld(), 0);
    EXPECT_EQ(host.checkoutsOutstanding(), 0);
    const std::string listing = Listing(got);

    const std::string path = DigestsPath();
    if (WriteRequested()) {
#if defined(_WIN32)
        FAIL() << "the digests are written by the native build only; this build checks them";
#else
        ASSERT_TRUE(WriteListing(path, listing, &error)) << error;
#endif
    }

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path
                    << "; CURVIX_WRITE_PARITY=1 in the native build writes it";
    std::map<std::string, std::string> want;
    ASSERT_TRUE(ParseListing(in, &want, &error)) << path << ": " << error;

    int differing = 0;
    for (const Digest &d : got) {
        const auto found = want.find(d.name);
        if (found == want.end()) {
            ADD_FAILURE() << d.name << " is not in " << path;
            ++differing;
            continue;
        }
        if (found->second != d.Line()) {
            ADD_FAILURE() << "want " << found->second << "\n got  " << d.Line();
            ++differing;
        }
        want.erase(found);
    }
    for (const auto &stale : want)
        ADD_FAILURE() << path << " names a frame no longer rendered: " << stale.first;
    if (differing != 0 || !want.empty()) {
        // The whole list as this build sees it, to diff against the checked-in one.
        std::string ignored;
        if (WriteListing("parity_digests.got.txt", listing, &ignored))
            ADD_FAILURE() << "this build's list is in parity_digests.got.txt of the test's folder";
    }
}

}  // namespace
}  // namespace curvix::parity
