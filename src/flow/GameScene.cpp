/*
 * Registers the scene ids for reflection and turns an id into its name.
 */
#include "flow/GameScene.h"

#include "platform/resources/Reflect.h"

namespace td {

TD_REGISTER_ENUM(GameScene::Enum, {"None", -1}, {"Title", 0}, {"MainGame", 1}, {"Result", 2})

std::string GameScene::Name(Enum scene)
{
    switch (scene) {
    case None: return "None";
    case Title: return "Title";
    case MainGame: return "MainGame";
    case Result: return "Result";
    }
    // Reached by a number cast to Enum, such as 7.
    return {};
}

} // namespace td
