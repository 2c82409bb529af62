/*
 * Checks the arithmetic of the bend in the order it is used: working scales from the host's
 * ratios, the geometry from points and Amount, the profile along the axis, and the moves of single
 * points. ExampleParams and ExampleGeometry supply one small layer whose figures can be worked out
 * by hand. The square root is passed in as a function, as the host provides it, and SqrtStub takes
 * its place where the calls themselves matter. That stub is the only changing state shared here,
 * so its user resets it before each case.
 */
#include "geometry/bend_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry/int_conversion.h"
#include "tests/support/pixel_numbers.h"

namespace curvix {
namespace {

using test::Fixed;
using test::TestSqrt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr BendStyle kStyles[] = {Bend, Wavelin, Sharp, Boxer};

// The layer of the worked examples: 100 x 100, Top (50, 25), Base (50, 75).
BendParams ExampleParams(double amount = 100.0, BendStyle style = Bend, bool adjust = false) {
    BendParams p;
    p.amount = amount;
    p.style = style;
    p.adjustToDistance = adjust;
    p.top = {Fixed(50), Fixed(25)};
    p.base = {Fixed(50), Fixed(75)};
    return p;
}

// When there is no geometry, the failure is recorded and a default one returned, so a caller never
// reads an empty optional.
BendGeometry ExampleGeometry(double amount = 100.0, BendStyle style = Bend, bool adjust = false) {
    auto g =
        ComputeBendGeometry(ExampleParams(amount, style, adjust), 1.0, 1.0, 100, 100, TestSqrt);
    EXPECT_TRUE(g.has_value());
    return g.value_or(BendGeometry{});
}

TEST(WorkingScale, FollowsResolutionAndPixelAspectAndTreatsDegenerateRatiosAsOne) {
    struct Case {
        PF_RationalScale aspect, downX, downY;
        double scaleX, scaleY;
    };
    // Each scale is the inverse of the downsampling ratio, and x is also multiplied by the pixel
    // aspect: 10/11 at half resolution gives 2 x 10/11 = 20/11. A ratio that is zero, negative or
    // has no denominator counts as 1 by itself, so a broken aspect still leaves the 2 from half
    // resolution. The last case needs the denominator read as unsigned; as a signed number it
    // would be -1 and the scale would fall back to 1.
    const Case cases[] = {
        {{1, 1}, {1, 1}, {1, 1}, 1.0, 1.0},
        {{1, 1}, {1, 2}, {1, 2}, 2.0, 2.0},
        {{1, 1}, {1, 4}, {1, 3}, 4.0, 3.0},
        {{2, 1}, {1, 1}, {1, 1}, 2.0, 1.0},  // wide pixels: x grows in square units
        {{10, 11}, {1, 2}, {1, 2}, 20.0 / 11.0, 2.0},
        {{0, 1}, {1, 2}, {1, 2}, 2.0, 2.0},   // zero numerator
        {{1, 0}, {1, 2}, {1, 2}, 2.0, 2.0},   // zero denominator
        {{-2, 1}, {1, 1}, {1, 1}, 1.0, 1.0},  // negative
        {{1, 1}, {0, 1}, {1, 0}, 1.0, 1.0},
        {{1, 1}, {-1, 2}, {0, 0}, 1.0, 1.0},
        {{1, 1}, {1, 4294967295u}, {1, 1}, 4294967295.0, 1.0},
    };
    for (const Case &c : cases) {
        PF_InData in{};
        in.pixel_aspect_ratio = c.aspect;
        in.downsample_x = c.downX;
        in.downsample_y = c.downY;
        const WorkingScales s = WorkingScale(in);
        SCOPED_TRACE(testing::Message()
                     << "aspect " << c.aspect.num << "/" << c.aspect.den << ", x " << c.downX.num
                     << "/" << c.downX.den << ", y " << c.downY.num << "/" << c.downY.den);
        EXPECT_DOUBLE_EQ(s.scaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(s.scaleY, c.scaleY);
    }
}

TEST(ComputeBendGeometry, WorkedExampleAndItsVariants) {
    struct Case {
        const char *name;
        double amount;
        bool adjust;
        double magnitude, shiftX;
    };
    // The magnitude is the reach times Amount / 200. The reach is half the layer's diagonal,
    // 70.71, or the axis length, 50, when the bend adjusts to the distance: 100 / 200 x 70.71 =
    // 35.36 and 100 / 200 x 50 = 25. A negative Amount makes the magnitude negative and so turns
    // the shift round.
    const Case cases[] = {
        {"half diagonal reach", 100.0, false, 35.3553390593, -35.3553390593},
        {"adjust to distance", 100.0, true, 25.0, -25.0},
        {"negative amount", -100.0, false, -35.3553390593, 35.3553390593},
        {"largest amount", 250.0, false, 88.3883476483, -88.3883476483},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BendGeometry g = ExampleGeometry(c.amount, Bend, c.adjust);
        EXPECT_DOUBLE_EQ(g.axisLength, 50.0);
        EXPECT_DOUBLE_EQ(g.axisX, 0.0);
        // The axis vector is Top minus Base divided by the squared length, -50 / 2500 = -0.02, and
        // not a unit vector. That makes the axis coordinate 0 on Base and 1 on Top: -50 x -0.02 =
        // 1.
        EXPECT_DOUBLE_EQ(g.axisY, -0.02);
        EXPECT_NEAR(g.magnitude, c.magnitude, 1e-9);
        EXPECT_NEAR(g.shiftX, c.shiftX, 1e-9);
        EXPECT_DOUBLE_EQ(g.shiftY, 0.0);
        EXPECT_EQ(g.baseY, 75.0);
        EXPECT_EQ(g.topY, 25.0);
        EXPECT_EQ(g.workWidth, 100.0);
    }
}

TEST(ComputeBendGeometry, DiagonalAxisShiftsPerpendicularToIt) {
    // The axis runs from (25, 75) to (75, 25), with a length of 70.71. The magnitude is 20 / 200 x
    // 70.71 = 7.07, and at 45 degrees it splits into 5 along x and 5 along y. A point therefore
    // moves by (5, 5), at right angles to the axis direction (50, -50).
    BendParams p = ExampleParams(20.0, Sharp, true);
    p.base = {Fixed(25), Fixed(75)};
    p.top = {Fixed(75), Fixed(25)};
    const auto g = ComputeBendGeometry(p, 1.0, 1.0, 100, 100, TestSqrt);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->axisLength, 70.7106781187, 1e-9);
    EXPECT_NEAR(g->magnitude, 7.0710678119, 1e-9);
    EXPECT_NEAR(g->shiftX, -5.0, 1e-12);
    EXPECT_NEAR(g->shiftY, 5.0, 1e-12);
    // The move (-shiftX, shiftY) never changes the axis coordinate.
    EXPECT_NEAR(-g->shiftX * g->axisX + g->shiftY * g->axisY, 0.0, 1e-15);
}

// A host square root that answers as told and remembers what it was asked.
struct SqrtStub {
    // The geometry takes a plain function pointer, which can carry no state of its own, so the
    // record and the answer are static. They outlive a test, and tests that use them cannot run
    // side by side.
    static inline std::vector<double> asked;
    static inline double answer = 0.0;
    static double Call(double v) {
        asked.push_back(v);
        return answer;
    }
};

TEST(ComputeBendGeometry, NothingBendsWithoutAmountOrAxisAndTheHostRootDecides) {
    struct Case {
        const char *name;
        double amount;
        double hostLength;  // what the host's square root says
        bool geometry;
        size_t rootsTaken;
    };
    // The number of roots shows where the computation stops. Amount 0 ends it before the first
    // root, and a length under 0.001 ends it before the diagonal's. NaN has to be turned down too,
    // although a test for "less than the limit" would let it through, as each comparison with NaN
    // is false.
    const Case cases[] = {
        {"amount 0 takes no root", 0.0, 50.0, false, 0},
        {"negative zero amount", -0.0, 50.0, false, 0},
        {"length exactly the limit", 100.0, 0.001, true, 2},
        {"length just below the limit", 100.0, std::nextafter(0.001, 0.0), false, 1},
        {"length 0", 100.0, 0.0, false, 1},
        {"root answers NaN", 100.0, kNaN, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SqrtStub::asked.clear();
        // The stub gives this answer to both roots, so the diagonal is wrong as well. That is
        // harmless, because these cases look only at whether a geometry exists and at what was
        // asked.
        SqrtStub::answer = c.hostLength;
        const auto g =
            ComputeBendGeometry(ExampleParams(c.amount), 1.0, 1.0, 100, 100, &SqrtStub::Call);
        EXPECT_EQ(g.has_value(), c.geometry);
        // This has to stop the test on a mismatch: the list of expected arguments below holds two
        // entries, and a third root would be read past its end.
        ASSERT_EQ(SqrtStub::asked.size(), c.rootsTaken);
        // First |B - T|^2, then the layer's diagonal squared.
        const double expectedArguments[] = {2500.0, 20000.0};
        for (size_t i = 0; i < SqrtStub::asked.size(); ++i) {
            EXPECT_EQ(SqrtStub::asked[i], expectedArguments[i]);
        }
    }
    // Top on Base, with the real root.
    BendParams p = ExampleParams();
    // The squared distance is 0 here, so this goes through the length limit with a true root and
    // not with a prepared answer.
    p.top = p.base;
    EXPECT_FALSE(ComputeBendGeometry(p, 1.0, 1.0, 100, 100, TestSqrt));
}

TEST(ComputeBendGeometry, EveryResolutionAndPixelAspectGivesTheFullResolutionGeometry) {
    const BendGeometry full = ExampleGeometry(100.0, Wavelin);
    struct Case {
        PF_RationalScale aspect, downX, downY;
    };
    // These ratios give scales of 1, 2 and 4. Dividing by them is exact in 16.16 and in double,
    // for example 25 / 4 = 6.25, and scaling back returns the same number. This is why the results
    // below are compared for equality; a scale of 3 would leave rounding in the points and need a
    // tolerance.
    const Case cases[] = {
        {{1, 1}, {1, 2}, {1, 2}},
        {{1, 1}, {1, 4}, {1, 4}},
        {{2, 1}, {1, 1}, {1, 1}},
        {{2, 1}, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        PF_InData in{};
        in.pixel_aspect_ratio = c.aspect;
        in.downsample_x = c.downX;
        in.downsample_y = c.downY;
        const WorkingScales s = WorkingScale(in);
        // What the host hands over at that resolution and pixel shape.
        BendParams p = ExampleParams(100.0, Wavelin);
        p.top = {Fixed(50 / s.scaleX), Fixed(25 / s.scaleY)};
        p.base = {Fixed(50 / s.scaleX), Fixed(75 / s.scaleY)};
        // The layer's size shrinks with the points, and 100 divided by 1, 2 or 4 is whole, so the
        // casts drop nothing. Otherwise the diagonal, and with it the magnitude, would differ from
        // full resolution.
        const auto g =
            ComputeBendGeometry(p, s.scaleX, s.scaleY, static_cast<A_long>(100 / s.scaleX),
                                static_cast<A_long>(100 / s.scaleY), TestSqrt);
        SCOPED_TRACE(testing::Message() << "scales " << s.scaleX << ", " << s.scaleY);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->scaleX, s.scaleX);
        EXPECT_EQ(g->scaleY, s.scaleY);
        EXPECT_EQ(g->baseX, full.baseX);
        EXPECT_EQ(g->baseY, full.baseY);
        EXPECT_EQ(g->topX, full.topX);
        EXPECT_EQ(g->topY, full.topY);
        EXPECT_EQ(g->axisLength, full.axisLength);
        EXPECT_EQ(g->axisX, full.axisX);
        EXPECT_EQ(g->axisY, full.axisY);
        EXPECT_EQ(g->magnitude, full.magnitude);
        EXPECT_EQ(g->shiftX, full.shiftX);
        EXPECT_EQ(g->shiftY, full.shiftY);
        EXPECT_EQ(g->workWidth, full.workWidth);
        EXPECT_EQ(g->workHeight, full.workHeight);
    }
}

TEST(BendProfile, RangesValuesAndBoundaries) {
    constexpr bool kOut = false;
    struct Case {
        int style;
        double t;
        bool bent;
        double y;
    };
    // Bend is t squared up to Top and then its tangent 2t - 1, so 1.5 gives 2. Boxer is the smooth
    // step 3t^2 - 2t^3 and stays at 1 beyond Top. Sharp is a triangle with its peak at 0.5, and
    // Wavelin is the smooth step of that triangle: at 0.4 the triangle is 0.8 and the result
    // 0.896. At 0.25 the two agree, so the case at 0.4 is needed to tell them apart.
    const Case cases[] = {
        // At and below Base nothing bends.
        {Bend, 0.0, kOut, 0},
        {Wavelin, 0.0, kOut, 0},
        {Sharp, 0.0, kOut, 0},
        {Boxer, 0.0, kOut, 0},
        {Bend, -0.3, kOut, 0},
        {Boxer, -2.0, kOut, 0},
        // Between Base and Top.
        {Bend, 0.5, true, 0.25},
        {Boxer, 0.5, true, 0.5},
        {Sharp, 0.25, true, 0.5},
        {Wavelin, 0.25, true, 0.5},
        {Wavelin, 0.4, true, 0.896},
        {Sharp, 0.5, true, 1.0},
        {Wavelin, 0.5, true, 1.0},
        {Sharp, 0.75, true, 0.5},
        {Wavelin, 0.75, true, 0.5},
        // At Top and beyond.
        {Bend, 1.0, true, 1.0},
        {Boxer, 1.0, true, 1.0},
        {Sharp, 1.0, kOut, 0},
        {Wavelin, 1.0, kOut, 0},
        {Bend, 1.5, true, 2.0},
        {Boxer, 1.5, true, 1.0},
        {Sharp, 1.5, kOut, 0},
        {Wavelin, 1.5, kOut, 0},
        // Styles the popup cannot give, and a t that is no number.
        {0, 0.5, kOut, 0},
        {5, 0.5, kOut, 0},
        {-1, 1.5, kOut, 0},
        {Bend, kNaN, kOut, 0},
        {Wavelin, kNaN, kOut, 0},
        {Sharp, kNaN, kOut, 0},
        {Boxer, kNaN, kOut, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", t " << c.t);
        const ProfileValue v = BendProfile(static_cast<BendStyle>(c.style), c.t);
        EXPECT_EQ(v.bent, c.bent);
        // The value y has a meaning only where bent is true, so nothing is required of it
        // elsewhere.
        if (c.bent) {
            EXPECT_NEAR(v.y, c.y, 1e-12);
        }
    }
    // The smooth step holds its input to 0 ... 1. Without that the cubic would give 5 at -1 and -4
    // at 2.
    EXPECT_EQ(SmoothStep(-1.0), 0.0);
    EXPECT_EQ(SmoothStep(2.0), 1.0);
    EXPECT_DOUBLE_EQ(SmoothStep(0.8), 0.896);
}

TEST(BendPoint, WorkedExampleMoves) {
    const BendGeometry g = ExampleGeometry();
    struct Case {
        double x, y;
        bool bent;
        double movedX, movedY;
    };
    // The move is the profile times 35.3553390593: 0.25 of it is 8.84 at t = 0.5, twice it is
    // 70.71 at t = 1.5, and one whole at t = 1. Points outside the axis segment, and on the
    // layer's edge, follow the same rule, since x does not enter into t here.
    const Case cases[] = {
        {50, 50, true, 58.8388347648, 50},    // t = 0.5
        {0, 0, true, 70.7106781187, 0},       // t = 1.5
        {100, 25, true, 135.3553390593, 25},  // t = 1
        {50, 90, false, 50, 90},              // t = -0.3
        {50, 75, false, 50, 75},              // on Base
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const MovedPoint p = BendPoint(g, c.x, c.y);
        EXPECT_EQ(p.bent, c.bent);
        EXPECT_NEAR(p.x, c.movedX, 1e-9);
        // The axis is vertical and shiftY is 0, so y has to come back exactly as given, without a
        // tolerance.
        EXPECT_EQ(p.y, c.movedY);
    }
    // With Amount -100 every bent point goes left by the same distance.
    const BendGeometry flipped = ExampleGeometry(-100.0);
    for (const Case &c : cases) {
        const MovedPoint p = BendPoint(flipped, c.x, c.y);
        // The expected point is the mirror image about the start: 50 moved to 58.84 before, so now
        // it goes to 41.16. Points that stayed put stay put again.
        EXPECT_NEAR(p.x, c.x - (c.movedX - c.x), 1e-9);
    }
}

// Forward and inverse moves on the lines t = 0, 0.5 and 1 of the example, for
// every style: the point (30, y) moves along x by Y times 25 * sqrt(2) =
// 35.3553390593, the move's length, forward to +x and back to -x.
TEST(BendPoint, BoundaryLinesMoveByTheProfile) {
    constexpr double kMove = 35.35533905932738;
    const struct {
        BendStyle style;
        double y;  // 75: t = 0, 50: t = 0.5, 25: t = 1
        bool bent;
        double profile;
    } cases[] = {
        {Bend, 75, false, 0},     // on Base nothing moves
        {Wavelin, 75, false, 0},  // nor here
        {Sharp, 75, false, 0},    // nor here
        {Boxer, 75, false, 0},    // nor here
        {Bend, 50, true, 0.25},   // t^2
        {Wavelin, 50, true, 1},   // the peak
        {Sharp, 50, true, 1},     // the peak
        {Boxer, 50, true, 0.5},   // (3 - 1) * 0.25
        {Bend, 25, true, 1},      // Top
        {Wavelin, 25, false, 0},  // the bump's end
        {Sharp, 25, false, 0},    // the triangle's end
        {Boxer, 25, true, 1},     // the step's top
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", y " << c.y);
        const BendGeometry g = ExampleGeometry(100.0, c.style);
        // Both moves start from the same point, and neither is applied to the other's result. They
        // read the same profile value because y alone decides t here, so they must differ in sign
        // only.
        const MovedPoint forward = BendPoint(g, 30.0, c.y);
        const MovedPoint inverse = SourcePoint(g, 30.0, c.y);
        EXPECT_EQ(forward.bent, c.bent);
        EXPECT_EQ(inverse.bent, c.bent);
        EXPECT_NEAR(forward.x, 30.0 + c.profile * kMove, 1e-9);
        EXPECT_NEAR(inverse.x, 30.0 - c.profile * kMove, 1e-9);
        EXPECT_EQ(forward.y, c.y);
        EXPECT_EQ(inverse.y, c.y);
    }
}

TEST(SourcePoint, InvertsBendPointOverRandomPointsAndAllStyles) {
    // The fixed seed makes a failure repeatable from run to run. Adding or removing a draw changes
    // the points that come after it.
    std::mt19937 rng(20240611);
    // The range reaches well past the 200 x 150 layer on each side, so points below Base, beyond
    // Top and outside the picture are all likely to be met.
    std::uniform_real_distribution<double> coord(-300.0, 300.0);
    std::uniform_real_distribution<double> amount(-250.0, 250.0);
    for (int geometry = 0; geometry < 40; ++geometry) {
        BendParams p;
        p.amount = amount(rng);
        p.adjustToDistance = geometry % 2 == 0;
        p.top = {Fixed(coord(rng)), Fixed(coord(rng))};
        p.base = {Fixed(coord(rng)), Fixed(coord(rng))};
        for (BendStyle style : kStyles) {
            p.style = style;
            const auto g = ComputeBendGeometry(p, 1.0, 1.0, 200, 150, TestSqrt);
            // A missing geometry would mean that the draw gave Amount 0 or two points closer than
            // the limit; the test stops there because it reads the geometry next.
            ASSERT_TRUE(g);
            for (int i = 0; i < 200; ++i) {
                const double x = coord(rng);
                const double y = coord(rng);
                const MovedPoint s = SourcePoint(*g, x, y);
                const MovedPoint q = BendPoint(*g, s.x, s.y);
                // Bend grows without limit, so the error scales with the move.
                const double tol = 1e-11 * (1.0 + std::abs(s.x - x) + std::abs(s.y - y) +
                                            std::abs(x) + std::abs(y));
                SCOPED_TRACE(testing::Message()
                             << "style " << style << " at (" << x << ", " << y << ")");
                EXPECT_NEAR(q.x, x, tol);
                EXPECT_NEAR(q.y, y, tol);
                // A move must leave the axis coordinate as it was. The inverse depends on it: it
                // finds the profile from the moved point and would otherwise take back a different
                // distance.
                EXPECT_NEAR(AxisCoordinate(*g, s.x, s.y), AxisCoordinate(*g, x, y), tol);
            }
        }
    }
}

TEST(TruncateToInt32, TruncatesTowardZeroAndSaturates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        double v;
        int32_t expected;
    };
    // The limits are tested on both sides. 2147483647.9 and -2147483648.9 still fit once the
    // fraction is dropped, while 2147483648.0 and -2147483649.0 are the first whole numbers that
    // do not. Converting those, an infinity or NaN with a plain cast is undefined in C++, so the
    // function must settle them beforehand: the nearest limit for the large ones and 0 for NaN.
    const Case cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {-0.5, 0},
        {2147483647.9, kMax},
        {2147483648.0, kMax},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {1e300, kMax},
        {-1e300, kMin},
        {kInf, kMax},
        {-kInf, kMin},
        {kNaN, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TruncateToInt32(c.v), c.expected) << c.v;
}

}  // namespace
}  // namespace curvix
