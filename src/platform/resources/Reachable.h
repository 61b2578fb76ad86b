#pragma once
// Every object a scene holds or can come to hold by copying a template: its own objects, active or
// not, and the objects of every template its components' settings name (effects, debris, pieces),
// then of the templates theirs name, each template once. What a stage build prepares for (draw
// states, memory) it finds here, before a running frame meets it.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/resources/Reflect.h"

namespace td {

class Scene;
class Template;

class ReachableWalk {
public:
    virtual ~ReachableWalk() = default;

    // The scene's objects first, each followed by the templates its components name.
    void Walk(const Scene& scene);
    // One object tree (a stage copy, a template's root) and what it names.
    void WalkTree(const SceneObject& root);

protected:
    // Each object reached: `from` is the template it belongs to, null for the walked objects.
    virtual void OnObject(const SceneObject& o, const Template* from) {}
    // Whether a component's settings are read (templates they name, text settings); by default all.
    virtual bool ReadSettings(const Component& c) { return true; }
    // A text setting of a component read.
    virtual void OnText(const std::string& value) {}
    // Each time a setting names a template, with the copies of it its owner may have alive at once
    // (FieldInfo::copiesAtOnce); `first` the first time, before its objects are walked.
    virtual void OnTemplate(const Template& t, std::size_t copiesAtOnce, bool first) {}

private:
    void Object(const SceneObject& o, const Template* from);
    void Fields(const std::vector<FieldInfo>& fields, void* owner);
    void Field(const FieldInfo& f, void* value, std::size_t copies);

    std::unordered_set<const Template*> m_templates;
};

} // namespace td
