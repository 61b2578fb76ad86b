/*
 * Helpers for dates, number text, key-value tables, scene objects, simple geometry, device links
 * and timed effects, plus one stopwatch whose state is shared by the whole process. To format a
 * date, a time is split once into calendar fields and a pattern is then walked token by token.
 * Number text is parsed and grouped by the rules of a culture found in a table. The tree helpers
 * run a small action on each visited object and accept null. The shake and scale effects are
 * coroutines that keep object references and look the transform up again after each wait.
 */
#include "util/UtilityFunc.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/core/MeshData.h"
#include "platform/core/Object.h"
#include "platform/core/Scene.h"
#include "platform/device/Device.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"

namespace td {

namespace {

using namespace std::chrono;
using Ticks = UtilityFunc::Ticks;
using DateTime = UtilityFunc::DateTime;

// One tick is 100 ns, which is why a fraction of a second has at most seven digits.
constexpr int64_t TICKS_PER_SECOND = 10'000'000;
// 0001-01-01 00:00:00 and 9999-12-31 23:59:59, the span of dates the calendar helpers accept.
constexpr int64_t UNIX_MIN = -62'135'596'800;
constexpr int64_t UNIX_MAX = 253'402'300'799;

// --- Date and time patterns ----------------------------------------------------------------

const char* const MONTH_NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Both month tables are indexed by month - 1.
const char* const MONTH_ABBREVIATIONS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by Reading::weekday, so Sunday must stay first. The names are English whatever culture
// the device uses.
const char* const DAY_NAMES[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const DAY_ABBREVIATIONS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Only builds the exception; the caller throws it.
std::invalid_argument PatternError(std::string_view format, const char* what)
{
    return std::invalid_argument("date/time pattern \"" + std::string(format) + "\": " + what);
}

// The sign does not count towards minDigits: 7 with two digits gives "07", and -5 with three gives
// "-005".
void AppendNumber(std::string& out, int64_t value, size_t minDigits)
{
    if (value < 0) out += '-';
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < minDigits) out.append(minDigits - digits.size(), '0');
    out += digits;
}

// Expands a one-letter pattern into a custom one. Quotes mark text that is copied literally. An
// unknown letter gives an empty view, which FormatDateTime turns into an error.
std::string_view StandardPattern(char letter)
{
    switch (letter) {
    case 'd': return "MM/dd/yyyy";
    case 'D': return "dddd, dd MMMM yyyy";
    case 'f': return "dddd, dd MMMM yyyy HH:mm";
    case 'F':
    case 'U': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'g': return "MM/dd/yyyy HH:mm";
    case 'G': return "MM/dd/yyyy HH:mm:ss";
    case 'M':
    case 'm': return "MMMM dd";
    case 'O':
    case 'o': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
    case 'R':
    case 'r': return "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 't': return "HH:mm";
    case 'T': return "HH:mm:ss";
    case 'u': return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case 'Y':
    case 'y': return "yyyy MMMM";
    default: return {};
    }
}

// Characters not listed here, such as "/" and ":", are copied to the output unchanged unless they
// are quotes, a backslash or "%".
bool IsPatternLetter(char c)
{
    switch (c) {
    case 'y': case 'M': case 'd': case 'h': case 'H': case 'm': case 's':
    case 'f': case 'F': case 't': case 'z': case 'K': case 'g':
        return true;
    default:
        return false;
    }
}

struct Reading {
    int64_t year;
    unsigned month;   // 1-12
    unsigned day;     // 1-31
    unsigned weekday; // 0 = Sunday
    int64_t hour, minute, second, fraction; // fraction in ticks
};

Reading Split(DateTime time)
{
    // Rounds down, not towards zero, so the ticks within the day are never negative. One second
    // before 1970 gives 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date {day};
    const int64_t ticks = (time - day).count();
    return Reading {
        static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()),
        weekday {day}.c_encoding(),
        ticks / (3600 * TICKS_PER_SECOND),
        ticks / (60 * TICKS_PER_SECOND) % 60,
        ticks / TICKS_PER_SECOND % 60,
        ticks % TICKS_PER_SECOND,
    };
}

// Writes one run of the same letter, where count is the length of the run and selects the width or
// form. The text so far is passed in because "F" may have to take back a point already written.
// The pattern itself is used only for error messages.
void AppendToken(std::string& out, const Reading& r, char letter, size_t count, std::string_view format)
{
    // Hours, minutes and seconds stop at two digits, so "HHHH" reads like "HH".
    const size_t two = count >= 2 ? 2 : 1;
    switch (letter) {
    case 'y':
        // For the year 2005, "y" gives "5", "yy" gives "05", "yyyy" gives "2005" and "yyyyy" gives
        // "02005".
        if (count <= 2) AppendNumber(out, r.year % 100, count);
        else AppendNumber(out, r.year, count);
        break;
    case 'M':
        if (count <= 2) AppendNumber(out, r.month, count);
        else out += (count == 3 ? MONTH_ABBREVIATIONS : MONTH_NAMES)[r.month - 1];
        break;
    case 'd':
        if (count <= 2) AppendNumber(out, r.day, count);
        else out += (count == 3 ? DAY_ABBREVIATIONS : DAY_NAMES)[r.weekday];
        break;
    // The twelve-hour clock has no zero: hour 0 and hour 12 both read 12, and hour 13 reads 1.
    case 'h': AppendNumber(out, r.hour % 12 == 0 ? 12 : r.hour % 12, two); break;
    case 'H': AppendNumber(out, r.hour, two); break;
    case 'm': AppendNumber(out, r.minute, two); break;
    case 's': AppendNumber(out, r.second, two); break;
    case 'f':
    case 'F': {
        if (count > 7) throw PatternError(format, "more than seven fraction digits");
        int64_t scale = 1;
        // Drops the digits that were not asked for, without rounding. With count 3 the scale is
        // 10,000, so 1,234,567 ticks give "123" and 50,000 ticks give "005".
        for (size_t i = count; i < 7; ++i) scale *= 10;
        std::string digits;
        AppendNumber(digits, r.fraction / scale, count);
        // "F" differs from "f" in leaving out trailing zeros: half a second reads "5" with "FFF"
        // and "500" with "fff".
        if (letter == 'F') {
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
            // "ss.FFF" on a whole second reads "ss", not "ss."
            if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
        }
        out += digits;
        break;
    }
    case 't':
        if (count == 1) out += r.hour < 12 ? 'A' : 'P';
        else out += r.hour < 12 ? "AM" : "PM";
        break;
    // Every reading formatted here is UTC.
    case 'z': out += count == 1 ? "+0" : (count == 2 ? "+00" : "+00:00"); break;
    case 'K': out.append(count, 'Z'); break;
    case 'g': out += "A.D."; break;
    default: break;
    }
}

// Walks the pattern from left to right. A run of one pattern letter forms a token, quoted and
// escaped text is copied, and anything else stands for itself.
std::string FormatCustom(const Reading& r, std::string_view format)
{
    std::string out;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (IsPatternLetter(c)) {
            size_t count = 1;
            while (i + count < format.size() && format[i + count] == c) ++count;
            AppendToken(out, r, c, count, format);
            i += count;
        } else if (c == '\'' || c == '"') {
            // Either quote character opens literal text and only the same one closes it, so the
            // other kind can appear inside.
            size_t j = i + 1;
            for (; j < format.size() && format[j] != c; ++j) {
                // A backslash makes the next character literal, even the closing quote. If nothing
                // follows it, j reaches the end and the check below reports the quote as
                // unterminated.
                if (format[j] == '\\' && ++j == format.size()) break;
                out += format[j];
            }
            if (j >= format.size()) throw PatternError(format, "unterminated quoted text");
            i = j + 1;
        } else if (c == '\\') {
            if (i + 1 >= format.size()) throw PatternError(format, "\"\\\" at the end");
            out += format[i + 1];
            i += 2;
        } else if (c == '%') {
            // "%" takes exactly one letter as a token of its own. It lets a pattern consist of a
            // single custom letter: "%d" is the day number, while "d" alone is a whole standard
            // date.
            if (i + 1 >= format.size() || format[i + 1] == '%') throw PatternError(format, "misplaced \"%\"");
            if (IsPatternLetter(format[i + 1])) AppendToken(out, r, format[i + 1], 1, format);
            else out += format[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

DateTime UtcNow()
{
    return floor<Ticks>(system_clock::now());
}

// Seconds to add to UTC at that moment, so daylight saving is counted when it applies then. A time
// that cannot be converted gives 0.
int64_t LocalOffsetAt(std::time_t when)
{
    std::tm local {};
    if (!localtime_r(&when, &local)) return 0;
    return local.tm_gmtoff;
}

// The result is the reading of a local clock stored in a DateTime, not a moment in UTC: at 12:00
// UTC with an offset of nine hours it holds 21:00. Compare it only with other local readings.
DateTime LocalNow()
{
    const DateTime now = UtcNow();
    return now + seconds {LocalOffsetAt(system_clock::to_time_t(time_point_cast<system_clock::duration>(now)))};
}

// --- Stopwatch -----------------------------------------------------------------------------

// The wall clock can jump (daylight saving, a time sync), so laps are measured on a monotonic
// clock; the wall-clock reading is kept for TimerBegin().
struct Stopwatch {
    DateTime begin = UtilityFunc::DATETIME_MIN;
    // Empty while the stopwatch is not running; the elapsed-time functions choose their clock by
    // this.
    std::optional<nanoseconds> beginMonotonic;
    // Stands in for the steady clock when set.
    std::function<nanoseconds()> clock;
};

// There is one stopwatch for the whole program, so starting it again discards the earlier start
// for every user.
Stopwatch& Watch()
{
    static Stopwatch s;
    return s;
}

nanoseconds MonotonicNow()
{
    const Stopwatch& w = Watch();
    return w.clock ? w.clock() : duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

// Taken in floating point: the span from year 1 to now does not fit in 64-bit nanoseconds.
template <class Rep, class Period>
double Milliseconds(duration<Rep, Period> d)
{
    return duration<double, std::milli>(d).count();
}

// --- Numbers -------------------------------------------------------------------------------

struct NumberCulture {
    // The first group is the rightmost one, and nextGroups is the size of those to its left.
    // Separator and sign are text, not single characters, because several of them take two or
    // three bytes in UTF-8.
    std::string_view name;
    std::string_view groupSeparator;
    int firstGroup;
    int nextGroups;
    std::string_view negativeSign;
};

constexpr std::string_view NBSP = "\xC2\xA0";         // no-break space
constexpr std::string_view NARROW_NBSP = "\xE2\x80\xAF";
constexpr std::string_view APOSTROPHE = "\xE2\x80\x99";
constexpr std::string_view MINUS = "\xE2\x88\x92";    // the typographic minus some cultures use

// Looked up by the full name first, then by the language alone.
constexpr NumberCulture NUMBER_CULTURES[] = {
    {"en", ",", 3, 3, "-"},          {"en-IN", ",", 3, 2, "-"},        {"hi", ",", 3, 2, "-"},
    {"ja", ",", 3, 3, "-"},          {"zh", ",", 3, 3, "-"},           {"ko", ",", 3, 3, "-"},
    {"th", ",", 3, 3, "-"},          {"de", ".", 3, 3, "-"},           {"de-AT", NBSP, 3, 3, "-"},
    {"de-CH", APOSTROPHE, 3, 3, "-"}, {"de-LI", APOSTROPHE, 3, 3, "-"}, {"it", ".", 3, 3, "-"},
    {"it-CH", APOSTROPHE, 3, 3, "-"}, {"es", ".", 3, 3, "-"},          {"es-MX", ",", 3, 3, "-"},
    {"es-US", ",", 3, 3, "-"},       {"pt", ".", 3, 3, "-"},           {"pt-PT", NBSP, 3, 3, "-"},
    {"nl", ".", 3, 3, "-"},          {"da", ".", 3, 3, "-"},           {"tr", ".", 3, 3, "-"},
    {"id", ".", 3, 3, "-"},          {"vi", ".", 3, 3, "-"},           {"el", ".", 3, 3, "-"},
    {"ro", ".", 3, 3, "-"},          {"fr", NARROW_NBSP, 3, 3, "-"},   {"fr-CA", NBSP, 3, 3, "-"},
    {"ru", NBSP, 3, 3, "-"},         {"uk", NBSP, 3, 3, "-"},          {"pl", NBSP, 3, 3, "-"},
    {"cs", NBSP, 3, 3, "-"},         {"sk", NBSP, 3, 3, "-"},          {"hu", NBSP, 3, 3, "-"},
    {"bg", NBSP, 3, 3, "-"},         {"sv", NBSP, 3, 3, MINUS},        {"fi", NBSP, 3, 3, MINUS},
    {"nb", NBSP, 3, 3, MINUS},       {"nn", NBSP, 3, 3, MINUS},        {"no", NBSP, 3, 3, MINUS},
    {"lt", NBSP, 3, 3, MINUS},       {"et", NBSP, 3, 3, MINUS},        {"sl", ".", 3, 3, MINUS},
};

// "de-AT" has its own row, "de-DE" falls back to "de", and an unknown language uses the first row,
// so "en" must stay at the top of the table.
const NumberCulture& CultureFor(std::string_view name)
{
    for (const NumberCulture& c : NUMBER_CULTURES)
        if (c.name == name) return c;
    const std::string_view language = name.substr(0, name.find('-'));
    for (const NumberCulture& c : NUMBER_CULTURES)
        if (c.name == language) return c;
    return NUMBER_CULTURES[0];
}

std::string FormatGrouped(int num, const NumberCulture& culture)
{
    // Widened first because the smallest 32-bit integer has no positive counterpart in 32 bits.
    const int64_t value = num;
    const std::string digits = std::to_string(value < 0 ? -value : value);
    // Groups are cut from the right: the first size once, then the repeating size.
    size_t remaining = digits.size();
    // The views point into digits, which must therefore stay alive and unchanged until the text is
    // joined.
    std::vector<std::string_view> groups;
    size_t size = static_cast<size_t>(culture.firstGroup);
    // Strictly greater, so that no empty group is left in front: "123" stays whole. In "en-IN",
    // 1234567 is cut into 567, 34 and 12, and reads "12,34,567".
    while (remaining > size) {
        groups.push_back(std::string_view(digits).substr(remaining - size, size));
        remaining -= size;
        size = static_cast<size_t>(culture.nextGroups);
    }
    groups.push_back(std::string_view(digits).substr(0, remaining));
    std::string grouped;
    if (value < 0) grouped += culture.negativeSign;
    // The groups were collected from right to left, so they are joined from the last to the first.
    for (size_t i = groups.size(); i-- > 0;) {
        grouped += groups[i];
        if (i > 0) grouped += culture.groupSeparator;
    }
    return grouped;
}

bool IsNumberWhiteSpace(char c)
{
    // The range covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Accepts white space around the number and one leading sign. Group separators are not accepted,
// so "1,000" throws std::invalid_argument, while a well-formed number that is too large throws
// std::out_of_range.
int ParseInt32(std::string_view text, const NumberCulture& culture)
{
    const std::string original(text);
    while (!text.empty() && IsNumberWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsNumberWhiteSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    // The culture's own sign is tried first, but a plain hyphen works everywhere, so "sv" accepts
    // both its typographic minus and "-5".
    if (text.starts_with(culture.negativeSign)) {
        negative = true;
        text.remove_prefix(culture.negativeSign.size());
    } else if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    } else if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) throw std::invalid_argument("\"" + original + "\" is not an integer");
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw std::invalid_argument("\"" + original + "\" is not an integer");
        value = value * 10 + (c - '0');
        // 2147483648 passes unchanged because it is valid after a minus sign. Anything larger is
        // held at 2147483649, which fails the range check with either sign and keeps the 64-bit
        // value from overflowing on long input. Later characters are still checked.
        if (value > int64_t {INT32_MAX} + 1) value = int64_t {INT32_MAX} + 2; // saturate: the rest are digits
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("\"" + original + "\" does not fit in a 32-bit integer");
    return static_cast<int>(value);
}

// --- Scene objects -------------------------------------------------------------------------

template <class F>
void ForTree(SceneObject* obj, F&& f)
{
    if (!obj) return;
    // The visitor passes const objects; the cast is sound because the tree was reached through a
    // non-const pointer. Returning true keeps the walk going.
    obj->VisitTree(true, [&](const SceneObject& o) {
        f(const_cast<SceneObject&>(o));
        return true;
    });
}

// A point uniformly distributed over the unit disc, from the scene's seeded generator.
Vec2 RandomInsideUnitCircle()
{
    const float angle = Random::Range(0.0f, Mathf::PI * 2.0f);
    // The square root evens out the area. A radius below 0.5 covers a quarter of the disc and is
    // picked for values below 0.25; without the root, points would crowd at the centre.
    const float radius = std::sqrt(Random::Value());
    return {std::cos(angle) * radius, std::sin(angle) * radius};
}

// Null for an empty reference. The routines call this again on each step and so keep no Transform
// pointer across a wait.
Transform* TransformOf(const Ref<SceneObject>& obj)
{
    return obj ? &obj->GetTransform() : nullptr;
}

// The parameters are taken by value because a coroutine outlives the call that started it, and
// references could dangle by the time it resumes. If the target is gone the routine ends without
// calling endCallBack.
Routine ShakeOne(Ref<SceneObject> target, float time, Vec3 basePos, float width, std::function<void()> endCallBack)
{
    for (float t = time;; t -= Time::DeltaTime()) {
        Transform* trans = TransformOf(target);
        if (!trans) co_return;
        // Written as a negation so that a NaN time also ends the loop. A time of zero or less goes
        // straight to the end without any shaking.
        if (!(t > 0.0f)) {
            // The exact base position is restored before the callback runs, so the callback
            // already sees the object at rest. The callback must hold a function, since calling an
            // empty std::function throws.
            trans->SetLocalPosition(basePos);
            endCallBack();
            co_return;
        }
        const Vec2 r = RandomInsideUnitCircle();
        // The offset is added to the base and not to the current position, so the steps do not add
        // up to a drift. The object stays within width of its base, and z does not change.
        trans->SetLocalPosition(basePos + Vec3{r.x * width, r.y * width, 0.0f});
        co_yield WaitForSeconds{UtilityFunc::SHAKE_STEP_SEC};
    }
}

// Shakes several objects in step. Unlike the single version it carries on when targets are gone,
// and it still calls endCallBack when the time is up.
Routine ShakeMany(std::vector<Ref<SceneObject>> targets, float time, std::vector<Vec3> basePos, float width,
                  std::function<void()> endCallBack)
{
    // Positions are matched to targets by index. Surplus positions are ignored, but too few would
    // mean reading past the end of the vector.
    if (basePos.size() < targets.size())
        throw std::invalid_argument("Shaker2D: " + std::to_string(targets.size()) + " transforms but only " +
                                    std::to_string(basePos.size()) + " base positions");
    for (float t = time;; t -= Time::DeltaTime()) {
        if (!(t > 0.0f)) {
            for (size_t i = 0; i < targets.size(); ++i)
                if (Transform* trans = TransformOf(targets[i])) trans->SetLocalPosition(basePos[i]);
            endCallBack();
            co_return;
        }
        // One offset per step is shared by all targets, so they keep their places relative to each
        // other.
        const Vec2 r = RandomInsideUnitCircle();
        for (size_t i = 0; i < targets.size(); ++i)
            if (Transform* trans = TransformOf(targets[i]))
                trans->SetLocalPosition(basePos[i] + Vec3{r.x * width, r.y * width, 0.0f});
        co_yield WaitForSeconds{UtilityFunc::SHAKE_STEP_SEC};
    }
}

Routine ScaleOne(Ref<SceneObject> target, float time, Vec3 baseScale, float toScale, std::function<void()> endCallBack)
{
    for (float t = time;; t -= Time::DeltaTime()) {
        Transform* trans = TransformOf(target);
        if (!trans) co_return;
        if (!(t > 0.0f)) {
            trans->SetLocalScale(baseScale);
            endCallBack();
            co_return;
        }
        // The enlarged scale is computed from the base each time, so it is held and does not grow:
        // base 1 with toScale 1.2 stays at 1.2 until the time is up, then returns to 1.
        trans->SetLocalScale(baseScale * toScale);
        co_yield WaitForSeconds{UtilityFunc::SHAKE_STEP_SEC};
    }
}

} // namespace

// --- Time ------------------------------------------------------------------------------------

std::string UtilityFunc::GetNowTimeString(std::string_view format)
{
    return FormatDateTime(UtcNow(), format);
}

int64_t UtilityFunc::GetNowTimeUnix()
{
    return ConvertDateTimeToUnix(UtcNow());
}

// Seconds of the local clock reading, so with an offset of nine hours this is 32,400 more than
// GetNowTimeUnix() at the same moment.
int64_t UtilityFunc::GetNowTimeUnixLocal()
{
    return ConvertDateTimeToUnix(LocalNow());
}

int64_t UtilityFunc::ConvertDateTimeToUnix(DateTime date)
{
    // The cast drops the fraction towards zero, so 1.9 s after the epoch gives 1.
    return duration_cast<seconds>(date.time_since_epoch()).count();
}

UtilityFunc::DateTime UtilityFunc::ConvertUnixTimeToDateTime(int64_t unixTime)
{
    // The check comes before the conversion to ticks, which multiplies by ten million; within
    // these limits the product fits in 64 bits.
    if (unixTime < UNIX_MIN || unixTime > UNIX_MAX)
        throw std::out_of_range("Unix time " + std::to_string(unixTime) + " is outside the years 1 to 9999");
    return DateTime {seconds {unixTime}};
}

std::string UtilityFunc::ConvertUnixTimeToString(int64_t unixTime, std::string_view format)
{
    return FormatDateTime(ConvertUnixTimeToDateTime(unixTime), format);
}

int64_t UtilityFunc::GetUtcOffset()
{
    // The offset in force now, in seconds and positive east of Greenwich. It can change with
    // daylight saving, so it need not hold for other dates.
    return LocalOffsetAt(std::time(nullptr));
}

// Both limits are part of the span, and a negative limit means that side is open. With 100 and
// 200, the times 100 and 200 are both inside; with -1 and 200, any time up to 200 is. A limit
// beyond the year 9999 throws when it is reached.
bool UtilityFunc::InTime(DateTime time, int64_t start, int64_t end)
{
    if (start >= 0 && ConvertUnixTimeToDateTime(start) > time) return false;
    if (end >= 0 && ConvertUnixTimeToDateTime(end) < time) return false;
    return true;
}

// Here a negative time is a real date before 1970; only the limits treat negative values as open.
// A time outside the years 1 to 9999 throws.
bool UtilityFunc::InTime(int64_t time, int64_t start, int64_t end)
{
    return InTime(ConvertUnixTimeToDateTime(time), start, end);
}

std::string UtilityFunc::FormatDateTime(DateTime time, std::string_view format)
{
    // An empty pattern means the general date and time, "MM/dd/yyyy HH:mm:ss".
    if (format.empty()) format = "G";
    // A single character is looked up as a standard pattern. The expansion goes directly to
    // FormatCustom, so it is not itself taken for a standard letter.
    if (format.size() == 1) {
        const std::string_view pattern = StandardPattern(format[0]);
        if (pattern.empty()) throw PatternError(format, "not a standard pattern letter");
        return FormatCustom(Split(time), pattern);
    }
    return FormatCustom(Split(time), format);
}

// --- Stopwatch -------------------------------------------------------------------------------

void UtilityFunc::InitTimer()
{
    Stopwatch& w = Watch();
    w.begin = LocalNow();
    // Setting this marks the stopwatch as running; calling InitTimer() again restarts it.
    w.beginMonotonic = MonotonicNow();
}

// Milliseconds since the start or the last lap. It changes nothing, so it can be read repeatedly
// during a lap.
double UtilityFunc::GetTimerValue()
{
    const Stopwatch& w = Watch();
    if (w.beginMonotonic) return Milliseconds(MonotonicNow() - *w.beginMonotonic);
    // When the stopwatch is not running, begin is DATETIME_MIN and the result is the very long
    // span from there to the local time.
    return Milliseconds(LocalNow() - w.begin);
}

double UtilityFunc::GetTimerNext()
{
    Stopwatch& w = Watch();
    const DateTime wallNow = LocalNow();
    // This one reading ends the current lap and starts the next, so no time is lost between laps
    // and their sum matches the total.
    const nanoseconds now = MonotonicNow();
    const double lap = w.beginMonotonic ? Milliseconds(now - *w.beginMonotonic)
                                        : Milliseconds(wallNow - w.begin);
    w.begin = wallNow;
    // Also starts a stopwatch that was not running, so the following call returns a normal lap.
    w.beginMonotonic = now;
    return lap;
}

// Puts the stopwatch back into its initial state. A clock set for tests is kept.
void UtilityFunc::EndTimer()
{
    Stopwatch& w = Watch();
    w.begin = DATETIME_MIN;
    w.beginMonotonic.reset();
}

UtilityFunc::DateTime UtilityFunc::TimerBegin()
{
    return Watch().begin;
}

// An empty function brings the steady clock back. Change the clock while the stopwatch is not
// running, because a start taken from one clock cannot be compared with a reading of another.
void UtilityFunc::SetStopwatchClockForTests(std::function<nanoseconds()> now)
{
    Watch().clock = std::move(now);
}

// --- Text and tables -------------------------------------------------------------------------

std::string UtilityFunc::ToStringSeparate(int num)
{
    return ToStringSeparate(num, Device::CurrentCultureName());
}

std::string UtilityFunc::ToStringSeparate(int num, std::string_view culture)
{
    return FormatGrouped(num, CultureFor(culture));
}

std::string UtilityFunc::ToStringSeparate(std::string_view num)
{
    // Read once, so the same culture is used to parse the sign and to write the groups.
    const std::string culture = Device::CurrentCultureName();
    return ToStringSeparate(ParseInt32(num, CultureFor(culture)), culture);
}

// Null counts as 0. It has to be caught here, because a std::string_view must not be built from a
// null pointer.
std::string UtilityFunc::ToStringSeparate(const char* num)
{
    return num ? ToStringSeparate(std::string_view(num)) : ToStringSeparate(0);
}

// Takes keys and values in turn: "a", 1, "b", 2 makes two entries, and no arguments make an empty
// table. An odd count gives no table at all, whereas a missing or repeated key throws. Values are
// not checked, so a missing value is stored as it is.
std::optional<UtilityFunc::Hashtable> UtilityFunc::Hash(const std::vector<Value>& args)
{
    if (args.size() % 2 != 0) return std::nullopt;
    Hashtable table;
    table.reserve(args.size() / 2);
    for (size_t i = 0; i < args.size(); i += 2) {
        if (std::holds_alternative<std::monostate>(args[i]))
            throw std::invalid_argument("Hash: the key at position " + std::to_string(i) + " is missing");
        // emplace does not overwrite an existing key but reports false, which is how a repeated
        // key is noticed.
        if (!table.emplace(args[i], args[i + 1]).second)
            throw std::invalid_argument("Hash: the key at position " + std::to_string(i) + " is repeated");
    }
    return table;
}

void UtilityFunc::ThrowMissingValue(const std::string& key)
{
    throw std::invalid_argument("Serialize: the value of \"" + key + "\" is missing");
}

// --- Scene objects ---------------------------------------------------------------------------

void UtilityFunc::SetLayerRecursively(SceneObject* obj, int layer)
{
    ForTree(obj, [&](SceneObject& o) { o.SetLayer(layer); });
}

void UtilityFunc::SetVisibleRecursively(SceneObject* obj, bool visible)
{
    ForTree(obj, [&](SceneObject& o) {
        // Switches the renderer and not the object itself; objects without a renderer are passed
        // over.
        if (auto* r = o.GetComponent<Renderer>()) r->SetEnabled(visible);
    });
}

void UtilityFunc::SetObjectColor(SceneObject* obj, Rgba color)
{
    if (!obj) return;
    if (auto* r = obj->GetComponent<Renderer>()) r->GetMaterial()->SetColor(color);
}

void UtilityFunc::SetObjectColorRecursively(SceneObject* obj, Rgba color)
{
    ForTree(obj, [&](SceneObject& o) { SetObjectColor(&o, color); });
}

void UtilityFunc::SetObjectAlpha(SceneObject* obj, float alpha)
{
    if (!obj) return;
    if (auto* r = obj->GetComponent<Renderer>()) {
        const std::shared_ptr<Material> m = r->GetMaterial();
        // The present colour is read first so that only its alpha changes.
        Rgba c = m->Color();
        c.a = alpha;
        m->SetColor(c);
    }
}

void UtilityFunc::SetObjectAlphaRecursively(SceneObject* obj, float alpha)
{
    ForTree(obj, [&](SceneObject& o) { SetObjectAlpha(&o, alpha); });
}

void UtilityFunc::DestroyMaterialRecursively(SceneObject* obj)
{
    ForTree(obj, [&](SceneObject& o) {
        for (Renderer* r : o.GetComponents<Renderer>()) r->SetMaterialName(r->MaterialName());
    });
}

// The search starts with trans itself, so it is returned if its own name matches. With several
// matches the first one visited wins; with none the result is null.
Transform* UtilityFunc::FindChildRecursively(Transform* trans, const std::string& name)
{
    if (!trans) return nullptr;
    Transform* found = nullptr;
    trans->Object().VisitTree(true, [&](const SceneObject& o) {
        if (o.Name() == name) found = const_cast<Transform*>(&o.GetTransform());
        // Returning false ends the walk, which keeps a later match from replacing the first.
        return found == nullptr;
    });
    return found;
}

// --- Geometry --------------------------------------------------------------------------------

bool UtilityFunc::IsPointInCircle(Vec2 _p, Vec2 _c, float _r)
{
    const float dx = _p.x - _c.x;
    const float dy = _p.y - _c.y;
    // Comparing squares avoids a square root. The edge counts as inside: offsets 3 and 4 with
    // radius 5 give 25 <= 25.
    return dx * dx + dy * dy <= _r * _r;
}

// Works on the x-z plane and ignores y, so a difference in height does not matter.
bool UtilityFunc::IsPointInCircle(Vec3 _p, Vec3 _c, float _r)
{
    const float dx = _p.x - _c.x;
    const float dz = _p.z - _c.z;
    return dx * dx + dz * dz <= _r * _r;
}

std::shared_ptr<MeshData> UtilityFunc::CreateMesh()
{
    auto mesh = std::make_shared<MeshData>();
    mesh->name = "Panel";
    // A square with sides of length 1 around the origin, in the order bottom left, bottom right,
    // top left, top right. The texture coordinates below use the same order.
    mesh->positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
    mesh->uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    // The two triangles share the diagonal between vertices 1 and 2. Both must keep the same
    // winding, or their normals would point opposite ways and cancel out at the shared vertices.
    mesh->subMeshes = {{0, 2, 1, 2, 3, 1}};
    // Normals from the faces, wound clockwise seen from the front as the engine draws them. The
    // bounds are worked out by whoever needs them and there is nothing to optimise in four vertices.
    mesh->normals.assign(mesh->positions.size(), Vec3::Zero());
    const std::vector<uint32_t>& idx = mesh->subMeshes[0];
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Vec3 a = mesh->positions[idx[i]], b = mesh->positions[idx[i + 1]], c = mesh->positions[idx[i + 2]];
        // For the first triangle the edges are (0, 1, 0) and (1, 0, 0), so the normal is (0, 0,
        // -1).
        const Vec3 n = Vec3::Cross(b - a, c - a);
        for (size_t k = 0; k < 3; ++k) mesh->normals[idx[i + k]] = mesh->normals[idx[i + k]] + n;
    }
    // Vertices 1 and 2 collected a normal from each triangle and hold (0, 0, -2); this brings all
    // four back to length 1.
    for (Vec3& n : mesh->normals) n = n.Normalized();
    return mesh;
}

void UtilityFunc::SetTransformToCameraFrame(const Camera& cam, Transform& trans, H_POS hPos, V_POS vPos, bool local)
{
    const float s = cam.OrthographicSize();
    const float a = cam.Aspect();
    // The enum values are used as factors. With size 5, aspect 1.5 and both factors 1, the point
    // is x = 7.5 and y = 5. It is measured from the origin of the chosen space, and the present z
    // is kept.
    const float x = s * a * static_cast<float>(static_cast<int32_t>(hPos));
    const float y = s * static_cast<float>(static_cast<int32_t>(vPos));
    if (local)
        trans.SetLocalPosition({x, y, trans.LocalPosition().z});
    else
        trans.SetPosition({x, y, trans.Position().z});
}

void UtilityFunc::SetTransformToCameraFrame(const std::string& CamTag, Transform& trans, H_POS hPos, V_POS vPos,
                                            bool local)
{
    // Without a current scene, or without an object carrying the tag, the transform is left as it
    // was. A tagged object that has no camera throws instead.
    Scene* scene = Scene::CurrentOrNull();
    if (!scene) return;
    SceneObject* tagged = nullptr;
    scene->ForEachObject(false, [&](SceneObject& o) {
        // The walk is not cut short after a match, so the test on tagged keeps the first one.
        // Objects about to be removed are skipped.
        if (!tagged && !o.IsMarkedForRemoval() && o.CompareTag(CamTag)) tagged = &o;
    });
    if (!tagged) return;
    const Camera* cam = tagged->GetComponent<Camera>();
    if (!cam)
        throw std::invalid_argument("SetTransformToCameraFrame: the object '" + tagged->Name() + "' tagged '" +
                                    CamTag + "' has no camera");
    SetTransformToCameraFrame(*cam, trans, hPos, vPos, local);
}

// --- Device ----------------------------------------------------------------------------------

int UtilityFunc::GetOSMajorVersion()
{
    return Device::OSMajorVersion();
}

// Percent-encodes byte by byte, so a UTF-8 character of several bytes becomes several groups: a
// space gives "%20" and C3 A9 gives "%C3%A9".
std::string UtilityFunc::EscapeDataString(std::string_view text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the unsigned type, bytes from 0x80 up could be negative and would index outside
        // HEX.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

void UtilityFunc::OpenMailer(const std::string& address, const std::string& subject, const std::string& body)
{
    // The address is inserted as it stands, so the caller must pass it in a form that is valid in
    // a URL.
    std::string url = "mailto:" + address;
    if (!subject.empty()) url += "?subject=" + EscapeDataString(subject);
    // The first field follows "?" and later ones "&", so the separator depends on whether a
    // subject was written.
    if (!body.empty()) url += (subject.empty() ? "?body=" : "&body=") + EscapeDataString(body);
    Device::OpenURL(url);
}

void UtilityFunc::OpenLine(const std::string& message)
{
    Device::OpenURL("http://line.me/R/msg/text/?" + EscapeDataString(message));
}

void UtilityFunc::OpenTwitter(const std::string& message)
{
    // Encoding keeps characters such as "&" and "#" in the message from ending the text parameter
    // early.
    Device::OpenURL("http://twitter.com/intent/tweet?text=" + EscapeDataString(message));
}

std::string UtilityFunc::GetPackageName()
{
    return Device::AndroidPackageName();
}

std::string UtilityFunc::GetExternalStoragePath()
{
    return Device::AndroidExternalStoragePath();
}

std::string UtilityFunc::GetExternalFilesDirPath(const std::optional<std::string>& dir)
{
    return Device::AndroidExternalFilesDirPath(dir);
}

std::string UtilityFunc::GetFilesDirPath()
{
    return Device::AndroidFilesDirPath();
}

// --- Routines --------------------------------------------------------------------------------

Routine UtilityFunc::Shaker2D(Transform& trans, float time, Vec3 basePos, float width, std::function<void()> endCallBack)
{
    // Hands over a reference to the object and not the Transform itself, so the routine can notice
    // on each step that the target is gone.
    return ShakeOne(Ref<SceneObject>(&trans.Object()), time, basePos, width, std::move(endCallBack));
}

Routine UtilityFunc::Shaker2D(std::vector<Transform*> trans, float time, std::vector<Vec3> basePos, float width,
                              std::function<void()> endCallBack)
{
    std::vector<Ref<SceneObject>> targets;
    targets.reserve(trans.size());
    // A null entry becomes an empty reference and is not dropped, so the remaining targets still
    // line up with their base positions.
    for (Transform* t : trans) targets.emplace_back(t ? &t->Object() : nullptr);
    return ShakeMany(std::move(targets), time, std::move(basePos), width, std::move(endCallBack));
}

Routine UtilityFunc::Scale2D(Transform& trans, float time, Vec3 baseScale, float toScale, std::function<void()> endCallBack)
{
    return ScaleOne(Ref<SceneObject>(&trans.Object()), time, baseScale, toScale, std::move(endCallBack));
}

} // namespace td
