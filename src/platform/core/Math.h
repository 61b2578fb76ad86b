/*
 * Supplies the arithmetic for positions, rotations, colours and transforms as small value types
 * whose binary operators return new values. The scalar helpers come first because the blends and
 * angle functions clamp with them. Vector comparison and normalizing treat very short lengths as
 * zero, and Quat expects unit length wherever it rotates or inverts. Mat4 starts as identity and
 * applies its right factor first. The longer functions are defined in Math.cpp.
 */
#pragma once
// Value types of the engine: 32-bit float vectors, rotations and colours.
// World space is left-handed with +Y up and +Z forward; Euler angles are degrees, applied
// Z first, then X, then Y (so a yaw never tilts the roll axis of a level object).

#include <cmath>
#include <cstdint>
#include <string>

namespace td {

namespace Mathf {
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive float. Testing a non-negative value with < Epsilon is thus a test for
// zero, not a working tolerance.
inline constexpr float Epsilon = 1.401298e-45f;

// lo must not exceed hi. A NaN fails both tests and is returned as it came.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Also works for a falling range: InverseLerp(10, 0, 2.5) is -7.5 / -10 = 0.75. Equal ends give 0
// instead of a division by zero.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
// floor rounds down, so negatives wrap forward: Repeat(-1, 3) is -1 + 3 = 2, where fmod would give
// -1. Clamp catches rounding at the ends. length must be positive.
inline float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
inline float PingPong(float t, float length)
{
    // Wraps over a there-and-back trip, then folds the second half: with length 3, t = 4 stays 4
    // and gives 3 - 1 = 2.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
inline float MoveTowards(float current, float target, float maxDelta)
{
    // Lands exactly on the target instead of stepping past it, so callers can test for arrival. A
    // negative maxDelta fails this test and moves away from the target.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}
// Equality within a tolerance that scales with the operands.
inline bool Approximately(float a, float b)
{
    // 1000 and 1000.0005 match, since the tolerance there is 0.001. Near zero it shrinks too: 0
    // and 1e-10 differ. The Epsilon term makes two zeros equal, which a strict < against 0 would
    // not.
    return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}
} // namespace Mathf

struct Vec2 {
    float x = 0, y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vec2 Zero() { return {0, 0}; }
    static constexpr Vec2 One() { return {1, 1}; }

    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    Vec2& operator*=(float s) { return *this = *this * s; }
    // Engine-style equality: within 0.00001 in distance.
    bool operator==(Vec2 o) const { return (*this - o).SqrMagnitude() < 1e-5f * 1e-5f; }
    // Closeness does not chain: with x at 0, 0.000008 and 0.000016 the neighbours are equal and
    // the ends are not. So == does not suit keys or grouping.
    bool operator!=(Vec2 o) const { return !(*this == o); }

    float SqrMagnitude() const { return x * x + y * y; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    Vec2 Normalized() const
    {
        float m = Magnitude();
        return m > 1e-5f ? *this / m : Zero();
    }
    static float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vec2 a, Vec2 b) { return (a - b).Magnitude(); }
    static Vec2 Lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
    static Vec2 LerpUnclamped(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
    static Vec2 Scale(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
};
inline Vec2 operator*(float s, Vec2 v) { return v * s; }

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Implicit, so a Vec2 can stand where a Vec3 is taken. The conversion back is explicit because
    // it drops z.
    constexpr Vec3(Vec2 v) : x(v.x), y(v.y), z(0) {}

    static constexpr Vec3 Zero() { return {0, 0, 0}; }
    static constexpr Vec3 One() { return {1, 1, 1}; }
    static constexpr Vec3 Up() { return {0, 1, 0}; }
    static constexpr Vec3 Down() { return {0, -1, 0}; }
    static constexpr Vec3 Right() { return {1, 0, 0}; }
    static constexpr Vec3 Left() { return {-1, 0, 0}; }
    static constexpr Vec3 Forward() { return {0, 0, 1}; }
    static constexpr Vec3 Back() { return {0, 0, -1}; }

    explicit operator Vec2() const { return {x, y}; }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    Vec3& operator*=(float s) { return *this = *this * s; }
    Vec3& operator/=(float s) { return *this = *this / s; }
    // Engine-style equality: within 0.00001 in distance. Game code relies on it for
    // "has this moved" tests; use Exactly() for bitwise comparisons.
    bool operator==(Vec3 o) const { return (*this - o).SqrMagnitude() < 1e-5f * 1e-5f; }
    bool operator!=(Vec3 o) const { return !(*this == o); }
    bool Exactly(Vec3 o) const { return x == o.x && y == o.y && z == o.z; }

    float SqrMagnitude() const { return x * x + y * y + z * z; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // A length of 1e-5 or less gives exactly zero, not a unit vector. AngleAxis, LookRotation and
    // FromToRotation test for that zero to detect input without a direction.
    Vec3 Normalized() const
    {
        float m = Magnitude();
        return m > 1e-5f ? *this / m : Zero();
    }

    static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters: Right × Up is Forward, Up × Right is Back. Parallel or zero inputs give zero;
    // otherwise the length is |a||b| times the sine of the angle between them.
    static Vec3 Cross(Vec3 a, Vec3 b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vec3 a, Vec3 b) { return (a - b).Magnitude(); }
    static Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
    static Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
    static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static Vec3 Min(Vec3 a, Vec3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
    static Vec3 Max(Vec3 a, Vec3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }
    static Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta)
    {
        Vec3 d = target - current;
        float m = d.Magnitude();
        // The second test counts when maxDelta is negative: with m = 0 the division below would
        // give NaN.
        if (m <= maxDelta || m == 0.0f) return target;
        return current + d / m * maxDelta;
    }
    // onNormal need not be unit length, as s divides its square out: (3, 4, 0) on (2, 0, 0) gives
    // 2 × 6 / 4 = 3 along x.
    static Vec3 Project(Vec3 v, Vec3 onNormal)
    {
        float s = Dot(onNormal, onNormal);
        return s < Mathf::Epsilon ? Zero() : onNormal * (Dot(v, onNormal) / s);
    }
    static Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal) { return v - Project(v, planeNormal); }
    // Unsigned angle in degrees.
    static float Angle(Vec3 from, Vec3 to)
    {
        float d = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
        if (d < 1e-15f) return 0.0f;
        // Rounding can take the quotient just past 1, where acos returns NaN; hence the clamp.
        return std::acos(Mathf::Clamp(Dot(from, to) / d, -1.0f, 1.0f)) * Mathf::Rad2Deg;
    }
};
inline Vec3 operator*(float s, Vec3 v) { return v * s; }

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quat Identity() { return {0, 0, 0, 1}; }
    static Quat AngleAxis(float degrees, Vec3 axis);
    // Rotation by Euler angles in degrees: Z, then X, then Y.
    static Quat Euler(float xDeg, float yDeg, float zDeg);
    static Quat Euler(Vec3 deg) { return Euler(deg.x, deg.y, deg.z); }
    static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());
    static Quat FromToRotation(Vec3 from, Vec3 to);
    static Quat Slerp(Quat a, Quat b, float t);
    static Quat SlerpUnclamped(Quat a, Quat b, float t);
    static Quat Lerp(Quat a, Quat b, float t);
    // Negating the axis part undoes a rotation only for a unit quaternion; another length would
    // need a division by its square.
    static Quat Inverse(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
    static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Angle in degrees between two rotations.
    static float Angle(Quat a, Quat b);
    static Quat RotateTowards(Quat from, Quat to, float maxDegrees);

    // Euler angles in degrees, each in [0, 360).
    Vec3 EulerAngles() const;
    Quat Normalized() const;

    // Applies o first, then this, so a child's local rotation goes on the right. Swapping the
    // operands gives a different rotation in general.
    Quat operator*(Quat o) const
    {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vec3 operator*(Vec3 v) const
    {
        // v' = v + 2w(q×v) + 2q×(q×v)
        Vec3 q{x, y, z};
        // t is the 2(q×v) that both terms share, so two cross products replace two quaternion
        // products. This holds for unit length only.
        Vec3 t = Vec3::Cross(q, v) * 2.0f;
        return v + t * w + Vec3::Cross(q, t);
    }
    // Same rotation (q and -q are equal), within the engine's tolerance.
    bool operator==(Quat o) const { return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f; }
    // The tolerance on the dot hides turns of under about 0.16 degrees. Exactly can see smaller
    // ones, but it tells q and -q apart.
    bool operator!=(Quat o) const { return !(*this == o); }
    bool Exactly(Quat o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

struct Rgba {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Rgba() = default;
    constexpr Rgba(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Rgba White() { return {1, 1, 1, 1}; }
    static constexpr Rgba Black() { return {0, 0, 0, 1}; }
    static constexpr Rgba Clear() { return {0, 0, 0, 0}; }
    static constexpr Rgba Red() { return {1, 0, 0, 1}; }
    static Rgba Lerp(Rgba a, Rgba b, float t)
    {
        t = Mathf::Clamp01(t);
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }
    Rgba operator*(Rgba o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    // Alpha is scaled along with the colour, and nothing holds the result to 0..1.
    Rgba operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    bool operator==(const Rgba& o) const = default;
};

// Column-major 4×4 matrix, for transforms and cameras.
struct Mat4 {
    // Identity by default: Ortho sets only the terms that change, and Inverse returns it untouched
    // for a singular matrix.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 Identity() { return {}; }
    static Mat4 TRS(Vec3 t, Quat r, Vec3 s);
    static Mat4 Translate(Vec3 t) { return TRS(t, Quat::Identity(), Vec3::One()); }
    // Left-handed perspective looking down +Z, mapped to GL clip space (-1..1 depth).
    static Mat4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
    static Mat4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);

    // Columns lie one after another, so the translation's x, at row 0 and column 3, is m[12].
    float& At(int row, int col) { return m[col * 4 + row]; }
    float At(int row, int col) const { return m[col * 4 + row]; }
    Mat4 operator*(const Mat4& o) const;
    Vec3 MultiplyPoint(Vec3 p) const;  // with perspective divide
    // For matrices whose bottom row is 0, 0, 0, 1, such as TRS makes; that row is not read.
    Vec3 MultiplyPoint3x4(Vec3 p) const;
    // Leaves out the translation, since a direction has no place. Scale still applies, so the
    // length can change.
    Vec3 MultiplyVector(Vec3 v) const;
    Mat4 Inverse() const;
    Mat4 Transposed() const;
};

std::string ToString(Vec2 v);
std::string ToString(Vec3 v);
std::string ToString(Quat q);
std::string ToString(Rgba c);

} // namespace td
