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
// renumbered, and each straddling triangle cut into its two parts (cut corners interpolated, one
// set per triangle: no sharing between neighbours, no caps), into buffers kept between runs.
struct FloorSplit {
    std::vector<int32_t> map;  // index on its side
    std::vector<uint8_t> side;
    std::vector<float> dist;
    MeshData out[2];

    void Run(const MeshData& in, const td::SlicePlane& plane)
    {
        const size_t n = in.positions.size();
        map.resize(n);
        side.resize(n);
        dist.resize(n);
        for (MeshData& m : out) {
            m.positions.clear();
            m.normals.clear();
            m.uvs.clear();
            m.subMeshes.resize(in.subMeshes.size());
            for (auto& s : m.subMeshes) s.clear();
        }
        for (size_t i = 0; i < n; ++i) {
            const float d = Vec3::Dot(in.positions[i] - plane.point, plane.normal);
            const int s = d < 0 ? 0 : 1;
            MeshData& m = out[s];
            dist[i] = d;
            side[i] = static_cast<uint8_t>(s);
            map[i] = static_cast<int32_t>(m.positions.size());
            m.positions.push_back(in.positions[i]);
            m.normals.push_back(in.normals[i]);
            m.uvs.push_back(in.uvs[i]);
        }
        for (size_t sub = 0; sub < in.subMeshes.size(); ++sub) {
            const auto& idx = in.subMeshes[sub];
            for (size_t t = 0; t + 2 < idx.size(); t += 3) {
                const uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
                const unsigned mask = side[a] | side[b] << 1 | side[c] << 2;
                if (mask == 0 || mask == 7) {
                    auto& dst = out[mask & 1].subMeshes[sub];
                    dst.insert(dst.end(), {uint32_t(map[a]), uint32_t(map[b]), uint32_t(map[c])});
                } else {
                    Straddler(in, sub, a, b, c, mask);
                }
            }
        }
    }

    uint32_t CutPoint(const MeshData& in, int piece, uint32_t from, uint32_t to)
    {
        const float t = dist[from] / (dist[from] - dist[to]);
        MeshData& m = out[piece];
        m.positions.push_back(Vec3::LerpUnclamped(in.positions[from], in.positions[to], t));
        m.normals.push_back(Vec3::LerpUnclamped(in.normals[from], in.normals[to], t).Normalized());
        m.uvs.push_back(td::Vec2::LerpUnclamped(in.uvs[from], in.uvs[to], t));
        return static_cast<uint32_t>(m.positions.size() - 1);
    }

    [[gnu::noinline]] void Straddler(const MeshData& in, size_t sub, uint32_t a, uint32_t b, uint32_t c, unsigned mask)
    {
        // Rotate so that `l` is the corner alone on its side.
        const uint32_t v[3] = {a, b, c};
        const int lone = (mask == 1 || mask == 6) ? 0 : ((mask == 2 || mask == 5) ? 1 : 2);
        const uint32_t l = v[lone], p = v[(lone + 1) % 3], q = v[(lone + 2) % 3];
        const int pl = side[l], po = 1 - pl;
        const uint32_t l1 = CutPoint(in, pl, l, p), l2 = CutPoint(in, pl, l, q);
        const uint32_t o1 = CutPoint(in, po, l, p), o2 = CutPoint(in, po, l, q);
        auto& lone_ = out[pl].subMeshes[sub];
        lone_.insert(lone_.end(), {uint32_t(map[l]), l1, l2});
        auto& other = out[po].subMeshes[sub];
        other.insert(other.end(), {o1, uint32_t(map[p]), uint32_t(map[q]), o1, uint32_t(map[q]), o2});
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
