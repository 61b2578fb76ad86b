#pragma once
// Click events for templates: one without arguments, and one that also passes the clicked scene
// object and the pointer event data.

#include "platform/ui/PointerEvents.h"
#include "platform/ui/UIEvent.h"

namespace td {

class PointerClickProc : public UIEvent<> {
public:
    static void Reflect(StructBuilder<PointerClickProc>& s) { ReflectCalls(s); }
};

class PointerClickProcObjectEventData : public UIEvent<SceneObject*, const PointerEventData&> {
public:
    static void Reflect(StructBuilder<PointerClickProcObjectEventData>& s) { ReflectCalls(s); }
};

} // namespace td
