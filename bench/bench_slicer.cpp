// Plane cuts of closed meshes: split + caps, the collider hulls of the pieces, and a floor pass that
// does the least any split must (classify, copy, cut the straddlers; no caps). Read the "per_tri"
// counters side by side: split + caps over the floor of the same mesh is the figure to watch.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/slicer/MeshSlicer.h"
#include "platform/slicer/TestMeshes.h"

namespace {

using td::MeshData;
using td::Vec3;

// Meshes of about 1,000, 10,000 and 100,000 triangles.
MeshData Sphere(int64_t size)
{
    switch (size) {
    case 0: return td::TestMeshes::UvSphere(1.0f, 32, 16);    // 960
    case 1: return td::TestMeshes::UvSphere(1.0f, 100, 51);   // 10,000
    default: return td::TestMeshes::UvSphere(1.0f, 317, 159);  // 100,172
    }
}
MeshData GridBox(int64_t size)
{
    const int n = size == 0 ? 9 : (size == 1 ? 29 : 91);  // 972, 10,092, 99,372
    return td::TestMeshes::Box({-1, -1, -1}, {1, 1, 1}, n);
}

const td::SlicePlane TILTED{{0, 0, 0}, Vec3{0.1f, 1, 0.05f}.Normalized()};

void Report(benchmark::State& state, const MeshData& mesh)
{
    const double triangles = static_cast<double>(mesh.TriangleCount());
    state.counters["triangles"] = triangles;
    state.counters["per_tri"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <MeshData (*Make)(int64_t)>
void SplitAndCap(benchmark::State& state)
{
    const MeshData mesh = Make(state.range(0));
    td::MeshSlicer slicer;
    MeshData negative, positive;
    for (auto _ : state) {
        const bool sliced = slicer.Slice(mesh, TILTED, 1, negative, positive);
        benchmark::DoNotOptimize(sliced);
        benchmark::ClobberMemory();
    }
    Report(state, mesh);
}

// The colliders' part of a cut: the hull of each piece.
template <MeshData (*Make)(int64_t)>
void PieceHulls(benchmark::State& state)
{
    const MeshData mesh = Make(state.range(0));
    td::MeshSlicer slicer;
    MeshData negative, positive, hull;
    slicer.Slice(mesh, TILTED, 1, negative, positive);
    for (auto _ : state) {
        benchmark::DoNotOptimize(td::ComputePieceHull(negative, hull));
        benchmark::DoNotOptimize(td::ComputePieceHull(positive, hull));
    }
    Report(state, mesh);
}

// What any split costs at least, written as tight as it goes: a side per vertex, every vertex
// copied with its normal and UV to its side, each triangle copied to its side with its corners
// renumbered, and each straddling triangle cut into its parts (cut corners interpolated, one set
// per triangle: no sharing between neighbours, no welding, no caps). Sizes are counted first so
// that every write goes through a plain pointer into outputs sized once: in a steady run of the
// same cut they keep their size, and nothing is filled twice.
struct FloorSplit {
    std::vector<float> dist;
    std::vector<uint8_t> side;
    std::vector<uint32_t> map;   // index on its side
    std::vector<uint8_t> masks;  // per triangle: bit k set when corner k is on the positive side
    std::vector<size_t> indexCount[2];  // per sub-mesh
    MeshData out[2];

    void Run(const MeshData& in, const td::SlicePlane& plane)
    {
        const size_t n = in.positions.size();
        dist.resize(n);
        side.resize(n);
        map.resize(n);
        const Vec3* pos = in.positions.data();
        const Vec3 o = plane.point, nn = plane.normal;
        float* d = dist.data();
        uint8_t* sd = side.data();
        size_t positives = 0;
        for (size_t i = 0; i < n; ++i) {
            d[i] = (pos[i].x - o.x) * nn.x + (pos[i].y - o.y) * nn.y + (pos[i].z - o.z) * nn.z;
            sd[i] = d[i] >= 0 ? 1 : 0;
            positives += sd[i];
        }
        size_t vertices[2] = {n - positives, positives};
        const size_t subs = in.subMeshes.size();
        indexCount[0].assign(subs, 0);
        indexCount[1].assign(subs, 0);
        size_t triangles = 0;
        for (const auto& idx : in.subMeshes) triangles += idx.size() / 3;
        masks.resize(triangles);
        uint8_t* mask = masks.data();
        for (size_t sub = 0, t3 = 0; sub < subs; ++sub) {
            const uint32_t* idx = in.subMeshes[sub].data();
            const size_t count = in.subMeshes[sub].size() / 3;
            size_t ones = 0, straddlers = 0, loneNegative = 0;
            for (size_t t = 0; t < count; ++t, ++t3) {
                const unsigned m = sd[idx[3 * t]] | sd[idx[3 * t + 1]] << 1 | sd[idx[3 * t + 2]] << 2;
                mask[t3] = static_cast<uint8_t>(m);
                ones += m == 7;
                const bool straddles = m != 0 && m != 7;
                straddlers += straddles;
                // The lone corner is negative when one bit is clear.
                loneNegative += m == 3 || m == 5 || m == 6;
            }
            const size_t zeros = count - ones - straddlers;
            // A straddler gives its lone corner's side one triangle, the other side two.
            indexCount[0][sub] = 3 * (zeros + loneNegative + 2 * (straddlers - loneNegative));
            indexCount[1][sub] = 3 * (ones + (straddlers - loneNegative) + 2 * loneNegative);
            vertices[0] += 2 * straddlers;
            vertices[1] += 2 * straddlers;
        }
        Vec3* p[2];
        Vec3* nrm[2];
        td::Vec2* uv[2];
        uint32_t next[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            MeshData& m = out[s];
            m.positions.resize(vertices[s]);
            m.normals.resize(vertices[s]);
            m.uvs.resize(vertices[s]);
            m.subMeshes.resize(subs);
            for (size_t sub = 0; sub < subs; ++sub) m.subMeshes[sub].resize(indexCount[s][sub]);
            p[s] = m.positions.data();
            nrm[s] = m.normals.data();
            uv[s] = m.uvs.data();
        }
        const Vec3* normals = in.normals.data();
        const td::Vec2* uvs = in.uvs.data();
        uint32_t* mp = map.data();
        {
            // The two write positions in registers: runs of one side keep the branch predicted.
            uint32_t at0 = 0, at1 = 0;
            for (size_t i = 0; i < n; ++i) {
                if (sd[i]) {
                    mp[i] = at1;
                    p[1][at1] = pos[i];
                    nrm[1][at1] = normals[i];
                    uv[1][at1] = uvs[i];
                    ++at1;
                } else {
                    mp[i] = at0;
                    p[0][at0] = pos[i];
                    nrm[0][at0] = normals[i];
                    uv[0][at0] = uvs[i];
                    ++at0;
                }
            }
            next[0] = at0;
            next[1] = at1;
        }
        auto cutPoint = [&](int s, uint32_t from, uint32_t to) {
            const float t = d[from] / (d[from] - d[to]);
            const uint32_t at = next[s]++;
            p[s][at] = Vec3::LerpUnclamped(pos[from], pos[to], t);
            nrm[s][at] = Vec3::LerpUnclamped(normals[from], normals[to], t).Normalized();
            uv[s][at] = td::Vec2::LerpUnclamped(uvs[from], uvs[to], t);
            return at;
        };
        for (size_t sub = 0, t3 = 0; sub < subs; ++sub) {
            const uint32_t* idx = in.subMeshes[sub].data();
            const size_t count = in.subMeshes[sub].size() / 3;
            uint32_t* w0 = out[0].subMeshes[sub].data();
            uint32_t* w1 = out[1].subMeshes[sub].data();
            uint32_t* dst[2];  // the write positions while a straddler is cut
            for (size_t t = 0; t < count; ++t, ++t3) {
                const unsigned m = mask[t3];
                const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
                if (m == 0) {
                    w0[0] = mp[a];
                    w0[1] = mp[b];
                    w0[2] = mp[c];
                    w0 += 3;
                    continue;
                }
                if (m == 7) {
                    w1[0] = mp[a];
                    w1[1] = mp[b];
                    w1[2] = mp[c];
                    w1 += 3;
                    continue;
                }
                dst[0] = w0;
                dst[1] = w1;
                // Rotate so that `l` is the corner alone on its side.
                const uint32_t v[3] = {a, b, c};
                const int lone = (m == 1 || m == 6) ? 0 : ((m == 2 || m == 5) ? 1 : 2);
                const uint32_t l = v[lone], q1 = v[(lone + 1) % 3], q2 = v[(lone + 2) % 3];
                const int pl = sd[l], po = 1 - pl;
                const uint32_t l1 = cutPoint(pl, l, q1), l2 = cutPoint(pl, l, q2);
                const uint32_t o1 = cutPoint(po, l, q1), o2 = cutPoint(po, l, q2);
                uint32_t*& wl = dst[pl];
                wl[0] = mp[l];
                wl[1] = l1;
                wl[2] = l2;
                wl += 3;
                uint32_t*& wo = dst[po];
                wo[0] = o1;
                wo[1] = mp[q1];
                wo[2] = mp[q2];
                wo[3] = o1;
                wo[4] = mp[q2];
                wo[5] = o2;
                wo += 6;
                w0 = dst[0];
                w1 = dst[1];
            }
            filled[0] = filled[0] && w0 == out[0].subMeshes[sub].data() + out[0].subMeshes[sub].size();
            filled[1] = filled[1] && w1 == out[1].subMeshes[sub].data() + out[1].subMeshes[sub].size();
        }
        filled[0] = filled[0] && next[0] == out[0].positions.size();
        filled[1] = filled[1] && next[1] == out[1].positions.size();
    }

    // Every slot counted was written, and every corner is a vertex of its side.
    bool filled[2] = {true, true};
    bool Sound() const
    {
        for (const MeshData& m : out)
            for (const auto& idx : m.subMeshes)
                for (uint32_t i : idx)
                    if (i >= m.positions.size()) return false;
        return filled[0] && filled[1];
    }
};

template <MeshData (*Make)(int64_t)>
void FloorPass(benchmark::State& state)
{
    const MeshData mesh = Make(state.range(0));
    const td::SlicePlane plane{TILTED.point, TILTED.normal};
    FloorSplit floor;
    for (auto _ : state) {
        floor.Run(mesh, plane);
        benchmark::DoNotOptimize(floor.out[0].positions.data());
        benchmark::DoNotOptimize(floor.out[1].positions.data());
        benchmark::ClobberMemory();
    }
    if (!floor.Sound()) state.SkipWithError("the floor pass wrote its outputs wrong");
    Report(state, mesh);
}

// Course pieces (up to 2,000 triangles) from request to colliders: split, caps and both hulls,
// as one cut costs the frame it lands in.
MeshData CoursePiece(int64_t kind)
{
    switch (kind) {
    case 0: return td::TestMeshes::Box({-0.25f, 0, -0.25f}, {0.25f, 2, 0.25f}, 12);  // 1,728
    case 1: return td::TestMeshes::UvSphere(1.0f, 32, 32);                            // 1,984
    default: return td::TestMeshes::Cylinder(0.5f, 2.0f, 500);                        // 2,000
    }
}

td::SlicePlane CoursePlane(int64_t kind)
{
    const float y = kind == 0 ? 1.0f : 0.1f;
    return {{0, y, 0}, Vec3{0.1f, 1, 0.05f}.Normalized()};
}

// What a course cut costs, whole (`parts` 0), its split + caps alone (1), its two hulls alone (2).
void CoursePieceCut(benchmark::State& state)
{
    const MeshData mesh = CoursePiece(state.range(0));
    const td::SlicePlane plane = CoursePlane(state.range(0));
    const int64_t parts = state.range(1);
    td::MeshSlicer slicer;
    MeshData negative, positive, hullN, hullP;
    slicer.Slice(mesh, plane, 1, negative, positive);
    for (auto _ : state) {
        if (parts != 2) benchmark::DoNotOptimize(slicer.Slice(mesh, plane, 1, negative, positive));
        if (parts != 1) {
            benchmark::DoNotOptimize(td::ComputePieceHull(negative, hullN));
            benchmark::DoNotOptimize(td::ComputePieceHull(positive, hullP));
        }
        benchmark::ClobberMemory();
    }
    Report(state, mesh);
}

} // namespace

BENCHMARK(SplitAndCap<Sphere>)->Name("SplitAndCap/sphere")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SplitAndCap<GridBox>)->Name("SplitAndCap/box")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorPass<Sphere>)->Name("FloorPass/sphere")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorPass<GridBox>)->Name("FloorPass/box")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(PieceHulls<Sphere>)->Name("PieceHulls/sphere")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(PieceHulls<GridBox>)->Name("PieceHulls/box")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoursePieceCut)
    ->Name("CoursePieceCut/box_sphere_cylinder/whole_split_hulls")
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
