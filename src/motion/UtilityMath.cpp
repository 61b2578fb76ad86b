/*
 * Shapes a progress value, normally 0 to 1, into a number between two ends along a chosen curve,
 * and adds helpers for wrapping, distance, spline points and 2D and 3D rotation. Ease maps an enum
 * value to one of the curve functions, which can also be called directly. The two-ended curves
 * work on the span from start to end and add start back; in-out versions run an accelerating half
 * and a decelerating half that meet at the midpoint. Results depend on the arguments alone, as
 * nothing is stored between calls. Out-of-range progress is not handled uniformly: spring clamps
 * it, while the polynomial curves run on past their ends.
 */
#include "motion/UtilityMath.h"

#include <cmath>
#include <cstdint>

namespace td {

namespace {

constexpr float PI = Mathf::PI;
constexpr float HALF_PI = PI * 0.5f;
constexpr float TWO_PI = PI * 2.0f;

// Back overshoot of 10% of the range; the in-out curve needs the larger constant to keep
// the same 10% in each half.
constexpr float BACK_S = 1.70158f;
constexpr float BACK_S_IN_OUT = BACK_S * 1.525f;

// Measured in units of progress, so a run from 0 to 1 holds three and a third swings.
constexpr float ELASTIC_PERIOD = 0.3f;
// A quarter-period phase makes the sine -1 where the curve meets its end value, so it joins
// the pinned end without a jump.
constexpr float ELASTIC_PHASE = ELASTIC_PERIOD / 4.0f;

// The engine's float functions evaluate in double and round once, so the curves give the
// same values on every platform's libm float variants.
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float Pow(float b, float e) { return static_cast<float>(std::pow(static_cast<double>(b), static_cast<double>(e))); }
float Pow2(float e) { return Pow(2.0f, e); }

// Zero translation and unit scale leave just the rotation in the matrix, so the turn is about a
// line through the origin.
Vec3 RotateAbout(Vec3 a, float angle, Vec3 axis)
{
    return Mat4::TRS(Vec3::Zero(), Quat::AngleAxis(angle, axis), Vec3::One()).MultiplyPoint3x4(a);
}

} // namespace

float UtilityMath::Ease(float start, float end, float value, EaseType easeType)
{
    switch (easeType) {
    case EaseType::easeInQuad: return easeInQuad(start, end, value);
    case EaseType::easeOutQuad: return easeOutQuad(start, end, value);
    case EaseType::easeInOutQuad: return easeInOutQuad(start, end, value);
    case EaseType::easeInCubic: return easeInCubic(start, end, value);
    case EaseType::easeOutCubic: return easeOutCubic(start, end, value);
    case EaseType::easeInOutCubic: return easeInOutCubic(start, end, value);
    case EaseType::easeInQuart: return easeInQuart(start, end, value);
    case EaseType::easeOutQuart: return easeOutQuart(start, end, value);
    case EaseType::easeInOutQuart: return easeInOutQuart(start, end, value);
    case EaseType::easeInQuint: return easeInQuint(start, end, value);
    case EaseType::easeOutQuint: return easeOutQuint(start, end, value);
    case EaseType::easeInOutQuint: return easeInOutQuint(start, end, value);
    case EaseType::easeInSine: return easeInSine(start, end, value);
    case EaseType::easeOutSine: return easeOutSine(start, end, value);
    case EaseType::easeInOutSine: return easeInOutSine(start, end, value);
    case EaseType::easeInExpo: return easeInExpo(start, end, value);
    case EaseType::easeOutExpo: return easeOutExpo(start, end, value);
    case EaseType::easeInOutExpo: return easeInOutExpo(start, end, value);
    case EaseType::easeInCirc: return easeInCirc(start, end, value);
    case EaseType::easeOutCirc: return easeOutCirc(start, end, value);
    case EaseType::easeInOutCirc: return easeInOutCirc(start, end, value);
    case EaseType::linear: return linear(start, end, value);
    case EaseType::spring: return spring(start, end, value);
    case EaseType::easeInBounce: return easeInBounce(start, end, value);
    case EaseType::easeOutBounce: return easeOutBounce(start, end, value);
    case EaseType::easeInOutBounce: return easeInOutBounce(start, end, value);
    case EaseType::easeInBack: return easeInBack(start, end, value);
    case EaseType::easeOutBack: return easeOutBack(start, end, value);
    case EaseType::easeInOutBack: return easeInOutBack(start, end, value);
    case EaseType::easeInElastic: return easeInElastic(start, end, value);
    case EaseType::easeOutElastic: return easeOutElastic(start, end, value);
    case EaseType::easeInOutElastic: return easeInOutElastic(start, end, value);
    // The odd one out: start is passed as the amplitude and end is ignored. The result swings
    // around 0 and finishes at 0, so callers must treat it as an offset and not as a position
    // between the two ends.
    case EaseType::punch: return punch(start, value);
    }
    // Reached when the enum holds a number that matches no case, for example one cast from stored
    // data; such a value moves linearly.
    return linear(start, end, value);
}

float UtilityMath::easeInQuad(float start, float end, float value)
{
    float c = end - start;
    // Progress is not clamped: from 0 to 10, a value of 1.5 gives 22.5.
    return c * value * value + start;
}

float UtilityMath::easeOutQuad(float start, float end, float value)
{
    float c = end - start;
    // The parabola through 0 and 2 peaks at 1, which is why the speed drops to zero at the end.
    // Half way from 0 to 10 it is already at 7.5.
    return -c * value * (value - 2.0f) + start;
}

float UtilityMath::easeInOutQuad(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    // Doubling the progress lets each half run its own unit-length curve over half the range. Both
    // formulas give c/2 at w = 1, so the switch causes no jump; at value 0.75 the second one gives
    // 0.875 of the range.
    if (w < 1.0f) return c * 0.5f * w * w + start;
    float u = w - 1.0f;
    return -c * 0.5f * (u * (u - 2.0f) - 1.0f) + start;
}

float UtilityMath::easeInCubic(float start, float end, float value)
{
    float c = end - start;
    return c * value * value * value + start;
}

float UtilityMath::easeOutCubic(float start, float end, float value)
{
    float c = end - start;
    // Shifted progress runs from -1 to 0. An odd power keeps the minus sign, so adding 1 lifts the
    // curve to run from 0 to 1.
    float u = value - 1.0f;
    return c * (u * u * u + 1.0f) + start;
}

float UtilityMath::easeInOutCubic(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    if (w < 1.0f) return c * 0.5f * w * w * w + start;
    // Runs from -1 to 0 over the second half. At -1 the bracket is 1, giving c/2 where the first
    // half stopped; at 0 it is 2, giving the full c.
    float u = w - 2.0f;
    return c * 0.5f * (u * u * u + 2.0f) + start;
}

float UtilityMath::easeInQuart(float start, float end, float value)
{
    float c = end - start;
    return c * value * value * value * value + start;
}

float UtilityMath::easeOutQuart(float start, float end, float value)
{
    float c = end - start;
    float u = value - 1.0f;
    // An even power loses the sign of u, so unlike the cubic and quintic versions this one
    // subtracts 1 and negates. At value 0.5, u to the fourth is 0.0625 and the result is 0.9375 of
    // the range.
    return -c * (u * u * u * u - 1.0f) + start;
}

float UtilityMath::easeInOutQuart(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    if (w < 1.0f) return c * 0.5f * w * w * w * w + start;
    float u = w - 2.0f;
    // Negated for the same even-power reason; at u = -1 the bracket is -1, which again yields c/2
    // at the join.
    return -c * 0.5f * (u * u * u * u - 2.0f) + start;
}

float UtilityMath::easeInQuint(float start, float end, float value)
{
    float c = end - start;
    return c * value * value * value * value * value + start;
}

float UtilityMath::easeOutQuint(float start, float end, float value)
{
    float c = end - start;
    float u = value - 1.0f;
    return c * (u * u * u * u * u + 1.0f) + start;
}

float UtilityMath::easeInOutQuint(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    if (w < 1.0f) return c * 0.5f * w * w * w * w * w + start;
    float u = w - 2.0f;
    return c * 0.5f * (u * u * u * u * u + 2.0f) + start;
}

float UtilityMath::easeInSine(float start, float end, float value)
{
    float c = end - start;
    return -c * Cos(value * HALF_PI) + c + start;
}

float UtilityMath::easeOutSine(float start, float end, float value)
{
    float c = end - start;
    return c * Sin(value * HALF_PI) + start;
}

float UtilityMath::easeInOutSine(float start, float end, float value)
{
    float c = end - start;
    // The cosine falls from 1 to -1 over the run, so the bracket goes from 0 to -2 and the factor
    // of minus one half turns that into 0 to 1.
    return -c * 0.5f * (Cos(PI * value) - 1.0f) + start;
}

// Deliberately not pinned at the ends like the elastic curves: at v = 0 and 1 these miss
// them by c/1024, and values tuned against the curves depend on it.
float UtilityMath::easeInExpo(float start, float end, float value)
{
    float c = end - start;
    return c * Pow2(10.0f * (value - 1.0f)) + start;
}

float UtilityMath::easeOutExpo(float start, float end, float value)
{
    float c = end - start;
    // Starts exactly on start, because the power is 1 there, and stops short of the end: a run
    // from 0 to 1024 finishes at 1023.
    return c * (-Pow2(-10.0f * value) + 1.0f) + start;
}

float UtilityMath::easeInOutExpo(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    float u = w - 1.0f;
    // Each half is scaled by c/2, so here the gap is c/2048 at both ends. At u = 0 both formulas
    // give c/2.
    if (w < 1.0f) return c * 0.5f * Pow2(10.0f * u) + start;
    return c * 0.5f * (-Pow2(-10.0f * u) + 2.0f) + start;
}

float UtilityMath::easeInCirc(float start, float end, float value)
{
    float c = end - start;
    // Needs a value from -1 to 1; beyond that the root is taken of a negative number and the
    // result is NaN. The other two circular curves have the same kind of limit on their shifted
    // progress.
    return -c * (Sqrt(1.0f - value * value) - 1.0f) + start;
}

float UtilityMath::easeOutCirc(float start, float end, float value)
{
    float c = end - start;
    float u = value - 1.0f;
    return c * Sqrt(1.0f - u * u) + start;
}

float UtilityMath::easeInOutCirc(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    if (w < 1.0f) return -c * 0.5f * (Sqrt(1.0f - w * w) - 1.0f) + start;
    float u = w - 2.0f;
    return c * 0.5f * (Sqrt(1.0f - u * u) + 1.0f) + start;
}

float UtilityMath::linear(float start, float end, float value)
{
    return Mathf::Lerp(start, end, value);
}

float UtilityMath::spring(float start, float end, float value)
{
    // The clamp also keeps the base of the fractional power below from going negative, which would
    // give NaN. At 0 the whole factor is 0 and at 1 it is 1, so both ends are met; between them
    // the sine term makes the curve swing.
    float p = Mathf::Clamp01(value);
    float k = (Sin(p * PI * (0.2f + 2.5f * p * p * p)) * Pow(1.0f - p, 2.2f) + p) * (1.0f + 1.2f * (1.0f - p));
    return start + (end - start) * k;
}

float UtilityMath::easeInBounce(float start, float end, float value)
{
    float c = end - start;
    // The out-bounce played backwards and flipped: progress is reversed and the result subtracted
    // from c, so the small bounces come first.
    return c - easeOutBounce(0.0f, c, 1.0f - value) + start;
}

float UtilityMath::easeOutBounce(float start, float end, float value)
{
    float c = end - start;
    // Since 7.5625 is 2.75 squared, this arc first reaches the end value at 1/2.75. Each later arc
    // is the same parabola centred between two touches and raised so that it meets the end value
    // at its edges: the second dips to 0.75, the third to 0.9375, the last to 0.984375.
    if (value < 1.0f / 2.75f) return c * (7.5625f * value * value) + start;
    if (value < 2.0f / 2.75f) {
        float u = value - 1.5f / 2.75f;
        return c * (7.5625f * u * u + 0.75f) + start;
    }
    // The third bound has always been compared in double; keep it so the branch chosen for
    // values next to it does not change.
    if (static_cast<double>(value) < 2.5 / 2.75) {
        float u = value - 2.25f / 2.75f;
        return c * (7.5625f * u * u + 0.9375f) + start;
    }
    float u = value - 2.625f / 2.75f;
    return c * (7.5625f * u * u + 0.984375f) + start;
}

float UtilityMath::easeInOutBounce(float start, float end, float value)
{
    float c = end - start;
    // Both halves are computed from 0 so that halving scales just the distance and not start. At
    // value 0.75 the out-bounce is read at 0.5, giving 0.765625 c, which becomes about 0.883 c
    // after halving and adding c/2.
    if (value < 0.5f) return easeInBounce(0.0f, c, value * 2.0f) * 0.5f + start;
    return easeOutBounce(0.0f, c, value * 2.0f - 1.0f) * 0.5f + c * 0.5f + start;
}

float UtilityMath::easeInBack(float start, float end, float value)
{
    float c = end - start;
    // The bracket is negative until value reaches about 0.63, so the curve first moves away from
    // the target: at 0.5 it is about 0.088 of the range behind start. Callers must accept results
    // outside the two ends.
    return c * value * value * ((BACK_S + 1.0f) * value - BACK_S) + start;
}

float UtilityMath::easeOutBack(float start, float end, float value)
{
    float c = end - start;
    float u = value - 1.0f;
    return c * (u * u * ((BACK_S + 1.0f) * u + BACK_S) + 1.0f) + start;
}

float UtilityMath::easeInOutBack(float start, float end, float value)
{
    float c = end - start;
    float w = value * 2.0f;
    if (w < 1.0f) return c * 0.5f * (w * w * ((BACK_S_IN_OUT + 1.0f) * w - BACK_S_IN_OUT)) + start;
    float u = w - 2.0f;
    return c * 0.5f * (u * u * ((BACK_S_IN_OUT + 1.0f) * u + BACK_S_IN_OUT) + 2.0f) + start;
}

float UtilityMath::easeInElastic(float start, float end, float value)
{
    float c = end - start;
    // The bare formula would give start - c/2048 here, so the end is returned exactly. The test is
    // for equality, so a value just beside 0 still goes through the formula.
    if (value == 0.0f) return start;
    if (value == 1.0f) return start + c;
    float u = value - 1.0f;
    return -(c * Pow2(10.0f * u) * Sin((u - ELASTIC_PHASE) * TWO_PI / ELASTIC_PERIOD)) + start;
}

float UtilityMath::easeOutElastic(float start, float end, float value)
{
    float c = end - start;
    if (value == 0.0f) return start;
    // Without this the decaying swing would leave the result c/2048 past the end.
    if (value == 1.0f) return start + c;
    return c * Pow2(-10.0f * value) * Sin((value - ELASTIC_PHASE) * TWO_PI / ELASTIC_PERIOD) + c + start;
}

float UtilityMath::easeInOutElastic(float start, float end, float value)
{
    float c = end - start;
    if (value == 0.0f) return start;
    float w = value * 2.0f;
    if (w == 2.0f) return start + c;
    // Zero at the midpoint, where the sine is -1 and both branches give half the range. The swing
    // therefore grows up to the middle and dies away after it.
    float u = w - 1.0f;
    float a = (u - ELASTIC_PHASE) * TWO_PI / ELASTIC_PERIOD;
    // Multiplied in the order the curve is written, so the rounding matches it to the last bit.
    if (w < 1.0f) return start - 0.5f * c * Pow2(10.0f * u) * Sin(a);
    return c + 0.5f * c * Pow2(-10.0f * u) * Sin(a) + start;
}

float UtilityMath::punch(float amplitude, float value)
{
    if (value == 0.0f || value == 1.0f) return 0.0f;
    // A quarter period in, at 0.075, the sine is 1 and the decay about 0.59, so the first swing
    // reaches roughly 0.59 of the amplitude. The early return above removes the small remainder at
    // 1.
    return amplitude * Pow2(-10.0f * value) * Sin(value * TWO_PI / ELASTIC_PERIOD);
}

// Interpolates degrees the short way round by adding or removing one full turn when the ends
// differ by more than 180. From 350 to 10 it climbs to 370, and from 10 to 350 it falls to -10, so
// the result may lie outside 0 to 360. A difference of exactly 180 is taken as it is.
float UtilityMath::clerp(float start, float end, float value)
{
    float d = end - start;
    if (d < -180.0f) return start + ((360.0f - start) + end) * value;
    if (d > 180.0f) return start - ((360.0f - end) + start) * value;
    return start + d * value;
}

// The exponent sets the sharpness: 1 is linear, and with 3 a run from 0 to 100 is at 12.5 half
// way. An exponent of 0 makes the power 1, which gives the target from the start.
float UtilityMath::EaseIn(float from, float to, float t, std::int32_t coeff)
{
    double p = std::pow(static_cast<double>(t), coeff);
    return static_cast<float>(static_cast<double>(to - from) * p) + from;
}

float UtilityMath::EaseOut(float from, float to, float t, std::int32_t coeff)
{
    double p = std::pow(static_cast<double>(t - 1.0f), coeff);
    // The base is negative during the run, so odd exponents give a negative power; the absolute
    // value makes odd and even ones behave alike. From 0 to 100 with exponent 3, half way gives
    // 87.5.
    return static_cast<float>(static_cast<double>(to - from) * (1.0 - std::fabs(p))) + from;
}

float UtilityMath::EaseInOut(float from, float to, float t, std::int32_t coeff)
{
    float h = (to - from) * 0.5f;
    if (t < 0.5f) {
        double p = std::pow(static_cast<double>(2.0f * t), coeff);
        return static_cast<float>(static_cast<double>(h) * p) + from;
    }
    // Maps the second half onto -1 to 0. At t = 0.75 with exponent 3 the base is -0.5, and a run
    // from 0 to 100 reaches 93.75.
    double p = std::pow(static_cast<double>(2.0f * (t - 0.5f) - 1.0f), coeff);
    return h + (static_cast<float>(static_cast<double>(h) * (1.0 - std::fabs(p))) + from);
}

float UtilityMath::Lerp(float from, float to, float t)
{
    // Not clamped: from 0 to 10, t = 1.5 gives 15.
    return (to - from) * t + from;
}

std::int32_t UtilityMath::RepeatValue(std::int32_t val, std::int32_t min, std::int32_t max)
{
    // An empty or reversed range has no value to wrap into; returning early also keeps the
    // remainder below from dividing by zero.
    if (min >= max) return min;
    // In 64 bits so val - min cannot overflow for ranges that span most of the int range.
    std::int64_t r = static_cast<std::int64_t>(max) - min;
    // The remainder takes the sign of the dividend, so a val below min can land under the range
    // and is lifted by one length afterwards. For the range 0 to 3, -1 becomes 2, while 3 becomes
    // 0 because max is excluded.
    std::int64_t x = (static_cast<std::int64_t>(val) - min) % r + min;
    if (x < min) x += r;
    if (x >= max) x -= r;
    return static_cast<std::int32_t>(x);
}

float UtilityMath::RepeatValue(float val, float min, float max)
{
    // Infinite and NaN arguments also end here, since fmod has no usable answer for them.
    if (!std::isfinite(val) || !std::isfinite(min) || !std::isfinite(max) || !(min < max)) return min;
    float r = max - min;
    float x = std::fmod(val - min, r) + min;
    // fmod is exact, so only the final rounding can leave x a step outside; the bound makes
    // sure no rounding pattern on a tiny range far from zero can ever spin here.
    for (int i = 0; x < min && i < 4; ++i) x += r;
    for (int i = 0; x >= max && i < 4; ++i) x -= r;
    // If the bounded correction did not settle inside the range, min is returned, so the result
    // stays at or above min and below max.
    return (x >= min && x < max) ? x : min;
}

std::int32_t UtilityMath::LengthValue(std::int32_t val1, std::int32_t val2)
{
    // The difference may not fit in 32 bits; it wraps as the engine's integers do instead of
    // being undefined.
    std::int64_t d = val1 < val2 ? static_cast<std::int64_t>(val2) - val1 : static_cast<std::int64_t>(val1) - val2;
    // The distance between the smallest and largest 32-bit integers is 4294967295, which comes out
    // as -1; callers with such far-apart values cannot rely on a non-negative result.
    return static_cast<std::int32_t>(d);
}

float UtilityMath::LengthValue(float val1, float val2)
{
    return val1 < val2 ? val2 - val1 : val1 - val2;
}

// Evaluates a Catmull-Rom curve that passes through the path's points, with t from 0 to 1 spread
// evenly over the segments and not over the length. An empty path gives zero and a single point
// gives that point.
Vec3 UtilityMath::CRSplineInterp(std::span<const Vec3> path, float t)
{
    const std::size_t n = path.size();
    if (n == 0) return Vec3::Zero();
    if (n == 1) return path[0];
    // Written as a negated test so that NaN also becomes 0; converting NaN to an index below would
    // be undefined.
    if (!(t >= 0.0f)) t = 0.0f;

    // Control points 0 and n + 1 are mirrored ends, or the neighbours across the seam of a loop.
    Vec3 first = path[0] + (path[0] - path[1]);
    Vec3 last = path[n - 1] + (path[n - 1] - path[n - 2]);
    if (path[0] == path[n - 1]) {
        // A path whose last point repeats the first is a loop. For A, B, C, A the outer controls
        // become C and B, so the direction carries on smoothly across the seam.
        first = path[n - 2];
        last = path[1];
    }
    auto control = [&](std::size_t k) { return k == 0 ? first : (k == n + 1 ? last : path[k - 1]); };

    const std::size_t sections = n - 1;
    // With four points and t = 0.5, x is 1.5: segment 1, half way between path[1] and path[2].
    float x = static_cast<float>(sections) * t;
    // Compared before converting so a huge t cannot overflow the index.
    std::size_t i = x >= static_cast<float>(sections - 1) ? sections - 1 : static_cast<std::size_t>(std::floor(x));
    // For t above 1 the index stays on the last segment and u grows past 1, so the curve is
    // extrapolated beyond its final point.
    float u = x - static_cast<float>(i);

    // The segment runs from b to c, with a and d shaping the slopes: u = 0 gives b and u = 1 gives
    // c. As i is at most n - 2, the highest control asked for is n + 1.
    Vec3 a = control(i), b = control(i + 1), c = control(i + 2), d = control(i + 3);
    return ((-a + 3.0f * b - 3.0f * c + d) * (u * u * u) + (2.0f * a - 5.0f * b + 4.0f * c - d) * (u * u) +
            (-a + c) * u + 2.0f * b) *
           0.5f;
}

Vec2 UtilityMath::Vector2Normalize(Vec2 a)
{
    float len = a.Magnitude();
    // Very short vectors give zero instead of being divided by a length near zero, so callers can
    // get a result that is not of unit length.
    return len > 0.00001f ? a / len : Vec2::Zero();
}

// Positive when b lies counter-clockwise from a with y pointing up: (1, 0) and (0, 1) give 1.
// Parallel vectors give 0.
float UtilityMath::Vector2Cross(Vec2 a, Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}

Vec2 UtilityMath::Vector2Rotate(Vec2 a, float angle)
{
    // Takes degrees, and a positive angle turns x towards y: (1, 0) by 90 becomes (0, 1) apart
    // from rounding. Working in double leaves the rounding to float until the final result.
    double th = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
    double cs = std::cos(th), sn = std::sin(th);
    double x = a.x, y = a.y;
    return {static_cast<float>(x * cs - y * sn), static_cast<float>(x * sn + y * cs)};
}

Vec3 UtilityMath::Vector3RotateX(Vec3 a, float angle)
{
    return RotateAbout(a, angle, Vec3::Right());
}

Vec3 UtilityMath::Vector3RotateY(Vec3 a, float angle)
{
    return RotateAbout(a, angle, Vec3::Up());
}

Vec3 UtilityMath::Vector3RotateZ(Vec3 a, float angle)
{
    return RotateAbout(a, angle, Vec3::Forward());
}

Vec3 UtilityMath::Vector3RotateAxis(Vec3 a, float angle, Vec3 axis)
{
    return RotateAbout(a, angle, axis);
}

} // namespace td
