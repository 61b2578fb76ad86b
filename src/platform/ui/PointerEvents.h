#pragma once
// What a touch on the UI tells its target, and the interfaces a component implements to be one.
// The UI system delivers down and up to the object pressed, and a click when the touch is lifted
// over the same click target it went down on.

#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace td {

class Camera;

struct PointerEventData {
    Vec2 position;        // screen pixels, this frame
    Vec2 pressPosition;   // where the touch went down
    SceneObject* pointerCurrentRaycast = nullptr;  // the topmost UI object under the touch
    SceneObject* pointerPress = nullptr;           // the object that took the press
    Camera* pressEventCamera = nullptr;
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& e) = 0;
};

class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& e) = 0;
};

class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& e) = 0;
};

// A component that can veto hits on its object's graphics and those below it.
class ICanvasRaycastFilter {
public:
    virtual ~ICanvasRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera) const = 0;
};

} // namespace td
