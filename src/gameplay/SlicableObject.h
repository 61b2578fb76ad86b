#pragma once
// Makes a scene object sliceable: accepts at most one request per slice id (and, for requests
// without an id, one per delayBetweenSlices seconds) and hands accepted ones to the slicer.

#include <limits>

#include "platform/slicer/SliceTarget.h"

namespace td {

// What the game hands along with a request; nothing reads it back.
struct SliceUserData {
    int sliceId = 0;
};

class SlicableObject : public SliceTargetBase, public IdGuardedSliceTarget {
public:
    static void Reflect(TypeBuilder<SlicableObject>& t);

    using SliceTargetBase::Slice;
    void Slice(const Plane& plane, int sliceId, SliceCallback callback) override;

    float delayBetweenSlices = 1.0f;

protected:
    std::unique_ptr<SliceRequest> PrepareData(const Plane& plane) override;
    void OnSliceFinished(const SliceOutcome& outcome) override {}

private:
    int _sliceId = 0;
    float _lastSliceTime = std::numeric_limits<float>::lowest();
};

} // namespace td
