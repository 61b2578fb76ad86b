/*
 * Checks easing curves, scalar helpers, spline interpolation and vector rotations against values
 * worked out beforehand. A table pairs a curve function with its enum value and expected samples,
 * so one loop can test the direct call and the Ease dispatcher together. The remaining tests
 * mostly run rows of inputs through one function and concentrate on its borders: inputs outside
 * 0..1, empty ranges, NaN, integer overflow, short paths and a zero axis. Exact comparison is used
 * where a result must be hit precisely, and a tolerance where rounding is expected.
 */
#include "motion/UtilityMath.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace td {
namespace {

using EaseType = UtilityMath::EaseType;
using CurveFn = float (*)(float, float, float);

// A start other than zero and a range of 4 make a missing offset or scale visible. The expected
// value is 2 + 4 * f for a curve fraction f.
constexpr float START = 2.0f;
constexpr float END = 6.0f;
constexpr std::array<float, 5> SAMPLES = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// One easing curve. type and fn must name the same curve, because the test compares the two call
// paths with each other.
struct Curve {
    const char* name;
    EaseType type;
    CurveFn fn;
    std::array<float, 5> expected;  // from START to END at SAMPLES
};

// Polynomial rows are exact fractions of the range 4; the others are the closed forms
// evaluated in double.
const std::vector<Curve>& Curves()
{
    // Built once, on first use. As an example, easeInBounce mirrors easeOutBounce: at 0.25 the
    // latter has risen by 4 * 7.5625 * 0.0625 = 1.890625, so the former is at 6 - 1.890625 =
    // 4.109375 at 0.75. The exponential rows do not reach both ends: easeInExpo starts at 2 + 4 *
    // 2^-10 = 2.00390625. The back and elastic rows leave the range 2..6 on purpose of their
    // shape, so values such as 1.74345 are expected.
    static const std::vector<Curve> curves = {
        {"easeInQuad", EaseType::easeInQuad, &UtilityMath::easeInQuad, {2, 2.25f, 3, 4.25f, 6}},
        {"easeOutQuad", EaseType::easeOutQuad, &UtilityMath::easeOutQuad, {2, 3.75f, 5, 5.75f, 6}},
        {"easeInOutQuad", EaseType::easeInOutQuad, &UtilityMath::easeInOutQuad, {2, 2.5f, 4, 5.5f, 6}},
        {"easeInCubic", EaseType::easeInCubic, &UtilityMath::easeInCubic, {2, 2.0625f, 2.5f, 3.6875f, 6}},
        {"easeOutCubic", EaseType::easeOutCubic, &UtilityMath::easeOutCubic, {2, 4.3125f, 5.5f, 5.9375f, 6}},
        {"easeInOutCubic", EaseType::easeInOutCubic, &UtilityMath::easeInOutCubic, {2, 2.25f, 4, 5.75f, 6}},
        {"easeInQuart", EaseType::easeInQuart, &UtilityMath::easeInQuart, {2, 2.015625f, 2.25f, 3.265625f, 6}},
        {"easeOutQuart", EaseType::easeOutQuart, &UtilityMath::easeOutQuart, {2, 4.734375f, 5.75f, 5.984375f, 6}},
        {"easeInOutQuart", EaseType::easeInOutQuart, &UtilityMath::easeInOutQuart, {2, 2.125f, 4, 5.875f, 6}},
        {"easeInQuint", EaseType::easeInQuint, &UtilityMath::easeInQuint, {2, 2.00390625f, 2.125f, 2.94921875f, 6}},
        {"easeOutQuint", EaseType::easeOutQuint, &UtilityMath::easeOutQuint, {2, 5.05078125f, 5.875f, 5.99609375f, 6}},
        {"easeInOutQuint", EaseType::easeInOutQuint, &UtilityMath::easeInOutQuint, {2, 2.0625f, 4, 5.9375f, 6}},
        {"easeInSine", EaseType::easeInSine, &UtilityMath::easeInSine, {2, 2.30448f, 3.17157f, 4.46927f, 6}},
        {"easeOutSine", EaseType::easeOutSine, &UtilityMath::easeOutSine, {2, 3.53073f, 4.82843f, 5.69552f, 6}},
        {"easeInOutSine", EaseType::easeInOutSine, &UtilityMath::easeInOutSine, {2, 2.58579f, 4, 5.41421f, 6}},
        {"easeInExpo", EaseType::easeInExpo, &UtilityMath::easeInExpo, {2.00390625f, 2.02210f, 2.125f, 2.70711f, 6}},
        {"easeOutExpo", EaseType::easeOutExpo, &UtilityMath::easeOutExpo, {2, 5.29289f, 5.875f, 5.97790f, 5.99609375f}},
        {"easeInOutExpo", EaseType::easeInOutExpo, &UtilityMath::easeInOutExpo, {2.001953125f, 2.0625f, 4, 5.9375f, 5.998046875f}},
        {"easeInCirc", EaseType::easeInCirc, &UtilityMath::easeInCirc, {2, 2.12702f, 2.53590f, 3.35425f, 6}},
        {"easeOutCirc", EaseType::easeOutCirc, &UtilityMath::easeOutCirc, {2, 4.64575f, 5.46410f, 5.87298f, 6}},
        {"easeInOutCirc", EaseType::easeInOutCirc, &UtilityMath::easeInOutCirc, {2, 2.26795f, 4, 5.73205f, 6}},
        {"linear", EaseType::linear, &UtilityMath::linear, {2, 3, 4, 5, 6}},
        {"spring", EaseType::spring, &UtilityMath::spring, {2, 4.65335f, 6.20406f, 5.94538f, 6}},
        {"easeInBounce", EaseType::easeInBounce, &UtilityMath::easeInBounce, {2, 2.109375f, 2.9375f, 4.109375f, 6}},
        {"easeOutBounce", EaseType::easeOutBounce, &UtilityMath::easeOutBounce, {2, 3.890625f, 5.0625f, 5.890625f, 6}},
        {"easeInOutBounce", EaseType::easeInOutBounce, &UtilityMath::easeInOutBounce, {2, 2.46875f, 4, 5.53125f, 6}},
        {"easeInBack", EaseType::easeInBack, &UtilityMath::easeInBack, {2, 1.74345f, 1.64921f, 2.73036f, 6}},
        {"easeOutBack", EaseType::easeOutBack, &UtilityMath::easeOutBack, {2, 5.26964f, 6.35079f, 6.25655f, 6}},
        {"easeInOutBack", EaseType::easeInOutBack, &UtilityMath::easeInOutBack, {2, 1.60127f, 4, 6.39873f, 6}},
        {"easeInElastic", EaseType::easeInElastic, &UtilityMath::easeInElastic, {2, 1.97790f, 1.9375f, 2.35355f, 6}},
        {"easeOutElastic", EaseType::easeOutElastic, &UtilityMath::easeOutElastic, {2, 5.64645f, 6.0625f, 6.02210f, 6}},
        {"easeInOutElastic", EaseType::easeInOutElastic, &UtilityMath::easeInOutElastic, {2, 1.96875f, 4, 6.03125f, 6}},
    };
    return curves;
}

// Comparing bit patterns is stricter than comparing floats, since 0 and -0 are equal as floats but
// differ in their bits.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Compares component by component with an absolute tolerance. Callers that estimate tangents from
// differences pass a wider one.
void ExpectVec(Vec3 expected, Vec3 actual, float tol = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

TEST(UtilityMathCurves, NamedCurvesAndEaseAgreeWithTheTable)
{
    // Stops the test if a row is added or lost, so that a curve cannot drop out of the check
    // unnoticed.
    ASSERT_EQ(Curves().size(), 32u);  // every type but punch
    for (const Curve& c : Curves()) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < SAMPLES.size(); ++i) {
            SCOPED_TRACE(SAMPLES[i]);
            EXPECT_NEAR(c.expected[i], c.fn(START, END, SAMPLES[i]), 1e-5f);
        }
        // The dispatcher must not add its own rounding, also outside 0..1 where curves extend.
        for (float v : {-0.5f, 0.0f, 0.1f, 1.0f / 2.75f, 0.5f, 0.9f, 1.0f, 1.5f}) {
            SCOPED_TRACE(v);
            // Identical bits mean that the dispatcher passes its arguments through unchanged.
            // 1/2.75 is among the inputs because the bounce curve switches from its first parabola
            // to the second there.
            EXPECT_EQ(Bits(c.fn(START, END, v)), Bits(UtilityMath::Ease(START, END, v, c.type)));
        }
    }
}

TEST(UtilityMathCurves, EndsAndInputsOutsideTheUnitRange)
{
    // The elastic curves land on their ends exactly, not within rounding.
    for (EaseType t : {EaseType::easeInElastic, EaseType::easeOutElastic, EaseType::easeInOutElastic}) {
        // Compared without tolerance, in contrast to the exponential curves, which miss an end by
        // up to 2^-10 of the range.
        EXPECT_EQ(START, UtilityMath::Ease(START, END, 0.0f, t));
        EXPECT_EQ(END, UtilityMath::Ease(START, END, 1.0f, t));
    }
    // A falling range works through the same formula: halfway, easeOutQuad has covered 0.75 of the
    // way from 10 to 0, which leaves 2.5.
    EXPECT_EQ(10.0f, UtilityMath::easeOutQuad(10, 0, 0));
    EXPECT_EQ(0.0f, UtilityMath::easeOutQuad(10, 0, 1));
    EXPECT_EQ(2.5f, UtilityMath::easeOutQuad(10, 0, 0.5f));

    // Only linear and spring clamp; the others extend their formula.
    EXPECT_EQ(END, UtilityMath::Ease(START, END, 2.0f, EaseType::linear));
    EXPECT_EQ(START, UtilityMath::Ease(START, END, -1.0f, EaseType::linear));
    EXPECT_NEAR(END, UtilityMath::spring(START, END, 2.0f), 1e-6f);
    EXPECT_NEAR(START, UtilityMath::spring(START, END, -1.0f), 1e-6f);
    // The formula is followed beyond the range: 2 + 4 * 2² = 18. For easeOutQuad at -1 the
    // fraction is 1 - 2² = -3, which gives 2 - 12 = -10.
    EXPECT_EQ(18.0f, UtilityMath::easeInQuad(START, END, 2.0f));
    EXPECT_EQ(-10.0f, UtilityMath::easeOutQuad(START, END, -1.0f));

    // Unknown numbers behave as linear.
    for (int n : {40, 33, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(4.0f, UtilityMath::Ease(START, END, 0.5f, static_cast<EaseType>(n)));
        // This shows that the fallback clamps as linear does; an unclamped interpolation would
        // return 2 + 4 * 3 = 14.
        EXPECT_EQ(END, UtilityMath::Ease(START, END, 3.0f, static_cast<EaseType>(n)));
    }
}

TEST(UtilityMathCurves, PunchIgnoresEndAndIsZeroAtBothEnds)
{
    EXPECT_EQ(0.0f, UtilityMath::punch(2.0f, 0.0f));
    EXPECT_EQ(0.0f, UtilityMath::punch(2.0f, 1.0f));
    // The wave has a period of 0.3. At 0.25 it is at 300°, giving 2 * 2^-2.5 * sin(300°) =
    // -0.306186; at 0.75 it has made two and a half turns, where the sine is zero apart from
    // rounding.
    EXPECT_NEAR(-0.306186f, UtilityMath::punch(2.0f, 0.25f), 1e-5f);
    EXPECT_NEAR(0.0f, UtilityMath::punch(2.0f, 0.75f), 1e-5f);
    // 2 * 2^-5 * sin(10 pi / 3) = -sqrt(3) / 32
    EXPECT_NEAR(-0.0541266f, UtilityMath::Ease(2.0f, 100.0f, 0.5f, EaseType::punch), 1e-6f);
    // The end differs between the calls, 100 and then -7, so an end that leaked into the result
    // would show.
    EXPECT_EQ(Bits(UtilityMath::punch(2.0f, 0.3f)), Bits(UtilityMath::Ease(2.0f, -7.0f, 0.3f, EaseType::punch)));
    EXPECT_EQ(0.0f, UtilityMath::Ease(2.0f, 100.0f, 1.0f, EaseType::punch));
}

TEST(UtilityMathScalars, ClerpTakesTheShorterArc)
{
    struct Row { float s, e, v, expected; };
    // The result is not wrapped back into 0..360. From 350 to 10 the short way is +20, so halfway
    // is 360 and the end is 370; from 0 to 270 it is -90, so halfway is -45. A difference of
    // exactly 180 keeps its direction, and v is not clamped: 10 to 50 at 2 gives 90.
    for (Row r : {Row{350, 10, 0.5f, 360}, Row{10, 350, 0.5f, 0}, Row{10, 50, 0.5f, 30}, Row{0, 180, 0.5f, 90},
                  Row{0, 270, 0.5f, -45}, Row{350, 10, 1.0f, 370}, Row{10, 50, 2.0f, 90}}) {
        SCOPED_TRACE(testing::Message() << r.s << " -> " << r.e << " at " << r.v);
        EXPECT_NEAR(r.expected, UtilityMath::clerp(r.s, r.e, r.v), 1e-4f);
    }
}

TEST(UtilityMathScalars, PowerEasing)
{
    // The coefficient is the power and must be given in these rows, because a default argument is
    // lost when a function is called through a pointer. The calls after the loop cover the
    // default.
    struct Row { float (*fn)(float, float, float, std::int32_t); float t; std::int32_t coeff; float expected; };
    const Row rows[] = {
        {&UtilityMath::EaseIn, 0.0f, 2, 2.0f},      {&UtilityMath::EaseIn, 0.5f, 2, 3.0f},
        {&UtilityMath::EaseIn, 0.5f, 3, 2.5f},      {&UtilityMath::EaseIn, 1.0f, 5, 6.0f},
        {&UtilityMath::EaseOut, 0.0f, 2, 2.0f},     {&UtilityMath::EaseOut, 0.5f, 2, 5.0f},
        // Odd powers of t - 1 are negative; the absolute value keeps the curve easing out.
        {&UtilityMath::EaseOut, 0.5f, 3, 5.5f},     {&UtilityMath::EaseOut, 1.0f, 3, 6.0f},
        {&UtilityMath::EaseInOut, 0.0f, 2, 2.0f},   {&UtilityMath::EaseInOut, 0.25f, 2, 2.5f},
        {&UtilityMath::EaseInOut, 0.5f, 2, 4.0f},   {&UtilityMath::EaseInOut, 0.75f, 2, 5.5f},
        {&UtilityMath::EaseInOut, 0.75f, 3, 5.75f}, {&UtilityMath::EaseInOut, 1.0f, 3, 6.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "t " << r.t << " coeff " << r.coeff);
        // For example, EaseOut at 0.5 with power 3 gives 2 + 4 * (1 - 0.5³) = 5.5, and EaseInOut
        // at 0.75 with power 3 gives 2 + 4 * (1 - 0.5³ / 2) = 5.75.
        EXPECT_FLOAT_EQ(r.expected, r.fn(START, END, r.t, r.coeff));
    }
    // Without a coefficient the results are those of power 2: 2 + 4 * 0.25 = 3 for EaseIn.
    EXPECT_FLOAT_EQ(3.0f, UtilityMath::EaseIn(START, END, 0.5f));
    EXPECT_FLOAT_EQ(5.0f, UtilityMath::EaseOut(START, END, 0.5f));
    EXPECT_FLOAT_EQ(2.5f, UtilityMath::EaseInOut(START, END, 0.25f));
}

TEST(UtilityMathScalars, LerpIsNotClamped)
{
    EXPECT_EQ(4.0f, UtilityMath::Lerp(START, END, 0.5f));
    // At 2 the value lies one whole range past the end, 6 + 4 = 10.
    EXPECT_EQ(2 * END - START, UtilityMath::Lerp(START, END, 2.0f));
    EXPECT_EQ(-2.0f, UtilityMath::Lerp(START, END, -1.0f));
}

TEST(UtilityMathScalars, RepeatValueIntegers)
{
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    struct Row { std::int32_t val, min, max, expected; };
    // The range includes min and excludes max, so 5 in [0, 5) wraps to 0, and values below min
    // wrap upwards, so -1 becomes 4. With a shifted range, 3 in [-2, 2) is 5 above min; 5 mod 4 is
    // 1, which gives -1. For MAX in [-10, 10) the distance is 2147483657; mod 20 that is 17, which
    // gives 7.
    for (Row r : {Row{7, 0, 5, 2}, Row{-1, 0, 5, 4}, Row{5, 0, 5, 0}, Row{-10, 0, 5, 0}, Row{3, -2, 2, -1},
                  Row{-7, -2, 2, 1},
                  // val - min does not fit in 32 bits
                  Row{MAX, -10, 10, 7}, Row{MIN, 0, MAX, MAX - 1},
                  // empty or reversed range: no range to wrap into
                  Row{3, 5, 5, 5}, Row{3, 5, 2, 5}}) {
        SCOPED_TRACE(testing::Message() << r.val << " in [" << r.min << ", " << r.max << ")");
        EXPECT_EQ(r.expected, UtilityMath::RepeatValue(r.val, r.min, r.max));
    }
}

TEST(UtilityMathScalars, RepeatValueFloats)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Row { float val, min, max, expected; };
    // The same wrapping as for integers: 2.25 in [1, 1.5) is 1.25 above min, the remainder by 0.5
    // is 0.25, and the result is 1.25. Where no remainder can be formed, because the range is
    // empty or reversed or an input is NaN or infinite, these rows expect min.
    for (Row r : {Row{-0.5f, 0, 1, 0.5f}, Row{7.5f, 0, 5, 2.5f}, Row{5, 0, 5, 0}, Row{-5, 0, 5, 0},
                  Row{2.25f, 1, 1.5f, 1.25f}, Row{-3.5f, -1, 1, 0.5f},
                  Row{3, 5, 5, 5}, Row{3, 5, 2, 5}, Row{NaN, 0, 5, 0}, Row{1, 0, NaN, 0}, Row{INF, 0, 5, 0},
                  Row{1, -INF, 5, -INF}}) {
        SCOPED_TRACE(testing::Message() << r.val << " in [" << r.min << ", " << r.max << ")");
        EXPECT_FLOAT_EQ(r.expected, UtilityMath::RepeatValue(r.val, r.min, r.max));
    }
    // A NaN min is also returned as it is. It needs its own check because NaN does not compare
    // equal to itself.
    EXPECT_TRUE(std::isnan(UtilityMath::RepeatValue(1.0f, NaN, 5.0f)));

    // Ranges of one to a few float steps, far from zero: the result must stay inside.
    for (float min : {1.0f, -1.0f, 4096.0f, -1.0e7f, 3.0e-20f}) {
        // Two steps above min leave just two floats in the range, min and its successor. Adding a
        // remainder to min can then easily round up to max, which is outside.
        float max = std::nextafter(std::nextafter(min, INF), INF);
        // The last two values sit right at the borders, one step below min and on max itself,
        // where a wrap is most sensitive to rounding.
        for (float val : {0.0f, -1.0e9f, 7.77e5f, std::nextafter(min, -INF), max}) {
            float x = UtilityMath::RepeatValue(val, min, max);
            EXPECT_TRUE(x >= min && x < max) << val << " in [" << min << ", " << max << ") gave " << x;
        }
    }
}

// The distance is the same whichever argument is larger. Between the two integer limits it is 2^32
// - 1, which reads as -1 in 32 signed bits.
TEST(UtilityMathScalars, LengthValue)
{
    EXPECT_EQ(5, UtilityMath::LengthValue(3, 8));
    EXPECT_EQ(5, UtilityMath::LengthValue(8, 3));
    EXPECT_EQ(0, UtilityMath::LengthValue(-4, -4));
    EXPECT_EQ(3.5f, UtilityMath::LengthValue(-1.5f, 2.0f));
    EXPECT_EQ(3.5f, UtilityMath::LengthValue(2.0f, -1.5f));
    // The true distance does not fit; it wraps instead of being undefined.
    EXPECT_EQ(-1, UtilityMath::LengthValue(std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

TEST(UtilityMathSpline, TwoPointsGiveTheStraightLine)
{
    const std::vector<Vec3> path = {{0, 0, 0}, {2, 4, -6}};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f}) {
        SCOPED_TRACE(t);
        // With two points the control points beyond both ends are mirrored, so the four lie evenly
        // on a line and the cubic becomes linear. At 1.5 the curve runs on past the last point, to
        // (3, 6, -9).
        ExpectVec(Vec3{2, 4, -6} * t, UtilityMath::CRSplineInterp(path, t));
    }
}

TEST(UtilityMathSpline, PassesThroughEveryPoint)
{
    const std::vector<Vec3> path = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}};
    for (std::size_t k = 0; k < path.size(); ++k) {
        SCOPED_TRACE(k);
        // t is shared equally between the sections whatever their lengths. Four points make three
        // sections, so point k is reached at k / 3.
        ExpectVec(path[k], UtilityMath::CRSplineInterp(path, static_cast<float>(k) / 3.0f));
    }
    // Halfway along the first section of an arch, with the mirrored control point before it.
    const std::vector<Vec3> arch = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    // t = 0.25 is the middle of the first of two sections. The control point before it is (0, 0)
    // mirrored at (1, 1), so (-1, -1). The midpoint weights -1, 9, 9, -1 over 16 then give y = (1
    // + 0 + 9 - 0) / 16 = 0.625.
    ExpectVec({0.5f, 0.625f, 0}, UtilityMath::CRSplineInterp(arch, 0.25f));
    ExpectVec({1.5f, 0.625f, 0}, UtilityMath::CRSplineInterp(arch, 0.75f));
}

TEST(UtilityMathSpline, ClosedPathLeavesAndReentersWithTheSameTangent)
{
    // Repeating the first point at the end is what makes the path closed. The neighbours of the
    // seam are then (0, 1) and (1, 0), so the tangent is half their difference, (0.5, -0.5), per
    // section; with four sections over t that is (2, -2).
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    constexpr float EPS = 1e-3f;
    Vec3 start = UtilityMath::CRSplineInterp(square, 0.0f);
    Vec3 end = UtilityMath::CRSplineInterp(square, 1.0f);
    ExpectVec(square.front(), start);
    ExpectVec(square.back(), end);
    // Second-order one-sided differences: the corners bend the curve too hard for plain ones.
    auto at = [&](float t) { return UtilityMath::CRSplineInterp(square, t); };
    // Weights 4, -3 and -1 over twice the step cancel the curvature term of the error. The next
    // line is the same formula mirrored, so that it stays inside the path at its end.
    Vec3 leaving = (at(EPS) * 4.0f - start * 3.0f - at(2 * EPS)) / (2 * EPS);
    Vec3 entering = (end * 3.0f - at(1.0f - EPS) * 4.0f + at(1.0f - 2 * EPS)) / (2 * EPS);
    ExpectVec(leaving, entering, 1e-2f);
    // Across the seam the curve runs from the last corner towards the second one.
    ExpectVec({2, -2, 0}, leaving, 1e-2f);
}

TEST(UtilityMathSpline, ShortPathsAndNegativeT)
{
    // An empty path has no point to return and gives zero, while a single point is returned for
    // the tested t on either side of 0..1.
    EXPECT_TRUE(UtilityMath::CRSplineInterp(std::vector<Vec3>{}, 0.5f).Exactly(Vec3::Zero()));
    const std::vector<Vec3> one = {{1, 2, 3}};
    for (float t : {0.0f, 0.5f, 3.0f, -1.0f})
        EXPECT_TRUE(UtilityMath::CRSplineInterp(one, t).Exactly(one[0]));

    const std::vector<Vec3> path = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}};
    // Unlike t above 1, a negative t does not extend the curve but stays on the first point. NaN
    // is treated the same way, as it cannot select a section.
    for (float t : {-0.5f, -100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(t);
        ExpectVec(path[0], UtilityMath::CRSplineInterp(path, t));
    }
}

TEST(UtilityMathVectors, Vector2Helpers)
{
    struct NormRow { Vec2 a, expected; };
    // A vector that is too short to have a reliable direction gives zero: a length of 0.000001
    // does, while 0.0002 is still scaled to length 1.
    for (NormRow r : {NormRow{{3, 4}, {0.6f, 0.8f}}, NormRow{{0.000001f, 0}, {0, 0}}, NormRow{{0, 0}, {0, 0}},
                      NormRow{{0, -0.0002f}, {0, -1}}}) {
        Vec2 n = UtilityMath::Vector2Normalize(r.a);
        EXPECT_NEAR(r.expected.x, n.x, 1e-6f);
        EXPECT_NEAR(r.expected.y, n.y, 1e-6f);
    }

    EXPECT_EQ(1.0f, UtilityMath::Vector2Cross({1, 0}, {0, 1}));
    EXPECT_EQ(-1.0f, UtilityMath::Vector2Cross({0, 1}, {1, 0}));
    // 2 * 5 - 3 * 4 = -2. The sign is positive when the second vector lies counterclockwise from
    // the first, and swapping the arguments reverses it.
    EXPECT_EQ(-2.0f, UtilityMath::Vector2Cross({2, 3}, {4, 5}));

    struct RotRow { Vec2 a; float angle; Vec2 expected; };
    // Angles are in degrees, and positive ones turn x towards y. More than a full turn is allowed:
    // 720° returns to the start.
    for (RotRow r : {RotRow{{1, 0}, 90, {0, 1}}, RotRow{{1, 0}, -90, {0, -1}}, RotRow{{2, 1}, 180, {-2, -1}},
                     RotRow{{1, 1}, 45, {0, std::sqrt(2.0f)}}, RotRow{{3, -2}, 720, {3, -2}}}) {
        SCOPED_TRACE(r.angle);
        Vec2 v = UtilityMath::Vector2Rotate(r.a, r.angle);
        EXPECT_NEAR(r.expected.x, v.x, 1e-6f);
        EXPECT_NEAR(r.expected.y, v.y, 1e-6f);
    }
}

TEST(UtilityMathVectors, Vector3Rotations)
{
    const Vec3 p{1, 2, 3};
    // A positive quarter turn moves x to y about Z, y to z about X and z to x about Y. So (1, 2,
    // 3) about Y gives x = 3 and z = -1.
    ExpectVec({0, 1, 0}, UtilityMath::Vector3RotateZ({1, 0, 0}, 90));
    ExpectVec({1, -3, 2}, UtilityMath::Vector3RotateX(p, 90));
    ExpectVec({3, 2, -1}, UtilityMath::Vector3RotateY(p, 90));
    ExpectVec({-2, 1, 3}, UtilityMath::Vector3RotateZ(p, 90));
    ExpectVec({-1, -2, 3}, UtilityMath::Vector3RotateZ(p, 180));
    ExpectVec({1, 3, -2}, UtilityMath::Vector3RotateX(p, -90));

    // The axis is normalised, and the sense matches the single-axis rotations.
    ExpectVec({-2, 1, 3}, UtilityMath::Vector3RotateAxis(p, 90, {0, 0, 5}));
    // An axis shorter than 1 must give the same result as a unit one; without normalising, its
    // length would scale the rotated point.
    ExpectVec({1, -3, 2}, UtilityMath::Vector3RotateAxis(p, 90, {0.5f, 0, 0}));
    ExpectVec({3, 2, -1}, UtilityMath::Vector3RotateAxis(p, 90, {0, 2, 0}));
    // A third of a turn about the diagonal cycles the axes.
    ExpectVec({0, 1, 0}, UtilityMath::Vector3RotateAxis({1, 0, 0}, 120, {1, 1, 1}));
    // The x component moves to y, y to z and z to x, so (1, 2, 3) becomes (3, 1, 2).
    ExpectVec({3, 1, 2}, UtilityMath::Vector3RotateAxis(p, 120, {1, 1, 1}));
    // A zero axis has no direction to normalise, so the point comes back unrotated.
    ExpectVec(p, UtilityMath::Vector3RotateAxis(p, 37, {0, 0, 0}));
}

} // namespace
} // namespace td
