// The value grammar of the command line, its binding to the effect's
// parameters, and the tool's pixel scales, where an end-to-end run cannot
// tell a fault from its mirror image.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/cli_error.h"
#include "cli/io/world_convert.h"
#include "cli/run/parameter_binder.h"
#include "front/effect.h"
#include "front/parameters.h"

namespace curvix::cli {
namespace {

// Calls the tool's parsers and converters directly and compares their results exactly.
// ParseCommandLine keeps an effect parameter as plain text, ReadParameters turns it into a value
// by the type the effect registered, and ApplyParameters puts it into the store; the tests take
// these steps apart first and then join the last two on a real effect module. Tables hold accepted
// text with its expected result, and loops over bad text require a CliError. The remaining tests
// cover frame patterns, canvases, option hints and the pixel scales between images and worlds.
TEST(ValueGrammar, PointsTakeSignsDecimalsAndPercent) {
    struct Case {
        const char *text;
        double x;
        // A percentage is not resolved while parsing: 50% stays 50 with this flag set, and the
        // size it refers to arrives later, with ApplyParameters. Each axis has its own flag, so
        // the two can be mixed.
        bool xPercent;
        double y;
        bool yPercent;
    };
    // Spaces around either half are dropped, and a number may carry a sign, a fraction or an
    // exponent: "+1e2" is 100.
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
    // Each half must be one whole number with at most one percent sign: a second sign, a sign
    // without a number and letters after the digits are refused, not skipped.
    for (const char *bad : {"", "1", "1,2,3", "a,b", "1%%,2", "%,1", "1,2x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParsePoint("--top", bad), CliError);
    }
}

TEST(ValueGrammar, KeyframeTracks) {
    // Text without a TIME: part gives a single key and is not animated, so a constant and a track
    // reach the caller in the same form.
    Track<double> constant = ParseNumberTrack("--amount", "-100");
    EXPECT_FALSE(constant.animated);
    ASSERT_EQ(constant.keys.size(), 1u);
    EXPECT_EQ(constant.keys[0].value, -100);

    // Times as well as values may be negative or fractional; the one demand on times is that they
    // increase.
    Track<double> keyed = ParseNumberTrack("--amount", "-1:5;0:-20.5;2.5:100");
    EXPECT_TRUE(keyed.animated);
    ASSERT_EQ(keyed.keys.size(), 3u);
    EXPECT_EQ(keyed.keys[0].time, -1);
    EXPECT_EQ(keyed.keys[1].value, -20.5);
    EXPECT_EQ(keyed.keys[2].time, 2.5);

    // Three separators nest here: a semicolon between keys, a colon after the time and a comma
    // between the axes. The unit belongs to one axis of one key, so the first key is in plain
    // numbers while the second has a percentage for x only.
    Track<PointValue> points = ParsePointTrack("--top", "0:10,20;1:50%,-5");
    ASSERT_EQ(points.keys.size(), 2u);
    EXPECT_TRUE(points.keys[1].value.x.percent);
    EXPECT_EQ(points.keys[1].value.y.value, -5);

    // In turn: equal times, falling times, an empty key after the last semicolon, a missing value,
    // a missing time, and a bare value after a timed key.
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
    // Fractions come out in lowest terms, so 4/2 is 2/1. Decimals are taken by their digits: 29.97
    // is 2997/100 and is not turned into the nearby 30000/1001.
    const Case cases[] = {{"2", 2, 1},   {"10/11", 10, 11}, {"30000/1001", 30000, 1001},
                          {"4/2", 2, 1}, {"0.5", 1, 2},     {"29.97", 2997, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rational r = ParseRational("--fps", c.text);
        EXPECT_EQ(r.num, c.num);
        EXPECT_EQ(r.den, c.den);
    }
    // Both parts must be above zero, and a decimal is accepted alone but not inside a fraction, as
    // 1.5/2 shows.
    for (const char *bad : {"0", "-2", "1/0", "0/5", "a/b", "1.5/2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseRational("--fps", bad), CliError);
    }
}

// The text the command line kept for one of the effect's parameters.
std::string Given(const Options &o, const std::string &name) {
    // Returns the first entry of that name, so the check of an option given twice passes only if
    // the later text is the one found first.
    for (const ParameterText &p : o.parameters) {
        if (p.name == name) return p.text;
    }
    // An ASSERT returns without a value and would not compile in a function that returns a string.
    // This records the failure and lets the caller go on with empty text.
    ADD_FAILURE() << "no --" << name;
    return "";
}

TEST(ValueGrammar, OptionsTakeTheNextArgumentWhateverItStartsWith) {
    Options o = ParseCommandLine(
        {"in.png", "--amount", "-100", "--top", "-4,-5", "--threads", "2", "--", "-odd.png"});
    // The bare -- ends the options, which is why -odd.png counts as a file. The -100 and the -4,-5
    // before it were taken as values although they start with a dash.
    EXPECT_EQ(o.positional, (std::vector<std::string>{"in.png", "-odd.png"}));
    EXPECT_EQ(ParseNumberTrack("--amount", Given(o, "amount")).keys[0].value, -100);
    const PointValue top = ParsePointTrack("--top", Given(o, "top")).keys[0].value;
    EXPECT_EQ(top.x.value, -4);
    EXPECT_EQ(top.y.value, -5);
    // Options of the tool itself arrive as numbers, unlike the effect's parameters, which are
    // still text and are parsed by the test.
    EXPECT_EQ(o.threads, 2);

    // Whatever follows the sign, and whatever the value names.
    o = ParseCommandLine({"in.png", "out.png", "--amount", "-.5", "--report", "-r.json", "--style",
                          "0:-odd;1:bend", "--amount=7", "--pixel-budget=1000"});
    EXPECT_EQ(ParseNumberTrack("--amount", Given(o, "amount")).keys[0].value, 7)
        << "the last of an option given twice counts";
    EXPECT_EQ(o.reportPath, "-r.json");
    // "-odd" is no style of the effect, yet it passes: the word track only splits the text, and
    // names are compared with the effect's list later.
    EXPECT_EQ(ParseWordTrack("--style", Given(o, "style")).keys[0].value, "-odd");
    EXPECT_EQ(o.pixelBudget, 1000);
    // Needs a command line of its own, because the later --amount=7 replaced -.5 in the one above.
    EXPECT_EQ(
        ParseNumberTrack(
            "--amount", Given(ParseCommandLine({"in.png", "out.png", "--amount", "-.5"}), "amount"))
            .keys[0]
            .value,
        -0.5);
}

// One binder for every parameter, reading each text by the type the effect
// registered it with, and the store taking each value.
TEST(ParameterBinder, ReadsEachValueByItsParametersType) {
    std::string error;
    std::optional<front::Effect> effect =
        front::OpenEffect(front::EffectSource{CURVIX_MODULE_PATH, std::nullopt}, {}, &error);
    // Must stop the test here, since the next line reaches through the effect.
    ASSERT_TRUE(effect) << error;
    // A reference into the effect's host, so effect has to outlive every use of the store below.
    refhost::ParamStore &store = effect->host->params();
    // Names come without their dashes. The style is spelled in capitals to show that case does not
    // matter, and a checkbox takes "yes" as 1.
    const std::vector<ParameterText> texts = {{"top", "50%,-3"},
                                              {"style", "0:WAVELIN;2:boxer"},
                                              {"adjust-to-distance", "yes"},
                                              {"amount", "0:-100;1:40.5"}};
    const std::vector<BoundValue> bound = ReadParameters(store, texts);
    ASSERT_EQ(bound.size(), texts.size());
    // The 40 x 30 size is what percentages are taken of: top's 50% becomes 20, while its -3 is
    // used as it stands.
    ApplyParameters(store, bound, 40, 30);
    struct Case {
        const char *option;
        double time;
        refhost::ParamValue expected;
    };
    // A style is stored as its place in the effect's list, counted from 1: wavelin is 2 and boxer
    // 4. It keeps 2 at 1 s, halfway between its keys, where a blend would give 3. The amount does
    // blend: halfway from -100 to 40.5 is -100 + 70.25 = -29.75. Values with a single number leave
    // y at 0.
    const Case cases[] = {
        {"top", 0.0, {20.0, -3.0}},     {"style", 1.0, {2.0, 0.0}},  // held until the next key
        {"style", 2.0, {4.0, 0.0}},     {"adjust-to-distance", 0.0, {1.0, 0.0}},
        {"amount", 0.5, {-29.75, 0.0}},  // between the keys, linearly
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " at " + std::to_string(c.time));
        const refhost::ParamValue v =
            store.ValueAt(front::FindParameter(store, c.option), c.time, 40, 30);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
    }
    // The registered type decides what is well formed: "7" would do for a slider but is refused
    // for a point, and "1,2" the other way round.
    EXPECT_THROW(ReadParameters(store, {{"amount", "1,2"}}), CliError) << "a slider takes a number";
    EXPECT_THROW(ReadParameters(store, {{"top", "7"}}), CliError) << "a point takes X,Y";
    EXPECT_THROW(ReadParameters(store, {{"bogus", "1"}}), CliError);
    EXPECT_THROW(ApplyParameters(store, ReadParameters(store, {{"amount", "1e6"}}), 40, 30),
                 CliError)
        << "the store refuses what the slider's range does not hold";
}

TEST(ValueGrammar, FramePatterns) {
    // The '#' in the folder name is left alone; the run of four in the file name sets the width,
    // so 7 becomes 0007.
    FramePattern p = FindFramePattern("shots#1/out.####.png");
    EXPECT_EQ(ExpandFramePattern("shots#1/out.####.png", p, 7), "shots#1/out.0007.png");
    // The width is a minimum: one '#' still takes all three digits of 123.
    EXPECT_EQ(ExpandFramePattern("a#.png", FindFramePattern("a#.png"), 123), "a123.png");
    // An offset of npos is how the finder says that there is no pattern, which callers must test
    // before expanding.
    EXPECT_EQ(FindFramePattern("shots#1/out.png").offset, std::string::npos);

    // ffmpeg's own, as users copy them from its command lines.
    struct Case {
        const char *path;
        int64_t frame;
        const char *expanded;  // nullptr: no pattern
    };
    // A doubled percent sign is an escape and is read first: in "in%%.%02d.png" it becomes one '%'
    // beside the number, while in "f%%d.png" it uses up both signs and leaves a plain letter d, so
    // no pattern remains.
    const Case cases[] = {
        {"in.%04d.png", 7, "in.0007.png"},
        {"in.%04d.png", 123456, "in.123456.png"},  // never cut
        {"in.%d.png", 7, "in.7.png"},
        {"in.%3d.png", 7, "in.007.png"},  // as ffmpeg pads it
        {"in%%.%02d.png", 3, "in%.03.png"},
        {"take#2.%04d.png", 1, "take#2.0001.png"},  // beside %d a '#' is a '#'
        {"100%/f.%02d.png", 5, "100%/f.05.png"},    // a folder's '%' is its own
        {"50%off.####.png", 9, "50%off.0009.png"},  // and a stray '%' beside '#'
        {"f%%d.png", 1, nullptr},
        {"f%x.png", 1, nullptr},
        {"f%04.png", 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const FramePattern found = FindFramePattern(c.path);
        if (c.expanded == nullptr) {
            EXPECT_EQ(found.offset, std::string::npos);
            continue;
        }
        ASSERT_NE(found.offset, std::string::npos);
        EXPECT_EQ(ExpandFramePattern(c.path, found, c.frame), c.expanded);
    }
    EXPECT_THROW(FindFramePattern("f.%04d.%d.png"), CliError) << "two patterns";
}

TEST(ValueGrammar, CanvasesAsTheyAreWrittenAndPrinted) {
    struct Case {
        const char *text;
        CanvasKind kind;
        Canvas fixed;
    };
    // The sign before an offset is also its separator, so "640x480-20+7" means x -20 and y 7, and
    // a size alone stands for offsets of 0. The named kinds ignore case and outer spaces, and
    // their fixed canvas is not compared.
    const Case cases[] = {
        {"buffer", CanvasKind::Buffer, {}},
        {"LAYER", CanvasKind::Layer, {}},
        {" union ", CanvasKind::Union, {}},
        {"1920x1080+40+0", CanvasKind::Fixed, {1920, 1080, 40, 0}},
        {"640x480-20+7", CanvasKind::Fixed, {640, 480, -20, 7}},
        {"16x16-3-4", CanvasKind::Fixed, {16, 16, -3, -4}},
        {"320x200", CanvasKind::Fixed, {320, 200, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const CanvasChoice choice = ParseCanvas(c.text);
        EXPECT_EQ(choice.kind, c.kind);
        if (c.kind != CanvasKind::Fixed) continue;
        EXPECT_TRUE(choice.fixed == c.fixed);
        // What --print-canvas prints, --canvas takes back.
        EXPECT_TRUE(ParseCanvas(CanvasText(choice.fixed)).fixed == c.fixed);
    }
    // A zero offset is still printed, with a plus sign, because the parser takes both offsets or
    // none.
    EXPECT_EQ(CanvasText({640, 480, -20, 0}), "640x480-20+0");
    // Besides malformed text, this holds sizes of zero, a single offset, three offsets, and
    // well-formed numbers that are too large for a side or an offset.
    for (const char *bad : {"", "all", "0x10+0+0", "10x0", "10x10+1", "10x10+1+2+3", "10x10*1*2",
                            "-5x10", "10.5x10", "2000000x10", "10x10+99999999+0"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseCanvas(bad), CliError);
    }
}

TEST(ValueGrammar, ClosestOptionIsASlipAwayOrNone) {
    const std::vector<std::string> known = {"--amount",
                                            "--about",
                                            "--frames",
                                            "--frames-in-flight",
                                            "--fps",
                                            "--top",
                                            "--adjust-to-distance",
                                            "--quiet"};
    struct Case {
        const char *typed;
        const char *closest;  // "": no suggestion
    };
    // "--frame" begins both --frames and --frames-in-flight, and the shorter one is expected. Case
    // is ignored, as "--QUIET" shows, and an empty result means that no hint is to be given.
    const Case cases[] = {
        {"--amout", "--amount"},  // a letter left out
        {"--abuot", "--about"},   // two swapped
        {"--frame", "--frames"},  // the start of one
        {"--adjust", "--adjust-to-distance"},
        {"--fsp", "--fps"},
        {"--QUIET", "--quiet"},
        {"--x", ""},  // nothing that close
        {"--colour", ""},
        {"--top-left", "--top"},  // one with more after it
        {"--ratio", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ClosestOption(c.typed, known), c.closest);
    }
}

TEST(WorldScales, SixteenBitWorldsRunToThirtyTwoThousandSevenHundredSixtyEight) {
    front::Image image(3, 1);
    image.At(0, 0) = {1.0f, 0.5f, 0.0f, 1.0f};
    image.At(1, 0) = {2.0f, -1.0f, 0.25f, 0.5f};  // out of range: clamped
    image.At(2, 0) = {0.0f, 0.0f, 0.0f, 0.0f};
    // Full scale is 32768, so 0.5 lands exactly on 16384. The second pixel is clamped at both
    // ends: 2.0 gives 32768 and -1.0 gives 0.
    refhost::World deep = ImageToWorld(image, refhost::Depth::Sixteen);
    EXPECT_EQ(deep.Pixel16(0, 0).alpha, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(0, 0).red, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(0, 0).green, PF_MAX_CHAN16 / 2);
    EXPECT_EQ(deep.Pixel16(1, 0).red, PF_MAX_CHAN16);
    EXPECT_EQ(deep.Pixel16(1, 0).green, 0);
    EXPECT_EQ(deep.Pixel16(1, 0).alpha, PF_MAX_CHAN16 / 2);

    refhost::World eight = ImageToWorld(image, refhost::Depth::Eight);
    // Values are rounded, not cut: 0.5 x 255 = 127.5 becomes 128, and 0.25 x 255 = 63.75 becomes
    // 64.
    EXPECT_EQ(eight.Pixel8(0, 0).green, 128);
    EXPECT_EQ(eight.Pixel8(1, 0).blue, 64);

    // Only the ends of the scale are compared, since they must return exactly. A middle value need
    // not: 0.5 is stored as 128 in eight bits, which is slightly more than half of 255.
    for (refhost::Depth depth : {refhost::Depth::Eight, refhost::Depth::Sixteen}) {
        front::Image back = WorldToImage(ImageToWorld(image, depth));
        EXPECT_EQ(back.At(0, 0).r, 1.0f);
        EXPECT_EQ(back.At(0, 0).a, 1.0f);
        EXPECT_EQ(back.At(2, 0).a, 0.0f);
    }
    // Float worlds take the values as they are, even out of range.
    front::Image same = WorldToImage(ImageToWorld(image, refhost::Depth::Float));
    EXPECT_EQ(same.At(1, 0).r, 2.0f);
    EXPECT_EQ(same.At(1, 0).g, -1.0f);
}

}  // namespace
}  // namespace curvix::cli
