// Feeds the mesh slicer random meshes and planes. Whatever the input, a slice must refuse or hand
// back well-formed pieces; when the input is one of the closed test meshes (possibly with a few
// corners pushed around, which keeps it closed), the pieces must be closed too.
//
// Input: 1 byte mode, 1 byte cap sub-mesh, 24 bytes plane (point, normal as floats), then either
// a raw mesh (mode even: 2-byte vertex count, 12-byte positions, then 4-byte indices to the end)
// or a closed mesh choice (mode odd: 1 byte mesh), followed, unless mode is 1 or 3, by 16-byte
// corner moves (4-byte vertex, 12-byte new position). Mode 3 ignores the plane bytes and takes the
// plane from a feature of a course mesh instead (1 byte mesh, 1 byte kind, three 4-byte picks,
// two float turns, 1 byte offset: see PieceChecks::PlaneNearFeature), where random bytes would
// almost never land: through and next to vertices, edges and rims, nearly touching a curved
// surface. For closed meshes as made (modes 1 and 3) the pieces must close up, hold the mesh's
// volume on their side, and have caps that face out, neither fold nor reach across a wall, and
// keep no needle that flipping a cap edge would mend.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/PieceChecks.h"
#include "platform/slicer/TestMeshes.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    template <class T>
    bool Read(T& out)
    {
        if (size - at < sizeof(T)) return false;
        std::memcpy(&out, data + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
};

void Require(bool ok)
{
    if (!ok) std::abort();
}

void CheckWellFormed(const td::MeshData& m)
{
    Require(m.normals.empty() || m.normals.size() == m.positions.size());
    Require(m.uvs.empty() || m.uvs.size() == m.positions.size());
    for (const td::Vec3& p : m.positions) Require(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    for (const auto& indices : m.subMeshes) {
        Require(indices.size() % 3 == 0);
        for (size_t t = 0; t < indices.size(); t += 3) {
            for (int k = 0; k < 3; ++k) Require(indices[t + k] < m.positions.size());
            Require(indices[t] != indices[t + 1] && indices[t + 1] != indices[t + 2] && indices[t + 2] != indices[t]);
            // Distinct corners at one position are a zero-area sliver just the same.
            const td::Vec3 &a = m.positions[indices[t]], &b = m.positions[indices[t + 1]], &c = m.positions[indices[t + 2]];
            Require(!a.Exactly(b) && !b.Exactly(c) && !c.Exactly(a));
        }
    }
}

const std::vector<td::MeshData>& ClosedMeshes()
{
    static const std::vector<td::MeshData> meshes = {
        td::TestMeshes::Box({-1, -1, -1}, {1, 1, 1}, 2),
        td::TestMeshes::UvSphere(1.0f, 12, 6),
        td::TestMeshes::Cylinder(0.5f, 2.0f, 12),
        td::TestMeshes::LPrism(),
        td::TestMeshes::Torus(1.0f, 0.35f, 12, 6),
    };
    return meshes;
}

// The pieces of the course and the shapes where caps went wrong: the game's 24-sided pillar, a
// thin board, the L and the saw-toothed prisms (reflex corners), a torus and a ball.
const std::vector<td::MeshData>& FeatureMeshes()
{
    static const std::vector<td::MeshData> meshes = {
        td::TestMeshes::Cylinder(0.5f, 2.0f, 24),
        td::TestMeshes::Box({-0.5f, 0, -0.04f}, {0.5f, 1.6f, 0.04f}, 3),
        td::TestMeshes::LPrism(),
        td::TestMeshes::SawPrism(),
        td::TestMeshes::Torus(1.0f, 0.35f, 32, 12),
        td::TestMeshes::UvSphere(1.0f, 24, 12),
        td::TestMeshes::Moved(td::TestMeshes::Cylinder(0.3f, 3.0f, 24), td::Quat::Euler(0, 30, 0), {4, 1.5f, 80}),
    };
    return meshes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static td::MeshSlicer slicer;  // one for all inputs: its kept scratch is part of what is tested
    Reader in{data, size};
    uint8_t mode = 0, cap = 0;
    td::SlicePlane plane;
    if (!in.Read(mode) || !in.Read(cap) || !in.Read(plane.point) || !in.Read(plane.normal)) return 0;

    td::MeshData mesh;
    bool closed = false;
    if (mode % 2 == 0) {
        uint16_t vertices = 0;
        if (!in.Read(vertices)) return 0;
        for (uint16_t i = 0; i < vertices; ++i) {
            td::Vec3 p;
            if (!in.Read(p)) return 0;
            mesh.positions.push_back(p);
        }
        if (mode & 2) mesh.normals.assign(mesh.positions.size(), td::Vec3{0, 1, 0});
        if (mode & 4) mesh.uvs.assign(mesh.positions.size(), td::Vec2{0.5f, 0.5f});
        mesh.subMeshes.resize(1 + (mode >> 6));
        uint32_t index = 0;
        for (size_t k = 0; in.Read(index); ++k) mesh.subMeshes[k / 3 % mesh.subMeshes.size()].push_back(index);
    } else if (mode == 3) {
        uint8_t choice = 0, kind = 0, offset = 0;
        uint32_t a = 0, b = 0, c = 0;
        float s = 0, t = 0;
        if (!in.Read(choice) || !in.Read(kind) || !in.Read(a) || !in.Read(b) || !in.Read(c) || !in.Read(s) ||
            !in.Read(t) || !in.Read(offset))
            return 0;
        if (!std::isfinite(s) || !std::isfinite(t)) return 0;
        mesh = FeatureMeshes()[choice % FeatureMeshes().size()];
        plane = td::PieceChecks::PlaneNearFeature(mesh, kind, a, b, c, std::fmod(s, 7.0f), std::fmod(t, 7.0f), offset);
        closed = true;
    } else {
        uint8_t choice = 0;
        if (!in.Read(choice)) return 0;
        mesh = ClosedMeshes()[choice % ClosedMeshes().size()];
        // Moving every vertex at a position together keeps the mesh closed; a move may still fold
        // it, so closedness, not volume, is what the pieces must keep.
        uint32_t vertex = 0;
        td::Vec3 to;
        while (mode != 1 && in.Read(vertex) && in.Read(to)) {
            if (!std::isfinite(to.x) || !std::isfinite(to.y) || !std::isfinite(to.z)) continue;
            const td::Vec3 from = mesh.positions[vertex % mesh.positions.size()];
            for (td::Vec3& p : mesh.positions)
                if (p.Exactly(from)) p = to;
        }
        closed = td::IsClosedManifold(mesh);
    }

    td::MeshData negative, positive;
    if (!slicer.Slice(mesh, plane, cap % 8, negative, positive)) {
        Require(negative.Empty() && positive.Empty());
        return 0;
    }
    CheckWellFormed(negative);
    CheckWellFormed(positive);
    Require(!negative.Empty() && !positive.Empty());
    if (closed && (mode == 1 || mode == 3)) {
        // Closed meshes as made: the pieces close up, keep the volume on their side, and their
        // caps are what a player should see.
        Require(td::IsClosedManifold(negative) && td::IsClosedManifold(positive));
        const double whole = td::SignedVolume(mesh);
        Require(std::fabs(td::SignedVolume(negative) + td::SignedVolume(positive) - whole) <= 1e-3 * std::fabs(whole));
        td::Vec3 lo = mesh.positions[0], hi = lo;
        float maxAbs = 0;
        for (const td::Vec3& p : mesh.positions) {
            lo = td::Vec3::Min(lo, p);
            hi = td::Vec3::Max(hi, p);
            maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
        // Twice the slicer's own on-plane tolerance.
        const double tolerance = 2 * std::max(1e-6 * (hi - lo).Magnitude(), 8.0 * FLT_EPSILON * maxAbs);
        // Only a cap in a sub-mesh of its own can be told from the walls.
        const int capSub = cap % 8;
        if (capSub >= int(mesh.subMeshes.size())) {
            Require(td::PieceChecks::CapFault(negative, capSub, plane, -1, whole, tolerance).empty());
            Require(td::PieceChecks::CapFault(positive, capSub, plane, 1, whole, tolerance).empty());
            Require(td::PieceChecks::NeedleFault(negative, capSub, plane).empty());
            Require(td::PieceChecks::NeedleFault(positive, capSub, plane).empty());
            Require(td::PieceChecks::VolumeFault(mesh, plane, negative, positive, tolerance,
                                                 td::PieceChecks::CapArea(negative, capSub))
                        .empty());
        }
    }
    // Every piece gets its collider hull from the fast path; whatever the piece, the hull is either
    // refused or well formed (physics takes its corners; no face may be a sliver of zero area).
    for (const td::MeshData* piece : {&negative, &positive}) {
        td::MeshData hull;
        if (!td::ComputePieceHull(*piece, hull)) continue;
        CheckWellFormed(hull);
    }
    return 0;
}
