// The project reader values keyframes as MLT does, so that the saved
// projects' test holds melt's frames to the values melt used.
#include "tests/editors/mlt_project.h"

#include <gtest/gtest.h>

namespace editors_test {
namespace {

FilterProperties Read(const std::string &value, std::string *error) {
    const std::string xml =
        "<mlt><filter id=\"f\"><property name=\"mlt_service\">frei0r.x"
        "</property><property name=\"v\">" +
        value + "</property></filter></mlt>";
    FilterProperties filter;
    if (!ReadFilter(xml, "frei0r.x", 25.0, &filter, error)) filter.byName.clear();
    return filter;
}

TEST(MltProject, ValuesKeyframesAsMltInterpolatesThem) {
    struct Case {
        const char *value;
        int frame;
        double expected;
    };
    const Case cases[] = {
        {"0.3", 40, 0.3},
        {"0=0.5;50=1", 0, 0.5},
        {"0=0.5;50=1", 25, 0.75},
        {"0=0.5;50=1", 60, 1.0},
        {"10=0.5;50=1", 3, 0.5},                           // before the first key
        {"00:00:00.000=0.5;00:00:00.960=0.66", 24, 0.66},  // clock times, 25 fps
        {"00:00:00.000=0.5;00:00:00.960=0.66", 12, 0.5 + 0.16 * 0.5},
        {"0=0;00:00:01:05=1", 30, 1.0},  // a timecode: 1 s and 5 frames
        {"0|=0;10|=1", 9, 0.0},          // held to the next key
        {"0|=0;10|=1", 10, 1.0},
    };
    for (const Case &c : cases) {
        std::string error;
        const FilterProperties filter = Read(c.value, &error);
        ASSERT_TRUE(error.empty()) << c.value << ": " << error;
        EXPECT_DOUBLE_EQ(NumberAt(filter, "v", c.frame, -1), c.expected)
            << c.value << " at frame " << c.frame;
    }
}

TEST(MltProject, RefusesKeyframesItDoesNotFollow) {
    for (const char *value : {"0~=0;10=1", "soon=1", "=1"}) {
        std::string error;
        Read(value, &error);
        EXPECT_FALSE(error.empty()) << value;
    }
}

TEST(MltProject, MovesTheRootWhereRelativePathsStart) {
    EXPECT_EQ(WithRoot("<mlt LC_NUMERIC=\"C\" root=\"/tmp/a\" x=\"1\">", "/b"),
              "<mlt LC_NUMERIC=\"C\" root=\"/b\" x=\"1\">");
    // Shotcut names none: MLT starts at the project's folder.
    EXPECT_EQ(WithRoot("<mlt LC_NUMERIC=\"C\">", "/b"), "<mlt LC_NUMERIC=\"C\">");
}

}  // namespace
}  // namespace editors_test
