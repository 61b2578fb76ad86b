#include "gameplay/GameDefine.h"

#include "platform/resources/Reflect.h"

namespace td {

// Templates name these ids by their enumerator names.
TD_REGISTER_ENUM(GameDefine::EffectID, {"CuttingSpark", 0}, {"Landing", 1}, {"Dash", 2}, {"None", -1})
TD_REGISTER_ENUM(GameDefine::SeID, {"CutPole", 0}, {"CutBoard1", 1}, {"CutBoard2", 2}, {"CutBoard3", 3}, {"PickUp", 4},
                 {"BladeBreak", 5}, {"PillarHit", 6}, {"Fall", 7}, {"StageClear", 8}, {"ChainsawIdle", 9}, {"None", -1})
TD_REGISTER_ENUM(GameDefine::BgmID, {"Main", 0}, {"None", -1})
TD_REGISTER_ENUM(GameDefine::Direction, {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"None", -1})
TD_REGISTER_ENUM(BuildVersion, {"Number", 2020})

} // namespace td
