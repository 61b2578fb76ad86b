// Plane cuts of closed meshes: split + caps, the collider hulls of the pieces, and a floor pass that
// only classifies vertices and copies whole triangles. Read the "per_tri" counters side by side.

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

// What any split costs at least: a side per vertex, each triangle copied to the side of its
// first corner, into buffers kept between runs.
template <MeshData (*Make)(int64_t)>
void FloorPass(benchmark::State& state)
{
    const MeshData mesh = Make(state.range(0));
    std::vector<int8_t> side;
    std::vector<uint32_t> out[2];
    for (auto _ : state) {
        side.resize(mesh.positions.size());
        for (size_t i = 0; i < mesh.positions.size(); ++i)
            side[i] = Vec3::Dot(mesh.positions[i] - TILTED.point, TILTED.normal) < 0 ? 0 : 1;
        out[0].clear();
        out[1].clear();
        for (const auto& indices : mesh.subMeshes)
            for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                auto& dst = out[side[indices[t]]];
                dst.insert(dst.end(), {indices[t], indices[t + 1], indices[t + 2]});
            }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
        benchmark::ClobberMemory();
    }
    Report(state, mesh);
}

// A typical course piece (under 2,000 triangles) from request to colliders: split, caps and both
// hulls, as one cut costs the frame it lands in.
void CoursePieceCut(benchmark::State& state)
{
    const MeshData mesh = td::TestMeshes::Box({-0.25f, 0, -0.25f}, {0.25f, 2, 0.25f}, 12);  // 1,728
    const td::SlicePlane plane{{0, 1, 0}, Vec3{0.1f, 1, 0.05f}.Normalized()};
    td::MeshSlicer slicer;
    MeshData negative, positive, hullN, hullP;
    for (auto _ : state) {
        slicer.Slice(mesh, plane, 1, negative, positive);
        benchmark::DoNotOptimize(td::ComputePieceHull(negative, hullN));
        benchmark::DoNotOptimize(td::ComputePieceHull(positive, hullP));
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
BENCHMARK(CoursePieceCut)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
