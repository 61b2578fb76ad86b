#pragma once
// Debris of a blade that broke on a dangerous pillar: its pieces are thrown to the hand's side and
// hidden a few seconds later.

#include <vector>

#include "gameplay/GameDefine.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class Rigidbody;

class PartBreakChainsawBlade : public Component {
public:
    static void Reflect(TypeBuilder<PartBreakChainsawBlade>& t);

    void Break(GameDefine::Direction dir);

    // Configuration: the pieces of the broken blade.
    std::vector<Ref<Rigidbody>> m_bladeObjs;
};

} // namespace td
