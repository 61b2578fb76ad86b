#pragma once
// General helpers carried by the game for later features: clock and Unix-time conversion, a
// stopwatch, number formatting, key/value tables, recursive helpers over scene objects,
// point-in-circle tests, a unit quad mesh, OS version, share links, placement at the edge of an
// orthographic view, Android storage paths and routines that shake or scale a transform. Nothing
// in the game flow calls them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Routine.h"

namespace td {

class Camera;
class SceneObject;
class Transform;
struct MeshData;

class UtilityFunc {
public:
    enum class H_POS : int32_t { LEFT = -1, CENTER = 0, RIGHT = 1 };
    enum class V_POS : int32_t { TOP = 1, CENTER = 0, BUTTOM = -1 };

    // A calendar date and clock reading in 100 ns ticks from 1970-01-01 00:00:00. Whether the
    // reading is UTC or local is up to whoever made it: every conversion below says which.
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    using DateTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;
    // 0001-01-01 00:00:00, the reading of a stopwatch that is not running.
    static constexpr DateTime DATETIME_MIN =
        DateTime {std::chrono::sys_days {std::chrono::year {1} / std::chrono::January / 1}};

    // A dynamically typed value, for key/value tables built from mixed argument lists.
    using Value = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string>;
    using Hashtable = std::unordered_map<Value, Value>;

    // --- Time. Unix times are whole seconds from 1970-01-01 00:00:00 UTC, truncated toward zero.

    static std::string GetNowTimeString(std::string_view format = "yyyy/MM/dd HH:mm:ss");
    static int64_t GetNowTimeUnix();
    // The local wall-clock reading taken as if it were UTC.
    static int64_t GetNowTimeUnixLocal();
    // Takes the clock reading of `date` as it is; no time-zone conversion.
    static int64_t ConvertDateTimeToUnix(DateTime date);
    // The UTC reading. Throws std::out_of_range outside the years 1 to 9999.
    static DateTime ConvertUnixTimeToDateTime(int64_t unixTime);
    static std::string ConvertUnixTimeToString(int64_t unixTime, std::string_view format = "yyyy/MM/dd HH:mm:ss");
    // Seconds the local time zone is ahead of UTC right now.
    static int64_t GetUtcOffset();
    // Inclusive on both ends; a negative bound leaves that side open.
    static bool InTime(DateTime time, int64_t start, int64_t end);
    static bool InTime(int64_t time, int64_t start, int64_t end);

    // Formats a reading with a date/time pattern: the custom tokens y, M, d, h, H, m, s, f, F, t,
    // z, K, g, quoted literals, "\" escapes and "%" for a lone token, or one of the single-letter
    // standard patterns (d, D, f, F, g, G, M, O, R, s, t, T, u, U, Y). Names and separators are
    // fixed English ones, whatever the device culture; the reading is taken as UTC. Throws
    // std::invalid_argument for a malformed pattern.
    static std::string FormatDateTime(DateTime time, std::string_view format);

    // --- Stopwatch, in milliseconds.

    static void InitTimer();
    static double GetTimerValue();
    // The time since the last start or lap; starts the next lap at the same moment.
    static double GetTimerNext();
    static void EndTimer();
    // The local reading at the last start or lap; DATETIME_MIN while stopped.
    static DateTime TimerBegin();
    // Replaces the monotonic clock the stopwatch measures with (time since any fixed moment);
    // an empty function restores the real one.
    static void SetStopwatchClockForTests(std::function<std::chrono::nanoseconds()> now);

    // --- Text and tables.

    // Digit grouping of the device's culture, no decimals, the culture's negative form.
    static std::string ToStringSeparate(int num);
    // The text read as a 32-bit integer in the device's culture first. Throws
    // std::invalid_argument when it is not an integer and std::out_of_range when it does not
    // fit in 32 bits.
    static std::string ToStringSeparate(std::string_view num);
    // A null text counts as 0.
    static std::string ToStringSeparate(const char* num);
    // Same, for an explicit culture name ("de-DE"); unknown cultures format like "en-US".
    static std::string ToStringSeparate(int num, std::string_view culture);

    // A table from a list read as key, value, key, value... std::nullopt for an odd count.
    // Throws std::invalid_argument for a repeated key or an empty (std::monostate) key.
    static std::optional<Hashtable> Hash(const std::vector<Value>& args);

    // {"key":"value",...} in the map's own order; keys and values are written as they are,
    // without escaping. Values may be std::optional: a missing one throws std::invalid_argument.
    template <class Map>
    static std::string Serialize(const Map& dic)
    {
        std::string text = "{";
        for (const auto& [key, value] : dic) {
            if (text != "{") text += ',';
            text += '"';
            text += key;
            text += "\":\"";
            text += SerializedValue(key, value);
            text += '"';
        }
        text += '}';
        return text;
    }

    // --- Scene objects. The recursive helpers act on the object first, then on each child in
    // child order, depth first, inactive ones included; a null object does nothing.

    static void SetLayerRecursively(SceneObject* obj, int layer);
    // Enables or disables the renderer of every object that has one.
    static void SetVisibleRecursively(SceneObject* obj, bool visible);
    // On the renderer's own material copy, so a material shared with other objects is left alone.
    static void SetObjectColor(SceneObject* obj, Rgba color);
    static void SetObjectColorRecursively(SceneObject* obj, Rgba color);
    // Keeps red, green and blue of the renderer's own material copy.
    static void SetObjectAlpha(SceneObject* obj, float alpha);
    static void SetObjectAlphaRecursively(SceneObject* obj, float alpha);
    // Every renderer lets go of the materials it was given or copied at run time, so they are
    // freed; it draws its named material again.
    static void DestroyMaterialRecursively(SceneObject* obj);
    // `trans` itself first; names compare exactly.
    static Transform* FindChildRecursively(Transform* trans, const std::string& name);

    // --- Geometry.

    static bool IsPointInCircle(Vec2 _p, Vec2 _c, float _r);
    // In the horizontal plane: y is ignored.
    static bool IsPointInCircle(Vec3 _p, Vec3 _c, float _r);

    // "Panel": a 1 x 1 quad in the XY plane centred on the origin, facing -Z.
    static std::shared_ptr<MeshData> CreateMesh();

    // Puts `trans` at (orthographic size x aspect x hPos, orthographic size x vPos) of its local or
    // world space, keeping its z; measured from that space's origin, not from the camera.
    static void SetTransformToCameraFrame(const Camera& cam, Transform& trans, H_POS hPos, V_POS vPos,
                                          bool local = false);
    // Through the camera of the first active object tagged `CamTag`; nothing when there is none.
    // Throws std::invalid_argument when that object carries no camera.
    static void SetTransformToCameraFrame(const std::string& CamTag, Transform& trans, H_POS hPos, V_POS vPos,
                                          bool local = false);

    // --- Device.

    static int GetOSMajorVersion();

    // Share links, handed to the system; nothing is reported back.
    static void OpenMailer(const std::string& address, const std::string& subject = "", const std::string& body = "");
    static void OpenLine(const std::string& message);
    static void OpenTwitter(const std::string& message);
    // Every byte other than A-Z a-z 0-9 - . _ ~ percent-encoded.
    static std::string EscapeDataString(std::string_view text);

    // Android storage; the empty text on any other platform.
    static std::string GetPackageName();
    static std::string GetExternalStoragePath();
    static std::string GetExternalFilesDirPath(const std::optional<std::string>& dir = std::nullopt);
    static std::string GetFilesDirPath();

    // --- Routines, started with RoutineRunner::Start on a component of the caller's choice.
    // Each step moves the transform, waits SHAKE_STEP_SEC of game time and takes one frame's time
    // off the remaining time; once none is left the base position (or scale) is restored and
    // `endCallBack` runs. Without an end callback the routine restores and then throws
    // std::bad_function_call. A transform whose object is gone ends the routine quietly.

    static constexpr float SHAKE_STEP_SEC = 0.025f;

    // Local position basePos plus a random point of the unit circle times `width`, in x and y.
    static Routine Shaker2D(Transform& trans, float time, Vec3 basePos, float width, std::function<void()> endCallBack);
    // One random point per step for all of them. Throws std::invalid_argument (on the first step)
    // when there are fewer base positions than transforms.
    static Routine Shaker2D(std::vector<Transform*> trans, float time, std::vector<Vec3> basePos, float width,
                            std::function<void()> endCallBack);
    // Local scale baseScale times toScale while the time lasts.
    static Routine Scale2D(Transform& trans, float time, Vec3 baseScale, float toScale, std::function<void()> endCallBack);

private:
    template <class K>
    static const std::string& SerializedValue(const K&, const std::string& value)
    {
        return value;
    }
    template <class K>
    static const std::string& SerializedValue(const K& key, const std::optional<std::string>& value)
    {
        if (!value) ThrowMissingValue(std::string(key));
        return *value;
    }
    [[noreturn]] static void ThrowMissingValue(const std::string& key);
};

} // namespace td
