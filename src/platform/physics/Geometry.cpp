// Shape geometry: exact ray tests and closest points for the collider kinds, and the Bullet shapes
// built from the same numbers.

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <LinearMath/btConvexHullComputer.h>

#include "platform/physics/HullComputer.h"
#include "platform/physics/PhysicsInternal.h"

namespace td::physics_detail {

namespace {

// Marks "nothing found yet" in the searches below: each starts its best value here, so the first
// real candidate beats it.
constexpr float INF = std::numeric_limits<float>::infinity();
// Bullet keeps a skin around convex shapes; hulls are shrunk by it so the skin ends at the mesh.
constexpr float HULL_MARGIN = 0.01f;
// An upper limit: MakeBoxGeom takes the smaller of this and a fifth of the thinnest half extent. A
// box whose thinnest half extent is 0.1 gets a margin of 0.02.
constexpr float BOX_MARGIN = 0.04f;
// Longest ray handed to Bullet's triangle tree (an infinite ray has no end point).
constexpr float MAX_TREE_RAY = 1.0e5f;

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 arrays are handed to Bullet as float triples");
static_assert(sizeof(btScalar) == sizeof(float), "the engine builds against single-precision Bullet");

// Solves t*t + 2*b*t + cc = 0 for the nearer root. There is no division by d's squared length, so
// d must be unit length. With o = (0,0,-5), d = (0,0,1), c at the origin and r = 1: b = -5, cc =
// 24, disc = 1 and t = 4. t is written only on a hit.
bool RaySphere(Vec3 o, Vec3 d, Vec3 c, float r, float& t)
{
    Vec3 m = o - c;
    float b = Vec3::Dot(m, d);
    float cc = Vec3::Dot(m, m) - r * r;
    if (cc <= 0.0f) return false;  // starts inside
    if (b > 0.0f) return false;    // outside and pointing away
    float disc = b * b - cc;
    if (disc < 0.0f) return false;
    t = -b - std::sqrt(disc);
    // Here b <= 0 and cc > 0, so the root is below -b and t cannot truly be negative; the clamp
    // only catches rounding.
    if (t < 0.0f) t = 0.0f;
    return true;
}

// Projects p onto the line through a and b, then clamps to the ends.
Vec3 ClosestOnSegment(Vec3 p, Vec3 a, Vec3 b)
{
    Vec3 ab = b - a;
    float len2 = Vec3::Dot(ab, ab);
    // A segment of no length would divide by zero below. A capsule whose cap centres coincide
    // comes through here and behaves as a sphere.
    if (len2 <= 0.0f) return a;
    float t = Mathf::Clamp01(Vec3::Dot(p - a, ab) / len2);
    return a + ab * t;
}

// Closest point of triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
Vec3 ClosestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c)
{
    Vec3 ab = b - a, ac = c - a, ap = p - a;
    // The tests go through the corner regions, the edge regions and last the interior, each
    // relying on the earlier ones having failed. With a = (0,0,0), b = (1,0,0), c = (0,1,0) and p
    // = (0.25,0.25,1), no early return is taken; vc = 0.25, vb = 0.25 and va = 0.5, giving
    // (0.25,0.25,0).
    float d1 = Vec3::Dot(ab, ap), d2 = Vec3::Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    Vec3 bp = p - b;
    float d3 = Vec3::Dot(ab, bp), d4 = Vec3::Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    Vec3 cp = p - c;
    float d5 = Vec3::Dot(ab, cp), d6 = Vec3::Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Tells whether x, a point already on the face's plane, lies within the face's loop. x must be on
// the inner side of every edge, which works only because HullFromComputer winds loops
// counter-clockwise about the outward normal.
bool InFace(const ConvexHull& h, const ConvexHull::Face& f, Vec3 x)
{
    const std::span<const int> loop = h.Loop(f);
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i) {
        Vec3 a = h.vertices[static_cast<size_t>(loop[i])];
        Vec3 b = h.vertices[static_cast<size_t>(loop[(i + 1) % n])];
        Vec3 e = b - a;
        // The cross product grows with the edge's length, so the slack grows too. For an edge of
        // length 2 it is 5e-6, which lets x lie about 2.5e-6 outside. Neighbouring faces thus
        // overlap slightly and a ray through their shared edge does not slip between them.
        float tol = 1e-6f * (1.0f + e.SqrMagnitude());
        if (Vec3::Dot(Vec3::Cross(e, x - a), f.normal) < -tol) return false;
    }
    return true;
}

// Turns a hull computer's linked edges into flat vertex loops with outward planes, then derives
// volume and centroid from them. It is a template because both hull computers offer the same
// vertices, edges and faces.
template <class Computer>
void HullFromComputer(const Computer& conv, ConvexHull& out)
{
    out.vertices.clear();
    out.faces.clear();
    out.loopIndices.clear();
    out.vertices.reserve(static_cast<size_t>(conv.vertices.size()));
    out.faces.reserve(static_cast<size_t>(conv.faces.size()));
    // Every edge runs along one face: the loops together have at most one index an edge.
    out.loopIndices.reserve(static_cast<size_t>(conv.edges.size()));
    for (int i = 0; i < conv.vertices.size(); ++i) out.vertices.push_back(FromBt(conv.vertices[i]));
    // The mean of a convex hull's corners lies within it. It therefore tells which way is outward
    // for each face, and serves as the common tip of the tetrahedra summed below.
    Vec3 mid;
    for (Vec3 v : out.vertices) mid += v;
    if (!out.vertices.empty()) mid /= static_cast<float>(out.vertices.size());

    // Each loop is walked into a kept list first and joins the hull's indices once it is a face.
    thread_local std::vector<int> loop;
    for (int f = 0; f < conv.faces.size(); ++f) {
        ConvexHull::Face face;
        const typename Computer::Edge* first = &conv.edges[conv.faces[f]];
        const typename Computer::Edge* e = first;
        loop.clear();
        // The ring normally ends on returning to its first edge; the cap stops a ring that never
        // closes from looping forever.
        do {
            loop.push_back(e->getSourceVertex());
            e = e->getNextEdgeOfFace();
        } while (e != first && loop.size() < 4096);
        if (loop.size() < 3) continue;
        // Newell's normal follows the loop's turning; orient loop and normal outward together.
        Vec3 n;
        // Every corner adds to the sum, so a few nearly collinear corners do not spoil the
        // direction. The sum's length is twice the face's area: the unit square (0,0), (1,0),
        // (1,1), (0,1) gives n.z = 2. A length near zero means a face without area, which is
        // dropped before the division.
        for (size_t i = 0; i < loop.size(); ++i) {
            Vec3 a = out.vertices[static_cast<size_t>(loop[i])];
            Vec3 b = out.vertices[static_cast<size_t>(loop[(i + 1) % loop.size()])];
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        float len = n.Magnitude();
        if (len <= 1e-20f) continue;
        n = n / len;
        Vec3 v0 = out.vertices[static_cast<size_t>(loop[0])];
        if (Vec3::Dot(n, v0 - mid) < 0.0f) {
            n = -n;
            std::reverse(loop.begin(), loop.end());
        }
        face.first = static_cast<uint32_t>(out.loopIndices.size());
        face.count = static_cast<uint32_t>(loop.size());
        out.loopIndices.insert(out.loopIndices.end(), loop.begin(), loop.end());
        face.normal = n;
        // The face's plane is Dot(normal, x) = offset; Inside, Raycast and ClosestPoint read
        // signed distances from it.
        face.offset = Vec3::Dot(n, v0);
        out.faces.push_back(std::move(face));
    }

    // Each face is fanned into triangles from its first corner, and each triangle forms a
    // tetrahedron with mid. A tetrahedron's centroid is the mean of its four corners, weighted
    // here by its volume. A unit cube gives 12 tetrahedra of 1/12 each, so 1 in all. A flat hull
    // has next to no volume to divide by and falls back to mid.
    double vol = 0.0;
    Vec3 acc;
    for (const auto& face : out.faces) {
        const std::span<const int> faceLoop = out.Loop(face);
        Vec3 a = out.vertices[static_cast<size_t>(faceLoop[0])];
        for (size_t i = 1; i + 1 < faceLoop.size(); ++i) {
            Vec3 b = out.vertices[static_cast<size_t>(faceLoop[i])];
            Vec3 c = out.vertices[static_cast<size_t>(faceLoop[i + 1])];
            float v = std::fabs(Vec3::Dot(a - mid, Vec3::Cross(b - mid, c - mid))) / 6.0f;
            vol += v;
            acc += (mid + a + b + c) * (v * 0.25f);
        }
    }
    out.volume = static_cast<float>(vol);
    out.centroid = vol > 1e-12 ? acc / static_cast<float>(vol) : mid;
}

// With no points the bounds shrink to the shape's centre, so they are always set.
template <class Points>
void SetBounds(ShapeGeom& g, const Points& pts)
{
    if (pts.empty()) {
        g.boundsMin = g.boundsMax = g.center;
        return;
    }
    g.boundsMin = g.boundsMax = pts[0];
    for (Vec3 p : pts) {
        g.boundsMin = Vec3::Min(g.boundsMin, p);
        g.boundsMax = Vec3::Max(g.boundsMax, p);
    }
}

// Keeps the nearest front-facing hit. Triangles seen from behind are filtered out, so the winding
// of the indices decides which side a ray can hit.
struct TreeRayCallback : btTriangleRaycastCallback {
    TreeRayCallback(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to, kF_FilterBackfaces)
    {
    }
    btScalar reportHit(const btVector3& normal, btScalar fraction, int, int) override
    {
        if (fraction < best) {
            best = fraction;
            hitNormal = normal;
        }
        // Bullet takes the returned value as the new limit, so later triangles count only if they
        // are nearer.
        return fraction;
    }
    float best = INF;
    btVector3 hitNormal{0, 0, 0};
};

// Keeps the point nearest to p over the triangles it is shown. p must be set before the walk
// starts.
struct TreeTriangleCollector : btTriangleCallback {
    void processTriangle(btVector3* tri, int, int) override
    {
        Vec3 c = ClosestOnTriangle(p, FromBt(tri[0]), FromBt(tri[1]), FromBt(tri[2]));
        float d = (c - p).SqrMagnitude();
        if (d < bestDist) {
            bestDist = d;
            best = c;
        }
    }
    Vec3 p;
    Vec3 best;
    float bestDist = INF;
};

} // namespace

// ---- Convex hull --------------------------------------------------------------------------------

bool ConvexHull::Inside(Vec3 p) const
{
    // A hull that is not solid contains no point, so queries on it go on to test its faces.
    if (!Solid()) return false;
    // Inside means behind every face plane; points up to 1e-6 in front of one still count as
    // inside.
    for (const auto& f : faces)
        if (Vec3::Dot(f.normal, p) - f.offset > 1e-6f) return false;
    return true;
}

// Tries the plane of each face the ray enters through and keeps the nearest crossing that falls
// within its face. d must be unit length for t to be a distance comparable with maxDist. For the
// plane x = 1 with normal (1,0,0), a ray from (3,0,0) along (-1,0,0) has dn = -1 and ft = (1 - 3)
// / -1 = 2.
bool ConvexHull::Raycast(Vec3 o, Vec3 d, float maxDist, float& t, Vec3& n) const
{
    if (Inside(o)) return false;
    float best = INF;
    for (const auto& f : faces) {
        float dn = Vec3::Dot(f.normal, d);
        // This also keeps a ray parallel to the face from dividing by nearly zero.
        if (dn >= -1e-12f) continue;  // only faces the ray enters through
        float ft = (f.offset - Vec3::Dot(f.normal, o)) / dn;
        if (ft < 0.0f || ft > maxDist || ft >= best) continue;
        if (!InFace(*this, f, o + d * ft)) continue;
        best = ft;
        n = f.normal;
    }
    if (best == INF) return false;
    t = best;
    return true;
}

// The nearest surface point lies within a face or on an edge. Each face offers its projection of p
// if that falls inside the loop, else the nearest point of its edges, and the closest offer wins.
// A hull without faces gives p back.
Vec3 ConvexHull::ClosestPoint(Vec3 p) const
{
    if (Inside(p)) return p;
    Vec3 best = p;
    float bestDist = INF;
    for (const auto& f : faces) {
        float dp = Vec3::Dot(f.normal, p) - f.offset;
        Vec3 proj = p - f.normal * dp;
        if (InFace(*this, f, proj)) {
            if (dp * dp < bestDist) {
                bestDist = dp * dp;
                best = proj;
            }
            // No edge point of this face can be nearer than the projection, so its edges are
            // skipped.
            continue;
        }
        const std::span<const int> loop = Loop(f);
        for (size_t i = 0; i < loop.size(); ++i) {
            Vec3 a = vertices[static_cast<size_t>(loop[i])];
            Vec3 b = vertices[static_cast<size_t>(loop[(i + 1) % loop.size()])];
            Vec3 c = ClosestOnSegment(p, a, b);
            float dd = (c - p).SqrMagnitude();
            if (dd < bestDist) {
                bestDist = dd;
                best = c;
            }
        }
    }
    return best;
}

// ---- Shape queries ------------------------------------------------------------------------------

bool ShapeGeom::Raycast(Vec3 o, Vec3 d, float maxDist, float& t, Vec3& n) const
{
    switch (kind) {
    case Kind::None:
        return false;
    case Kind::Box: {
        Vec3 lo = o - center;
        Vec3 h = halfExtents;
        // An origin exactly on the surface counts as inside as well.
        if (std::fabs(lo.x) <= h.x && std::fabs(lo.y) <= h.y && std::fabs(lo.z) <= h.z) return false;
        float tmin = -INF, tmax = INF;
        int axis = -1;
        float sign = 0.0f;
        // Each axis gives the interval of t in which the ray is between two opposite faces; the
        // box is hit where the three intervals overlap. With half extents 1, lo = (-5,0,0) and d =
        // (1,0,0), X gives 4 to 6, so t = 4 and the normal is (-1,0,0), against the ray.
        for (int i = 0; i < 3; ++i) {
            // A ray parallel to these two faces sets no limit on t: it either stays between them
            // or misses the box.
            if (std::fabs(d[i]) < 1e-12f) {
                if (lo[i] < -h[i] || lo[i] > h[i]) return false;
                continue;
            }
            float inv = 1.0f / d[i];
            float t1 = (-h[i] - lo[i]) * inv, t2 = (h[i] - lo[i]) * inv;
            if (t1 > t2) std::swap(t1, t2);
            if (t1 > tmin) {
                tmin = t1;
                axis = i;
                sign = d[i] > 0.0f ? -1.0f : 1.0f;
            }
            tmax = std::fmin(tmax, t2);
            if (tmin > tmax) return false;
        }
        // No axis is set when the direction is zero, and a negative tmin means the box lies behind
        // the origin.
        if (axis < 0 || tmin < 0.0f || tmin > maxDist) return false;
        t = tmin;
        n = Vec3::Zero();
        n[axis] = sign;
        return true;
    }
    case Kind::Sphere: {
        float st;
        if (!RaySphere(o, d, center, radius, st) || st > maxDist) return false;
        t = st;
        n = (o + d * st - center).Normalized();
        return true;
    }
    case Kind::Capsule: {
        Vec3 e;
        e[axis] = 1.0f;
        Vec3 a = center - e * halfSegment, b = center + e * halfSegment;
        Vec3 lo = o - center;
        // The inside test covers the whole capsule, caps included, before side and caps are tried
        // separately.
        if ((o - ClosestOnSegment(o, a, b)).SqrMagnitude() <= radius * radius) return false;
        float best = INF;
        Vec3 bestN;
        // The side: an infinite cylinder about the axis, kept between the cap centres.
        Vec3 op = lo, dp = d;
        op[axis] = 0.0f;
        dp[axis] = 0.0f;
        // Only the part of d across the axis counts here, and that is not unit length, so the
        // quadratic keeps its leading term qa. A ray along the axis has qa near zero and can only
        // meet the caps.
        float qa = Vec3::Dot(dp, dp), qb = Vec3::Dot(op, dp), qc = Vec3::Dot(op, op) - radius * radius;
        if (qa > 1e-12f) {
            float disc = qb * qb - qa * qc;
            if (disc >= 0.0f) {
                float ct = (-qb - std::sqrt(disc)) / qa;
                if (ct >= 0.0f) {
                    float y = lo[axis] + d[axis] * ct;
                    if (std::fabs(y) <= halfSegment) {
                        best = ct;
                        bestN = (op + dp * ct).Normalized();
                    }
                }
            }
        }
        // The caps are tested as whole spheres. Their inner halves lie within the capsule, so a
        // ray reaching one has already crossed the side at a smaller t, and the nearest hit
        // remains right.
        for (Vec3 cap : {a, b}) {
            float st;
            if (RaySphere(o, d, cap, radius, st) && st < best) {
                best = st;
                bestN = (o + d * st - cap).Normalized();
            }
        }
        if (best > maxDist) return false;
        t = best;
        n = bestN;
        return true;
    }
    case Kind::Hull:
        return hull->Raycast(o, d, maxDist, t, n);
    case Kind::Mesh: {
        auto* tree = static_cast<btBvhTriangleMeshShape*>(shape.get());
        // Hits come back as fractions of the shortened ray, so they are multiplied by this same
        // length to become distances. With an infinite maxDist, len is 100000 and a fraction of
        // 0.25 gives t = 25000. Triangles farther than that are not found.
        float len = std::fmin(maxDist, MAX_TREE_RAY);
        btVector3 from = ToBt(o), to = ToBt(o + d * len);
        TreeRayCallback cb(from, to);
        tree->performRaycast(&cb, from, to);
        if (cb.best == INF) return false;
        t = cb.best * len;
        n = FromBt(cb.hitNormal).Normalized();
        return true;
    }
    }
    return false;
}

// Works in the space of center and the bounds. The volumes return p itself when it lies inside; a
// triangle mesh has no inside and answers with a surface point.
Vec3 ShapeGeom::ClosestPoint(Vec3 p) const
{
    switch (kind) {
    case Kind::None:
        return p;
    case Kind::Box: {
        Vec3 lo = p - center;
        return center + Vec3{Mathf::Clamp(lo.x, -halfExtents.x, halfExtents.x),
                             Mathf::Clamp(lo.y, -halfExtents.y, halfExtents.y),
                             Mathf::Clamp(lo.z, -halfExtents.z, halfExtents.z)};
    }
    case Kind::Sphere: {
        Vec3 v = p - center;
        float m = v.Magnitude();
        if (m <= radius) return p;
        // m exceeds the radius here, so it is not zero. For radius 1 and p 4 units from the
        // centre, the offset is scaled by 0.25 and ends on the surface.
        return center + v * (radius / m);
    }
    case Kind::Capsule: {
        Vec3 e;
        e[axis] = 1.0f;
        // From the nearest point of the axis segment onward, the capsule is handled as a sphere
        // about that point.
        Vec3 q = ClosestOnSegment(p, center - e * halfSegment, center + e * halfSegment);
        Vec3 v = p - q;
        float m = v.Magnitude();
        if (m <= radius) return p;
        return q + v * (radius / m);
    }
    case Kind::Hull:
        return hull->ClosestPoint(p);
    case Kind::Mesh: {
        TreeTriangleCollector cb;
        cb.p = p;
        cb.best = p;
        // Non-convex meshes are few and answer this rarely: every triangle is tried.
        btVector3 lo = ToBt(boundsMin), hi = ToBt(boundsMax);
        auto* tree = static_cast<btBvhTriangleMeshShape*>(shape.get());
        // The box is one unit larger on every side, which leaves room for rounding of triangles
        // lying right on the bounds.
        tree->processAllTriangles(&cb, lo - btVector3(1, 1, 1), hi + btVector3(1, 1, 1));
        return cb.best;
    }
    }
    return p;
}

namespace {
bool g_libraryHulls = false;
} // namespace

// Affects only hulls built from now on; MakeMeshGeom reads the flag at each convex build.
void UseLibraryHullComputer(bool on) { g_libraryHulls = on; }

// ---- Builders -----------------------------------------------------------------------------------

std::shared_ptr<ShapeGeom> MakeBoxGeom(Vec3 center, Vec3 halfExtents)
{
    auto g = std::make_shared<ShapeGeom>();
    g->kind = ShapeGeom::Kind::Box;
    g->center = center;
    g->halfExtents = halfExtents;
    g->boundsMin = center - halfExtents;
    g->boundsMax = center + halfExtents;
    g->volume = 8.0f * halfExtents.x * halfExtents.y * halfExtents.z;
    g->centroid = center;
    auto box = std::make_unique<btBoxShape>(ToBt(halfExtents));
    float minHalf = std::fmin(halfExtents.x, std::fmin(halfExtents.y, halfExtents.z));
    // Bullet counts a box's margin within its half extents, so this does not change the outer
    // size. Scaling it down for thin boxes keeps the margin from using up the whole thickness.
    box->setMargin(std::fmin(BOX_MARGIN, 0.2f * minHalf));
    g->shape = std::move(box);
    // Bullet's primitive shapes are centred on their own origin, so the offset goes into the local
    // transform. Hulls and meshes have it added to their points instead.
    g->shapeLocal = btTransform(btQuaternion::getIdentity(), ToBt(center));
    return g;
}

std::shared_ptr<ShapeGeom> MakeSphereGeom(Vec3 center, float radius)
{
    auto g = std::make_shared<ShapeGeom>();
    g->kind = ShapeGeom::Kind::Sphere;
    g->center = center;
    g->radius = radius;
    g->boundsMin = center - Vec3::One() * radius;
    g->boundsMax = center + Vec3::One() * radius;
    g->volume = 4.0f / 3.0f * Mathf::PI * radius * radius * radius;
    g->centroid = center;
    g->shape = std::make_unique<btSphereShape>(radius);
    g->shapeLocal = btTransform(btQuaternion::getIdentity(), ToBt(center));
    return g;
}

// halfSegment is half the distance between the cap centres, not half the full height. A capsule of
// radius 0.5 and end-to-end height 2 has halfSegment 0.5.
std::shared_ptr<ShapeGeom> MakeCapsuleGeom(Vec3 center, float radius, float halfSegment, int axis)
{
    auto g = std::make_shared<ShapeGeom>();
    g->kind = ShapeGeom::Kind::Capsule;
    g->center = center;
    g->radius = radius;
    g->halfSegment = halfSegment;
    g->axis = axis;
    Vec3 ext = Vec3::One() * radius;
    ext[axis] += halfSegment;
    g->boundsMin = center - ext;
    g->boundsMax = center + ext;
    // A cylinder plus two half spheres. Radius 0.5 and halfSegment 0.5 give about 0.785 + 0.524 =
    // 1.309.
    g->volume = Mathf::PI * radius * radius * (2.0f * halfSegment) + 4.0f / 3.0f * Mathf::PI * radius * radius * radius;
    g->centroid = center;
    // Bullet also measures capsule height between the cap centres, so the radius is not added. Any
    // axis other than 0 or 2 gets the Y capsule.
    float h = 2.0f * halfSegment;
    if (axis == 0)
        g->shape = std::make_unique<btCapsuleShapeX>(radius, h);
    else if (axis == 2)
        g->shape = std::make_unique<btCapsuleShapeZ>(radius, h);
    else
        g->shape = std::make_unique<btCapsuleShape>(radius, h);
    g->shapeLocal = btTransform(btQuaternion::getIdentity(), ToBt(center));
    return g;
}

namespace {

// The exact hull answers queries; Bullet gets it shrunk by its skin.
template <class Computer>
void BuildConvex(ShapeGeom& out, const std::vector<Vec3>& pts)
{
    // Kept: their arrays keep their room from one shape to the next (each compute starts over).
    thread_local Computer conv, shrunk;
    // pts must not be empty, as its first element is addressed below; MakeMeshGeom returns early
    // for a mesh without positions.
    const int count = static_cast<int>(pts.size());
    // The amount the hull was really shrunk. The 0.25 limits it to a quarter of the distance from
    // the centre to the nearest face: at a distance of 0.02 the hull shrinks by 0.005 instead of
    // 0.01.
    float s = 0.0f;
    if constexpr (std::is_same_v<Computer, HullComputer>) {
        // Ours shrinks the hull it has just computed, which gives what a second computation
        // would, in about a third less time.
        s = conv.computeWithShrunk(&pts[0].x, static_cast<int>(sizeof(Vec3)), count, HULL_MARGIN, 0.25f, shrunk);
    } else {
        conv.compute(&pts[0].x, static_cast<int>(sizeof(Vec3)), count, 0.0f, 0.0f);
    }
    auto hull = std::allocate_shared<ConvexHull>(pool::PoolAllocator<ConvexHull>());
    HullFromComputer(conv, *hull);
    // out is left as it came, without a Bullet shape, so callers must allow for a null shape.
    if (hull->faces.empty()) return;  // a point or a line has no surface to touch

    if constexpr (!std::is_same_v<Computer, HullComputer>)
        s = shrunk.compute(&pts[0].x, static_cast<int>(sizeof(Vec3)), count, HULL_MARGIN, 0.25f);
    std::unique_ptr<btConvexHullShape> shape;
    if (s > 0.0f && shrunk.vertices.size() >= 4) {
        // Bullet copies the points, so the kept computers may be overwritten by the next build.
        shape = std::make_unique<btConvexHullShape>(&shrunk.vertices[0].x(), shrunk.vertices.size(), sizeof(btVector3));
        // The skin must equal the actual shrink, not HULL_MARGIN, or small hulls would stick out
        // past their mesh.
        shape->setMargin(s);
    } else {
        // Flat hulls cannot shrink; a thin skin keeps the contact tests stable.
        shape = std::make_unique<btConvexHullShape>(&conv.vertices[0].x(), conv.vertices.size(), sizeof(btVector3));
        shape->setMargin(0.001f);
    }
    out.kind = ShapeGeom::Kind::Hull;
    out.volume = hull->volume;
    out.centroid = hull->centroid;
    SetBounds(out, hull->vertices);
    // Moved last, because the volume, centroid and bounds above are read from it.
    out.hull = std::move(hull);
    out.shape = std::move(shape);
}

} // namespace

// Builds a hull or a triangle tree from the mesh. Positions are scaled first and center is added
// afterwards, so center must already be in scaled units. A missing or empty mesh, or one without
// usable triangles, gives a geometry with no Bullet shape.
std::shared_ptr<ShapeGeom> MakeMeshGeom(const std::shared_ptr<const MeshData>& mesh, Vec3 center, Vec3 scale, bool convex)
{
    // Shapes of cut pieces come and go with the pieces: their memory comes from the object pool.
    auto g = std::allocate_shared<ShapeGeom>(pool::PoolAllocator<ShapeGeom>());
    g->sourceMesh = mesh;
    g->center = center;
    if (!mesh || mesh->positions.empty()) return g;

    if (convex) {
        // The points are only read while hulling: a kept list holds them.
        thread_local std::vector<Vec3> pts;
        pts.clear();
        pts.reserve(mesh->positions.size());
        for (Vec3 p : mesh->positions) pts.push_back(Vec3::Scale(p, scale) + center);
        // A mirrored scale needs no care here, since HullFromComputer orients every face outward
        // by itself.
        if (g_libraryHulls)
            BuildConvex<btConvexHullComputer>(*g, pts);
        else
            BuildConvex<HullComputer>(*g, pts);
        return g;
    }

    // Not a kept list, unlike the convex case: these points move into the geometry and stay there.
    std::vector<Vec3> pts;
    pts.reserve(mesh->positions.size());
    for (Vec3 p : mesh->positions) pts.push_back(Vec3::Scale(p, scale) + center);

    // A mirrored scale turns the triangles inside out; swap their winding back.
    bool mirrored = scale.x * scale.y * scale.z < 0.0f;
    // All submeshes merge into one index list; one or two indices left over at the end of a
    // submesh are ignored.
    for (const auto& sub : mesh->subMeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            uint32_t a = sub[i], b = sub[i + 1], c = sub[i + 2];
            // One index out of range drops the whole triangle, as Bullet would otherwise read past
            // the vertices.
            if (a >= pts.size() || b >= pts.size() || c >= pts.size()) continue;
            // A scale of (-1,1,1) turns a, b, c into a, c, b. Two negative factors amount to a
            // rotation and change nothing. Without the swap, rays would hit the mesh only from
            // behind.
            if (mirrored) std::swap(b, c);
            g->meshIndices.push_back(static_cast<int>(a));
            g->meshIndices.push_back(static_cast<int>(b));
            g->meshIndices.push_back(static_cast<int>(c));
        }
    if (g->meshIndices.empty()) return g;
    g->meshVertices = std::move(pts);
    g->kind = ShapeGeom::Kind::Mesh;
    SetBounds(*g, g->meshVertices);
    Vec3 size = g->boundsMax - g->boundsMin;
    // Triangles need not enclose anything, so the box around them stands in for volume and
    // centroid. A mesh flat along an axis gets volume 0.
    g->volume = size.x * size.y * size.z;
    g->centroid = (g->boundsMin + g->boundsMax) * 0.5f;
    // Bullet keeps pointers to these arrays rather than copies. Both must be final before this
    // point, and must neither be resized nor freed while the shape exists.
    g->meshInterface = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(g->meshIndices.size() / 3), g->meshIndices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(g->meshVertices.size()), &g->meshVertices[0].x, static_cast<int>(sizeof(Vec3)));
    // The tree also refers to meshInterface without owning it, so the geometry has to keep the
    // interface alive. The two flags ask for compressed tree bounds and for the tree to be built
    // at once.
    g->shape = std::make_unique<btBvhTriangleMeshShape>(g->meshInterface.get(), true, true);
    return g;
}

} // namespace td::physics_detail
