#pragma once
// Easing curves, value wrapping, a Catmull-Rom path and small rotation helpers.
// Everything is pure and works in 32-bit floats unless a function says otherwise; angles are
// degrees. The curves do not clamp their input (except linear and spring), so values outside
// 0..1 extend the formula, which callers use for overshoot.

#include "platform/core/Math.h"

#include <cstdint>
#include <span>

namespace td {

class UtilityMath {
public:
    enum class EaseType : std::int32_t {
        easeInQuad = 0,
        easeOutQuad,
        easeInOutQuad,
        easeInCubic,
        easeOutCubic,
        easeInOutCubic,
        easeInQuart,
        easeOutQuart,
        easeInOutQuart,
        easeInQuint,
        easeOutQuint,
        easeInOutQuint,
        easeInSine,
        easeOutSine,
        easeInOutSine,
        easeInExpo,
        easeOutExpo,
        easeInOutExpo,
        easeInCirc,
        easeOutCirc,
        easeInOutCirc,
        linear,
        spring,
        easeInBounce,
        easeOutBounce,
        easeInOutBounce,
        easeInBack,
        easeOutBack,
        easeInOutBack,
        easeInElastic,
        easeOutElastic,
        easeInOutElastic,
        punch,
    };

    UtilityMath() = delete;

    // For punch, start is the amplitude and end is ignored; numbers outside the enumeration
    // fall back to linear so stale data still moves something sensibly.
    static float Ease(float start, float end, float value, EaseType easeType);

    static float easeInQuad(float start, float end, float value);
    static float easeOutQuad(float start, float end, float value);
    static float easeInOutQuad(float start, float end, float value);
    static float easeInCubic(float start, float end, float value);
    static float easeOutCubic(float start, float end, float value);
    static float easeInOutCubic(float start, float end, float value);
    static float easeInQuart(float start, float end, float value);
    static float easeOutQuart(float start, float end, float value);
    static float easeInOutQuart(float start, float end, float value);
    static float easeInQuint(float start, float end, float value);
    static float easeOutQuint(float start, float end, float value);
    static float easeInOutQuint(float start, float end, float value);
    static float easeInSine(float start, float end, float value);
    static float easeOutSine(float start, float end, float value);
    static float easeInOutSine(float start, float end, float value);
    static float easeInExpo(float start, float end, float value);
    static float easeOutExpo(float start, float end, float value);
    static float easeInOutExpo(float start, float end, float value);
    static float easeInCirc(float start, float end, float value);
    static float easeOutCirc(float start, float end, float value);
    static float easeInOutCirc(float start, float end, float value);
    static float linear(float start, float end, float value);
    static float spring(float start, float end, float value);
    static float easeInBounce(float start, float end, float value);
    static float easeOutBounce(float start, float end, float value);
    static float easeInOutBounce(float start, float end, float value);
    static float easeInBack(float start, float end, float value);
    static float easeOutBack(float start, float end, float value);
    static float easeInOutBack(float start, float end, float value);
    static float easeInElastic(float start, float end, float value);
    static float easeOutElastic(float start, float end, float value);
    static float easeInOutElastic(float start, float end, float value);
    static float punch(float amplitude, float value);

    // Angle in degrees, taking the shorter way round; the result is not wrapped into 0..360.
    static float clerp(float start, float end, float value);

    // Power curves with an integer exponent; the power is taken in double precision.
    static float EaseIn(float from, float to, float t, std::int32_t coeff = 2);
    static float EaseOut(float from, float to, float t, std::int32_t coeff = 2);
    static float EaseInOut(float from, float to, float t, std::int32_t coeff = 2);

    static float Lerp(float from, float to, float t);

    // Wraps val into [min, max). An empty or reversed range, or a NaN or infinite input,
    // gives min.
    static std::int32_t RepeatValue(std::int32_t val, std::int32_t min, std::int32_t max);
    static float RepeatValue(float val, float min, float max);

    static std::int32_t LengthValue(std::int32_t val1, std::int32_t val2);
    static float LengthValue(float val1, float val2);

    // t = 0 is the first point and t = 1 the last; t above 1 extends the last section and a
    // negative t counts as 0. A single point is returned as is, an empty path gives zero.
    // A path whose first and last points meet is treated as a loop.
    static Vec3 CRSplineInterp(std::span<const Vec3> path, float t);

    static Vec2 Vector2Normalize(Vec2 a);
    static float Vector2Cross(Vec2 a, Vec2 b);
    static Vec2 Vector2Rotate(Vec2 a, float angle);
    static Vec3 Vector3RotateX(Vec3 a, float angle);
    static Vec3 Vector3RotateY(Vec3 a, float angle);
    static Vec3 Vector3RotateZ(Vec3 a, float angle);
    // A zero axis leaves a unchanged.
    static Vec3 Vector3RotateAxis(Vec3 a, float angle, Vec3 axis);
};

} // namespace td
