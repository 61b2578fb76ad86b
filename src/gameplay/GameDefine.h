#pragma once
// Global constants of the game: versions, the reference screen, the object tags every contact
// test compares against, the stage count and the small id enumerations.

#include <cstdint>
#include <string>

namespace td {

class GameDefine {
public:
    GameDefine() = delete;

    static inline const std::string MAJOR_VERSION = "1.0.0";
    static constexpr int32_t BUNDLE_VERSION_CODE = 1;
    static inline const std::string APP_NAME = "Timberdash";
    static inline const std::string COMMON_DEFINE_SYMBOL = "";

    static constexpr float SCREEN_W = 1080.0f;
    static constexpr float SCREEN_H = 1920.0f;
    static constexpr float ASPECT_W = 9.0f;
    static constexpr float ASPECT_H = 16.0f;

    // Compared exactly (case and blanks count) with the tag of a collider's scene object.
    static inline const std::string OBJ_TAG_RUNNER = "Player";
    static inline const std::string OBJ_TAG_GROUND = "Ground";
    static inline const std::string OBJ_TAG_GOAL = "Goal";
    static inline const std::string OBJ_TAG_WALL = "Wall";
    static inline const std::string OBJ_TAG_COURSE_OUT = "CourseOut";
    static inline const std::string OBJ_TAG_COIN = "Coin";
    static inline const std::string OBJ_TAG_ENEMY = "Enemy";
    static inline const std::string OBJ_TAG_PILLAR = "Pillar";
    static inline const std::string OBJ_TAG_SWORD = "Sword";
    static inline const std::string OBJ_TAG_BOARD = "Board";
    static inline const std::string OBJ_TAG_CHAINSAW_PLUS = "ChainsawPlus";
    static inline const std::string OBJ_TAG_PILLAR_DANGER = "Pillar_Danger";

    static inline const std::string WORLD_CANVAS = "WorldCanvas";

    static constexpr int32_t STAGE_MAX = 8;
    static constexpr int32_t STARTUP_STAGE_NO = 1;

    // The non-negative values index the managers' configured lists, so they are fixed.
    enum class EffectID : int32_t { CuttingSpark = 0, Landing = 1, Dash = 2, None = -1 };
    enum class SeID : int32_t {
        CutPole = 0,
        CutBoard1 = 1,
        CutBoard2 = 2,
        CutBoard3 = 3,
        PickUp = 4,
        BladeBreak = 5,
        PillarHit = 6,
        Fall = 7,
        StageClear = 8,
        ChainsawIdle = 9,
        None = -1
    };
    enum class BgmID : int32_t { Main = 0, None = -1 };
    enum class Direction : int32_t { Up = 0, Down = 1, Left = 2, Right = 3, None = -1 };
};

enum class BuildVersion : int32_t { Number = 2020 };

} // namespace td
