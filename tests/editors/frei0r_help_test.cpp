// The help the frei0r module gives a host's panel for each parameter
// (f0r_get_param_info's explanation): one sentence, what it does in a user's
// words, with its useful range in the frei0r values the host shows. The
// panels of Kdenlive and Shotcut say the same in their own units
// (editors/panels.cpp); the words of all of them are written once, in the
// front layer (front/frei0r_help.cpp).
#include <gtest/gtest.h>

#include <string>

#include "tests/frei0r/frei0r_module.h"

namespace editors_test {
namespace {

TEST(Frei0rHelp, IsOneSentenceInTheUsersWordsWithItsRange) {
    const std::string expected[] = {
        "How far the frame bends and to which side: 0.5 leaves it straight, 0.3 to 0.7 (Amount "
        "-100 to 100) is the useful range and 0 to 1 (-250 to 250) the whole of it.",
        "The shape of the bend along the axis from Base to Top: bend grows from Base and runs on "
        "straight beyond Top, wavelin is a smooth bump between them, sharp a pointed one, and "
        "boxer "
        "a smooth step that holds beyond Top.",
        "On, the bend grows and shrinks with the distance from Base to Top; off, its size follows "
        "the frame's half-diagonal wherever the points lie.",
        "Where Top, the point the bend's axis runs to, lies across the frame, as a fraction of its "
        "width: 0 is the left edge and 1 the right; below 0 or above 1 lies beyond them, where the "
        "host passes such values.",
        "Where Top, the point the bend's axis runs to, lies down the frame, as a fraction of its "
        "height: 0 is the top edge and 1 the bottom; below 0 or above 1 lies beyond them, where "
        "the "
        "host passes such values.",
        "Where Base, the point the bend's axis starts from and below which nothing moves, lies "
        "across the frame, as a fraction of its width: 0 is the left edge and 1 the right; below 0 "
        "or above 1 lies beyond them, where the host passes such values.",
        "Where Base, the point the bend's axis starts from and below which nothing moves, lies "
        "down "
        "the frame, as a fraction of its height: 0 is the top edge and 1 the bottom; below 0 or "
        "above 1 lies beyond them, where the host passes such values.",
        "On, each bent pixel is the average of the area it comes from, smooth but slower; off, it "
        "is the nearest pixel, faster but with stepped edges.",
    };
    frei0r_test::Frei0rModule module;
    std::string error;
    ASSERT_TRUE(frei0r_test::OpenModule(&module, &error)) << error;
    f0r_plugin_info_t info{};
    module.getPluginInfo(&info);
    ASSERT_EQ(size_t(info.num_params), std::size(expected));
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t p{};
        module.getParamInfo(&p, i);
        EXPECT_EQ(std::string(p.explanation), expected[i]) << p.name;
    }
    frei0r_test::CloseModule(&module);
}

}  // namespace
}  // namespace editors_test
