/*
 * Sets the frame rate, then brings up the string table and analytics; Exit undoes nothing.
 */
#include "flow/GameSetting.h"

#include "platform/core/Scene.h"
#include "services/Analytics.h"
#include "services/StringTable.h"

namespace td {

void GameSetting::Init()
{
    Time::SetTargetFrameRate(60);
    StringTable::Instance();
    Analytics::Initialize();
}

void GameSetting::Exit() {}

} // namespace td
