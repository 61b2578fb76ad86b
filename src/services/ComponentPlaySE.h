#pragma once
// Plays sound effects once when its object first comes alive: a pick-up's "+" when it is shown,
// debris when it is made, an effect when it starts. Sounds are data, next to what makes them.

#include <vector>

#include "gameplay/GameDefine.h"
#include "platform/core/Object.h"
#include "platform/resources/Reflect.h"

namespace td {

class ComponentPlaySE : public Component {
public:
    static void Reflect(TypeBuilder<ComponentPlaySE>& t);

    // One-shots, in order. A sound that another copy already started in this frame is not doubled:
    // both chainsaws break at once and must not be twice as loud.
    pool::List<GameDefine::SeID> m_seIds;  // pooled: effects and debris that play one are copied while running

    void OnStart() override;
};

// Plays one piece of music from its object's first frame until the object goes.
class ComponentPlayBGM : public Component {
public:
    static void Reflect(TypeBuilder<ComponentPlayBGM>& t);

    GameDefine::BgmID m_bgmId = GameDefine::BgmID::None;

    void OnStart() override;
    void OnRemove() override;
};

} // namespace td
