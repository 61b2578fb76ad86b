// The frame plan kept to its draw-call budget: far shadows go first, then far meshes; what is
// near the camera, the UI and everything see-through stay.

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/MeshData.h"
#include "platform/render/RenderSystem.h"

using namespace td;

namespace {

std::shared_ptr<const MeshData> Triangle()
{
    auto m = std::make_shared<MeshData>();
    m->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m->subMeshes = {{0, 1, 2}};
    return m;
}

// `unique` meshes of their own (one call each) at depths 1, 2, 3, ..., and `shared` items of one
// mesh at depth 100 (one call together).
RenderFrame Frame(int unique, int shared, int uiBatches)
{
    RenderFrame f;
    f.views.emplace_back();
    CameraView& v = f.views.back();
    v.shadows = true;
    auto material = std::make_shared<Material>();
    const auto common = Triangle();
    for (int i = 0; i < unique; ++i) {
        MeshItem item;
        item.mesh = Triangle();
        item.material = material;
        item.depth = static_cast<float>(i + 1);
        v.opaque.push_back(item);
        v.casters.push_back(item);
    }
    for (int i = 0; i < shared; ++i) {
        MeshItem item;
        item.mesh = common;
        item.material = material;
        item.depth = 100.0f;
        v.opaque.push_back(item);
    }
    f.screenBatches.resize(static_cast<size_t>(uiBatches));
    return f;
}

int Calls(const RenderFrame& f)
{
    FrameStats s;
    CountFrame(f, s);
    return s.drawCalls;
}

} // namespace

TEST(DrawBudget, FarShadowsGoFirstThenFarMeshes)
{
    struct Case {
        int unique, shared, ui, budget;
        size_t casters, opaque;  // left afterwards
    } cases[] = {
        {40, 5, 10, 150, 40, 45},   // 91 calls: within, nothing goes
        {80, 5, 10, 150, 59, 85},   // 171: 21 far shadows go
        {100, 0, 10, 150, 40, 100}, // 210: 60 far shadows go
        {150, 0, 10, 150, 0, 140},  // 310: every shadow, then the 10 farthest meshes
        {80, 5, 10, 0, 80, 85},     // no budget
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.unique << " meshes, budget " << k.budget);
        RenderFrame f = Frame(k.unique, k.shared, k.ui);
        FitDrawCallBudget(f, k.budget);
        const CameraView& v = f.views[0];
        EXPECT_EQ(v.casters.size(), k.casters);
        EXPECT_EQ(v.opaque.size(), k.opaque);
        EXPECT_EQ(f.screenBatches.size(), static_cast<size_t>(k.ui));
        if (k.budget > 0) {
            EXPECT_LE(Calls(f), k.budget);
        }
        // What stays is the nearest: depths 1, 2, ... without a gap.
        for (size_t i = 0; i < v.casters.size(); ++i) EXPECT_EQ(v.casters[i].depth, static_cast<float>(i + 1));
    }
}
