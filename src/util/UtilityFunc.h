#pragma once
// General helpers carried by the game for later features: clock and Unix-time conversion, a
// stopwatch, number formatting, key/value tables, point-in-circle tests, OS version, share links
// and Android storage paths. Nothing in the game flow calls them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Math.h"

namespace td {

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

    // --- Geometry.

    static bool IsPointInCircle(Vec2 _p, Vec2 _c, float _r);
    // In the horizontal plane: y is ignored.
    static bool IsPointInCircle(Vec3 _p, Vec3 _c, float _r);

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
