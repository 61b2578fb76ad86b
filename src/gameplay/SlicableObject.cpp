/*
 * Filters slice requests by id, by time and by whether a slice is already under way, then lets the
 * base class run the accepted ones with the data PrepareData builds.
 */
#include "gameplay/SlicableObject.h"

#include "platform/core/Scene.h"
#include "platform/physics/Collider.h"

namespace td {

TD_REGISTER_COMPONENT(SlicableObject)

void SlicableObject::Reflect(TypeBuilder<SlicableObject>& t)
{
    t.Base<SliceTargetBase>();
    t.Field("delayBetweenSlices", &SlicableObject::delayBetweenSlices);
}

void SlicableObject::Slice(const Plane& plane, int sliceId, SliceCallback callback)
{
    const float now = static_cast<float>(Time::GameTime());
    // With a delay of 1 second and a slice accepted at 10.0, a request without an id is dropped at
    // 10.6 and passes at 11.0.
    if (sliceId == 0 && _lastSliceTime + delayBetweenSlices > now) return;
    if (sliceId != 0 && sliceId == _sliceId) return;
    if (Object().GetComponent<SliceInProgress>()) return;
    _lastSliceTime = now;
    // Stored before the base call because PrepareData copies it into the request.
    _sliceId = sliceId;
    SliceTargetBase::Slice(plane, std::move(callback));
}

std::unique_ptr<SliceRequest> SlicableObject::PrepareData(const Plane& plane)
{
    auto r = std::make_unique<SliceRequest>();
    r->plane = plane;
    r->handler = std::make_shared<StaticPieceHandler>(Object(), plane, Object().GetComponentsInChildren<Collider>(true));
    r->userData = SliceUserData{_sliceId};
    return r;
}

} // namespace td
