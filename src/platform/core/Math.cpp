/*
 * Builds unit quaternions from angles, axes and directions, blends and measures them, and makes,
 * multiplies and inverts 4×4 matrices. TRS carries a rotation into a matrix by turning the three
 * scaled axes, while FromBasis goes the other way for LookRotation. Euler and EulerAngles are a
 * pair and must keep one axis order. A zero axis or a singular matrix gives identity instead of
 * NaN. No state is kept between calls.
 */
#include "platform/core/Math.h"

#include <cstdio>

namespace td {

Quat Quat::AngleAxis(float degrees, Vec3 axis)
{
    // An axis of length 1e-5 or less normalizes to zero and means no rotation. The quaternion
    // holds half the angle: 90 degrees about +Y gives (0, 0.7071, 0, 0.7071).
    Vec3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0.0f) return Identity();
    float half = degrees * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(float xDeg, float yDeg, float zDeg)
{
    Quat qx = AngleAxis(xDeg, Vec3::Right());
    Quat qy = AngleAxis(yDeg, Vec3::Up());
    Quat qz = AngleAxis(zDeg, Vec3::Forward());
    // The right factor acts first: Z, then X, then Y. EulerAngles relies on this order to reverse
    // it.
    return qy * qx * qz;
}

static float WrapDegrees(float d)
{
    d = std::fmod(d, 360.0f);
    if (d < 0.0f) d += 360.0f;
    // A tiny negative such as -1e-6 plus 360 rounds to exactly 360 in a float, which would fall
    // outside [0, 360).
    if (d >= 360.0f) d -= 360.0f;
    return d;
}

Vec3 Quat::EulerAngles() const
{
    Quat q = Normalized();
    // For Y·X·Z, r12 is -sin(x), r02 and r22 are cos(x) times sin(y) and cos(y), and r10 and r11
    // are cos(x) times sin(z) and cos(z). Each atan2 below cancels the shared cos(x).
    float r02 = 2.0f * (q.x * q.z + q.w * q.y);
    float r12 = 2.0f * (q.y * q.z - q.w * q.x);
    float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    float r10 = 2.0f * (q.x * q.y + q.w * q.z);
    float r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    float sx = Mathf::Clamp(-r12, -1.0f, 1.0f);
    float ex = std::asin(sx);
    float ey, ez;
    if (std::fabs(sx) < 0.99999f) {
        ey = std::atan2(r02, r22);
        ez = std::atan2(r10, r11);
    } else {
        // Looking straight up or down: roll and yaw share an axis, put it all in yaw.
        ez = 0.0f;
        // With z set to 0, r00 is cos(y) and -r20 is sin(y). Euler(90, 30, 10) comes back as about
        // (90, 20, 0), the same rotation in other numbers.
        ey = std::atan2(-r20, r00);
    }
    return {WrapDegrees(ex * Mathf::Rad2Deg), WrapDegrees(ey * Mathf::Rad2Deg), WrapDegrees(ez * Mathf::Rad2Deg)};
}

Quat Quat::Normalized() const
{
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-12f) return Identity();
    return {x / m, y / m, z / m, w / m};
}

static Quat FromBasis(Vec3 xa, Vec3 ya, Vec3 za)
{
    // Rotation whose matrix has the columns xa, ya, za.
    float m00 = xa.x, m01 = ya.x, m02 = za.x;
    float m10 = xa.y, m11 = ya.y, m12 = za.y;
    float m20 = xa.z, m21 = ya.z, m22 = za.z;
    // The axes must be perpendicular unit vectors. In each branch s is four times the component it
    // solves for, and the branch picks a large one: a half turn has w = 0, so dividing by 4w would
    // fail.
    float tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0.0f) {
        float s = std::sqrt(tr + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up)
{
    Vec3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) return Identity();
    // Up × forward is right: +Y × +Z = +X. Up only steers the roll; u is rebuilt below so that a
    // tilted up still gives perpendicular axes.
    Vec3 r = Vec3::Cross(up, f);
    if (r.SqrMagnitude() < 1e-12f) {
        // Up and forward are parallel: any perpendicular right will do.
        r = Vec3::Cross(std::fabs(f.y) < 0.9f ? Vec3::Up() : Vec3::Right(), f);
    }
    r = r.Normalized();
    Vec3 u = Vec3::Cross(f, r);
    return FromBasis(r, u, f);
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to)
{
    Vec3 a = from.Normalized(), b = to.Normalized();
    if (a.SqrMagnitude() == 0.0f || b.SqrMagnitude() == 0.0f) return Identity();
    float d = Vec3::Dot(a, b);
    if (d > 1.0f - 1e-7f) return Identity();
    // Opposite directions leave the cross product near zero, so it names no axis. Right × a serves
    // for the half turn unless a lies along X.
    if (d < -1.0f + 1e-7f) {
        Vec3 axis = Vec3::Cross(Vec3::Right(), a);
        if (axis.SqrMagnitude() < 1e-8f) axis = Vec3::Cross(Vec3::Up(), a);
        return AngleAxis(180.0f, axis);
    }
    Vec3 c = Vec3::Cross(a, b);
    // The parts are axis·sin and 1 + cos, which normalize to the half-angle form. From +X to +Y,
    // (0, 0, 1, 1) becomes (0, 0, 0.7071, 0.7071), 90 degrees about Z.
    return Quat{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quat Quat::SlerpUnclamped(Quat a, Quat b, float t)
{
    float d = Dot(a, b);
    // q and -q are the same rotation, so flipping b when the dot is negative takes the shorter way
    // round.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near 1 the sine below approaches zero and the division loses precision. For turns under
    // about 3.6 degrees a normalized straight blend is used.
    if (d > 0.9995f) {
        return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
            .Normalized();
    }
    float th = std::acos(Mathf::Clamp(d, -1.0f, 1.0f));
    float s = std::sin(th);
    float wa = std::sin((1.0f - t) * th) / s, wb = std::sin(t * th) / s;
    return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

Quat Quat::Slerp(Quat a, Quat b, float t) { return SlerpUnclamped(a, b, Mathf::Clamp01(t)); }

Quat Quat::Lerp(Quat a, Quat b, float t)
{
    t = Mathf::Clamp01(t);
    if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .Normalized();
}

float Quat::Angle(Quat a, Quat b)
{
    // fabs treats q and -q as one rotation, and fmin keeps rounding from taking acos out of its
    // range. Turns under about 0.16 degrees count as 0.
    float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
}

Quat Quat::RotateTowards(Quat from, Quat to, float maxDegrees)
{
    float angle = Angle(from, to);
    // Avoids a division by zero. Otherwise t is the allowed share of the way: 90 degrees apart
    // with a limit of 30 gives 1/3.
    if (angle == 0.0f) return to;
    return SlerpUnclamped(from, to, std::fmin(1.0f, maxDegrees / angle));
}

Mat4 Mat4::TRS(Vec3 t, Quat r, Vec3 s)
{
    Vec3 xa = r * Vec3{s.x, 0, 0};
    Vec3 ya = r * Vec3{0, s.y, 0};
    Vec3 za = r * Vec3{0, 0, s.z};
    Mat4 o;
    o.m[0] = xa.x; o.m[1] = xa.y; o.m[2] = xa.z; o.m[3] = 0;
    o.m[4] = ya.x; o.m[5] = ya.y; o.m[6] = ya.z; o.m[7] = 0;
    o.m[8] = za.x; o.m[9] = za.y; o.m[10] = za.z; o.m[11] = 0;
    o.m[12] = t.x; o.m[13] = t.y; o.m[14] = t.z; o.m[15] = 1;
    return o;
}

Mat4 Mat4::Perspective(float fovYDeg, float aspect, float zNear, float zFar)
{
    float f = 1.0f / std::tan(fovYDeg * Mathf::Deg2Rad * 0.5f);
    Mat4 o;
    // A new Mat4 is identity, and the 1 at (3, 3) has to go: w must be the view depth alone.
    for (float& v : o.m) v = 0.0f;
    o.At(0, 0) = f / aspect;
    o.At(1, 1) = f;
    // Maps zNear to -1 and zFar to 1, so the two must differ. With 1 and 3 the terms are 2 and -3:
    // depth 1 gives (2 - 3) / 1 = -1, depth 3 gives (6 - 3) / 3 = 1.
    o.At(2, 2) = (zFar + zNear) / (zFar - zNear);
    o.At(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    o.At(3, 2) = 1.0f;
    return o;
}

Mat4 Mat4::Ortho(float l, float r, float b, float t, float n, float f)
{
    Mat4 o;
    o.At(0, 0) = 2.0f / (r - l);
    o.At(1, 1) = 2.0f / (t - b);
    o.At(2, 2) = 2.0f / (f - n);
    o.At(0, 3) = -(r + l) / (r - l);
    o.At(1, 3) = -(t + b) / (t - b);
    o.At(2, 3) = -(f + n) / (f - n);
    return o;
}

Mat4 Mat4::operator*(const Mat4& o) const
{
    Mat4 r;
    // Applied to a point, the right matrix acts first, so a parent's matrix goes on the left of a
    // child's.
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += At(rr, k) * o.At(k, c);
            r.At(rr, c) = s;
        }
    return r;
}

Vec3 Mat4::MultiplyPoint(Vec3 p) const
{
    float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
    return {x, y, z};
}

Vec3 Mat4::MultiplyPoint3x4(Vec3 p) const
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3 Mat4::MultiplyVector(Vec3 v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Mat4 Mat4::Transposed() const
{
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr) r.At(rr, c) = At(c, rr);
    return r;
}

Mat4 Mat4::Inverse() const
{
    const float* a = m;
    float inv[16];
    // Each entry is a signed 3×3 determinant of the input, already in its transposed place, so
    // only the division by the full determinant remains.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 r;
    // A matrix that flattens space, such as one with a zero scale, has no inverse; r is still
    // identity at this point.
    if (det == 0.0f) return r;
    float id = 1.0f / det;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * id;
    return r;
}

std::string ToString(Vec2 v)
{
    char b[64];
    std::snprintf(b, sizeof b, "(%.2f, %.2f)", v.x, v.y);
    return b;
}
std::string ToString(Vec3 v)
{
    char b[96];
    std::snprintf(b, sizeof b, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return b;
}
std::string ToString(Quat q)
{
    char b[128];
    std::snprintf(b, sizeof b, "(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w);
    return b;
}
std::string ToString(Rgba c)
{
    char b[128];
    std::snprintf(b, sizeof b, "RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
    return b;
}

} // namespace td
