// The value grammar of the command line and the tool's pixel scales, where
// an end-to-end run cannot tell a fault from its mirror image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli_error.h"
#include "cli/world_convert.h"

namespace curvix::cli {
namespace {

TEST(ValueGrammar, PointsTakeSignsDecimalsAndPercent) {
    struct Case {
        const char *text;
        double x;
        bool xPercent;
        double y;
        bool yPercent;
    };
    const Case cases[] = {
        {"10,20", 10, false, 20, false},  {"-40.5,-30", -40.5, false, -30, false},
        {"50%,25%", 50, true, 25, true},  {" 12.5% , -3 ", 12.5, true, -3, false},
        {"+1e2,0", 100, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PointValue p = ParsePoint("--top", c.text);
        EXPECT_EQ(p.x.value, c.x);
        EXPECT_EQ(p.x.percent, c.xPercent);
        EXPECT_EQ(p.y.value, c.y);
        EXPECT_EQ(p.y.percent, c.yPercent);
    }
    for (const char *bad : {"", "1", "1,2,3", "a,b", "1%%,2", "%,1", "1,2x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParsePoint("--top", bad), CliError);
    }
}

TEST(ValueGrammar, KeyframeTracks) {
    Track<double> constant = ParseNumberTrack("--amount", "-100");
    EXPECT_FALSE(constant.animated);
    ASSERT_EQ(constant.keys.size(), 1u);
    EXPECT_EQ(constant.keys[0].value, -100);

    Track<double> keyed = ParseNumberTrack("--amount", "-1:5;0:-20.5;2.5:100");
    EXPECT_TRUE(keyed.animated);
    ASSERT_EQ(keyed.keys.size(), 3u);
    EXPECT_EQ(keyed.keys[0].time, -1);
    EXPECT_EQ(keyed.keys[1].value, -20.5);
    EXPECT_EQ(keyed.keys[2].time, 2.5);

    Track<PointValue> points = ParsePointTrack("--top", "0:10,20;1:50%,-5");
    ASSERT_EQ(points.keys.size(), 2u);
    EXPECT_TRUE(points.keys[1].value.x.percent);
    EXPECT_EQ(points.keys[1].value.y.value, -5);

    for (const char *bad : {"0:1;0:2", "1:1;0:2", "0:1;", "0:", ":5", "0:1;2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseNumberTrack("--amount", bad), CliError);
    }
}

TEST(ValueGrammar, RatiosBecomeWholeNumberFractions) {
    struct Case {
        const char *text;
        int64_t num, den;
    };
    const Case cases[] = {{"2", 2, 1},   {"10/11", 10, 11}, {"30000/1001", 30000, 1001},
                          {"4/2", 2, 1}, {"0.5", 1, 2},     {"29.97", 2997, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rational r = ParseRational("--fps", c.text);
        EXPECT_EQ(r.num, c.num);
        EXPECT_EQ(r.den, c.den);
    }
    for (const char *bad : {"0", "-2", "1/0", "0/5", "a/b", "1.5/2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseRational("--fps", bad), CliError);
    }
}

TEST(ValueGrammar, OptionsTakeTheNextArgumentWhateverItStartsWith) {
    Options o = ParseCommandLine(
        {"in.png", "--amount", "-100", "--top", "-4,-5", "--threads", "2", "--", "-odd.png"});
    EXPECT_EQ(o.positional, (std::vector<std::string>{"in.png", "-odd.png"}));
    ASSERT_TRUE(o.amount);
    EXPECT_EQ(o.amount->keys[0].value, -100);
    ASSERT_TRUE(o.top);
    EXPECT_EQ(o.top->keys[0].value.x.value, -4);
    EXPECT_EQ(o.top->keys[0].value.y.value, -5);
    EXPECT_EQ(o.threads, 2);

    // Whatever follows the sign, and whatever the value names.
    o = ParseCommandLine({"in.png", "out.png", "--amount", "-.5", "--report", "-r.json", "--style",
                          "0:-odd;1:bend", "--amount=7", "--pixel-budget=1000"});
    EXPECT_EQ(o.amount->keys[0].value, 7) << "the last of an option given twice counts";
    EXPECT_EQ(o.reportPath, "-r.json");
    EXPECT_EQ(o.style->keys[0].value, "-odd");
    EXPECT_EQ(o.pixelBudget, 1000);
    EXPECT_EQ(ParseCommandLine({"in.png", "out.png", "--amount", "-.5"}).amount->keys[0].value,
              -0.5);
}

TEST(ValueGrammar, FramePatterns) {
    FramePattern p = FindFramePattern("shots#1/out.####.png");
    EXPECT_EQ(ExpandFramePattern("shots#1/out.####.png", p, 7), "shots#1/out.0007.png");
    EXPECT_EQ(ExpandFramePattern("a#.png", FindFramePattern("a#.png"), 123), "a123.png");
    EXPECT_EQ(FindFramePattern("shots#1/out.png").offset, std::string::npos);
}

TEST(WorldScales, SixteenBitWorldsRunToThirtyTwoThousandSevenHundredSixtyEight) {
    Image image(3, 1);
    image.At(0, 0) = {1.0f, 0.5f, 0.0f, 1.0f};
    image.At(1, 0) = {2.0f, -1.0f, 0.25f, 0.5f};  // out of range: clamped
    image.At(2, 0) = {0.0f, 0.0f, 0.0f, 0.0f};
    refhost::World deep = ImageToWorld(image, refhost::Depth::Sixteen);
    EXPECT_EQ(deep.Pixel16(0, 0).alpha, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(0, 0).red, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(0, 0).green, PF_MAX_CHAN16 / 2);
    EXPECT_EQ(deep.Pixel16(1, 0).red, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(1, 0).green, 0);
    EXPECT_EQ(deep.Pixel16(1, 0).alpha, PF_MAX_CHAN16 / 2);

    refhost::World eight = ImageToWorld(image, refhost::Depth::Eight);
    EXPECT_EQ(eight.Pixel8(0, 0).green, 128);
    EXPECT_EQ(eight.Pixel8(1, 0).blue, 64);

    for (refhost::Depth depth : {refhost::Depth::Eight, refhost::Depth::Sixteen}) {
        Image back = WorldToImage(ImageToWorld(image, depth));
        EXPECT_EQ(back.At(0, 0).r, 1.0f);
        EXPECT_EQ(back.At(0, 0).a, 1.0f);
        EXPECT_EQ(back.At(2, 0).a, 0.0f);
    }
    // Float worlds take the values as they are, even out of range.
    Image same = WorldToImage(ImageToWorld(image, refhost::Depth::Float));
    EXPECT_EQ(same.At(1, 0).r, 2.0f);
    EXPECT_EQ(same.At(1, 0).g, -1.0f);
}

}  // namespace
}  // namespace curvix::cli
