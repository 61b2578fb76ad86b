/*
 * Works out how much pool memory and list room a scene may need while it runs, then sets it aside.
 * A walk over the scene gathers what live components note for themselves and the highest copy
 * count of each template reached. Each template's bill for one copy is then multiplied by that
 * count and added to the total.
 */
#include "platform/resources/RunTimeReserve.h"

#include <algorithm>
#include <unordered_map>

#include "platform/core/Clone.h"
#include "platform/core/Scene.h"
#include "platform/resources/Reachable.h"
#include "platform/resources/Resources.h"

namespace td {

RunTimeMemory CopyMemoryOf(const SceneObject& root)
{
    RunTimeMemory m;
    size_t objects = 0;
    root.VisitTree(true, [&](const SceneObject& o) {
        ++objects;
        m.blocks.Add(sizeof(SceneObject));
        ++m.objects;
        m.ListGrowth(sizeof(ComponentList::value_type), 0, o.Components().size());
        m.ListGrowth(sizeof(ChildList::value_type), 0, o.GetTransform().Children().size());
        for (const auto& c : o.Components()) {
            const ComponentType* type = c->Type();
            // A component without a registered type is still counted, with size 0, and its list
            // fields are skipped.
            m.Components(type ? type->size : 0, 1);
            // List settings the copy takes from the pool.
            if (type)
                for (const FieldInfo& f : type->Fields())
                    if (f.poolBytes)
                        if (const size_t bytes = f.poolBytes(f.address(const_cast<Component*>(c.get())))) m.blocks.Add(bytes);
            c->NoteRunTimeMemory(m);
        }
        return true;
    });
    // The copy's own list of its objects, until the scene takes them.
    m.ListGrowth(sizeof(decltype(ClonedTree::objects)::value_type), 0, objects);
    return m;
}

namespace {

class Gather : public ReachableWalk {
public:
    RunTimeMemory total;
    std::unordered_map<const Template*, size_t> copies;
    std::vector<const Template*> order;  // as reached, so the sums do not depend on addresses

private:
    void OnObject(const SceneObject& o, const Template* from) override
    {
        // A template's components note theirs with each copy.
        if (from) return;
        // Components no longer alive are left out of the bill.
        for (const auto& c : o.Components())
            if (c->IsAlive()) c->NoteRunTimeMemory(total);
    }
    void OnTemplate(const Template& t, size_t n, bool first) override
    {
        if (first) order.push_back(&t);
        // A new entry starts at 0 and the largest count wins, not the sum: reached with 3 and then
        // 5, a template is billed for 5 copies.
        size_t& most = copies[&t];
        most = std::max(most, n);
    }
};

} // namespace

RunTimeMemory RunTimeMemoryOf(const Scene& scene)
{
    Gather g;
    g.Walk(scene);
    // A template without objects has no root and adds nothing.
    for (const Template* t : g.order)
        if (const SceneObject* root = t->Root()) g.total.Add(CopyMemoryOf(*root), g.copies[t]);
    // A member of a local is not moved implicitly on return, so without the move the bill would be
    // copied.
    return std::move(g.total);
}

size_t ReserveRunTimeMemory(Scene& scene)
{
    const RunTimeMemory m = RunTimeMemoryOf(scene);
    scene.ReserveRoom(m.objects, m.components);
    return pool::KeepAside(m.blocks);
}

} // namespace td
