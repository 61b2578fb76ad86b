/*
 * Turns tracks into text and back. ToText leaves out frames that Continuation can predict from the
 * one before, and FromText fills the gaps with the same function, so a change to it changes what
 * existing files mean. FromText checks each line as it reads, then what needs the whole file, and
 * builds the track only once everything has passed. Save and Load put these two on top of Files.
 * Throughout, the step list is either empty or exactly as long as the frame list.
 */
#include "platform/input/InputTrack.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/core/NumberText.h"
#include "platform/device/Files.h"

namespace td {

namespace {

// A fixed-step track is written as version 1, which every older reader takes; only a track with
// time steps needs version 2.
constexpr const char* HEADER_V1 = "td-input-track 1";
constexpr const char* HEADER_V2 = "td-input-track 2";
constexpr float FIXED_STEP = 1.0f / 60.0f;
// Longer than any step the window takes (it turns stalls into 0.1 s steps).
constexpr float MAX_STEP = 1.0f;
constexpr float MAX_PICTURE = 16384.0f;
// How many picture sizes a position may lie from the picture's corner.
constexpr float MAX_REACH = 4.0f;
// Indexed by the numeric value of TouchPhase when writing and cast back from the index when
// reading, so the order must match the enum, and the search loop in FromText must cover every
// entry.
const char* const PHASE_NAMES[] = {"none", "began", "moved", "stationary", "ended", "canceled"};

bool IsHeld(TouchPhase p) { return p == TouchPhase::Began || p == TouchPhase::Moved || p == TouchPhase::Stationary; }

// What a frame without a line of its own is.
Touch Continuation(const Touch& previous)
{
    return IsHeld(previous.phase) ? Touch{previous.position, TouchPhase::Stationary} : Touch{};
}

// Compares exactly, without a tolerance: a frame that counts as the same is not written, so even a
// tiny difference would be lost on reading back.
bool Same(const Touch& a, const Touch& b)
{
    return a.phase == b.phase && a.position.x == b.position.x && a.position.y == b.position.y;
}

std::string Number(float v) { return ShortestText(v); }

// The words are views into the caller's text and live only as long as it does. A carriage return
// counts as a space, so files with Windows line ends read the same, and a blank line gives no
// words at all.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool Parse(std::string_view word, float& out) { return ParseNumber(word, out); }

bool Parse(std::string_view word, size_t& out)
{
    auto r = std::from_chars(word.data(), word.data() + word.size(), out);
    // The whole word must be used up, so "12x" fails instead of reading as 12. A minus sign fails
    // as well, because the type is unsigned.
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

struct Line {
    size_t frame;
    Touch touch;
    // Kept so that checks made after the last line was read can still name the line at fault.
    int lineNo;
    float step;
};

} // namespace

void InputTrack::Append(Touch touch)
{
    m_frames.push_back(touch);
    // Once a track has steps, a frame added without one must still get an entry, or the two lists
    // would no longer line up.
    if (!m_steps.empty()) m_steps.push_back(FIXED_STEP);
}

// The first step given turns the whole track into one with steps: after three plain frames, a step
// of 0.02 leaves 1/60, 1/60, 1/60, 0.02.
void InputTrack::Append(Touch touch, float step)
{
    // Frames appended without a step were made at the fixed step.
    if (m_steps.empty()) m_steps.assign(m_frames.size(), FIXED_STEP);
    m_frames.push_back(touch);
    m_steps.push_back(step);
}

std::string InputTrack::ToText() const
{
    const bool steps = HasSteps();
    std::string out = std::string(steps ? HEADER_V2 : HEADER_V1) + "\nframes " + std::to_string(m_frames.size()) + "\n";
    if (m_picture.x > 0.0f && m_picture.y > 0.0f) out += "picture " + Number(m_picture.x) + " " + Number(m_picture.y) + "\n";
    out += steps ? "# frame phase x y step\n" : "# frame phase x y\n";
    // FromText starts from the same empty touch, so idle frames at the start need no lines.
    Touch previous;
    for (size_t i = 0; i < m_frames.size(); ++i) {
        const Touch& t = m_frames[i];
        // A touch that begins and then rests for two frames at the same spot writes one line, not
        // three. Idle frames at the end write none and survive only through the 'frames' count.
        if (steps || !Same(t, Continuation(previous))) {
            out += std::to_string(i) + " " + PHASE_NAMES[static_cast<int>(t.phase)] + " " + Number(t.position.x) + " " +
                   Number(t.position.y);
            // Appended in two parts: GCC 12 at -O3 warns falsely about " " + a temporary string.
            if (steps) {
                out += ' ';
                out += Number(m_steps[i]);
            }
            out += "\n";
        }
        previous = t;
    }
    return out;
}

std::optional<InputTrack> InputTrack::FromText(std::string_view text, std::string* error)
{
    int lineNo = 0;
    // Reads the line number at the time of the call, which is why the later checks set it before
    // they fail.
    auto fail = [&](const std::string& what) -> std::optional<InputTrack> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    bool headerSeen = false;
    int version = 1;
    std::optional<size_t> declared;
    std::optional<Vec2> picture;
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNo;
        auto words = Words(raw);
        if (words.empty() || words[0][0] == '#') continue;
        if (!headerSeen) {
            if (words.size() != 2 || words[0] != "td-input-track") return fail("expected the header 'td-input-track 1'");
            if (words[1] != "1" && words[1] != "2") return fail("unsupported track version '" + std::string(words[1]) + "'");
            version = words[1] == "2" ? 2 : 1;
            headerSeen = true;
            continue;
        }
        // This and 'picture' may stand anywhere after the header, even below the frames, so checks
        // that depend on them wait until all lines are read.
        if (words[0] == "frames") {
            size_t n = 0;
            if (words.size() != 2 || !Parse(words[1], n)) return fail("expected 'frames N'");
            if (n > MAX_FRAMES) return fail("track longer than " + std::to_string(MAX_FRAMES) + " frames");
            if (declared) return fail("'frames' given twice");
            declared = n;
            continue;
        }
        if (words[0] == "picture") {
            Vec2 p;
            if (words.size() != 3 || !Parse(words[1], p.x) || !Parse(words[2], p.y) || !std::isfinite(p.x) ||
                !std::isfinite(p.y) || p.x < 1.0f || p.y < 1.0f || p.x > MAX_PICTURE || p.y > MAX_PICTURE)
                return fail("expected 'picture W H' with sizes from 1 to " + Number(MAX_PICTURE));
            if (picture) return fail("'picture' given twice");
            picture = p;
            continue;
        }
        if (version == 1 && words.size() != 4) return fail("expected 'frame phase x y'");
        if (version == 2 && words.size() != 5) return fail("expected 'frame phase x y step'");
        Line l{};
        l.lineNo = lineNo;
        if (!Parse(words[0], l.frame)) return fail("bad frame number '" + std::string(words[0]) + "'");
        if (l.frame >= MAX_FRAMES) return fail("frame beyond " + std::to_string(MAX_FRAMES));
        // Repeated frames are refused too. The filling loop at the end walks the lines with a
        // single index and relies on this order.
        if (!lines.empty() && l.frame <= lines.back().frame) return fail("frames must ascend");
        int phase = -1;
        for (int i = 0; i < 6; ++i)
            if (words[1] == PHASE_NAMES[i]) phase = i;
        if (phase < 0) return fail("unknown phase '" + std::string(words[1]) + "'");
        l.touch.phase = static_cast<TouchPhase>(phase);
        if (!Parse(words[2], l.touch.position.x) || !Parse(words[3], l.touch.position.y) ||
            !std::isfinite(l.touch.position.x) || !std::isfinite(l.touch.position.y))
            return fail("bad position '" + std::string(words[2]) + " " + std::string(words[3]) + "'");
        if (version == 2) {
            if (!lines.empty() ? l.frame != lines.back().frame + 1 : l.frame != 0)
                return fail("a track with steps lists every frame; expected frame " +
                            std::to_string(lines.empty() ? 0 : lines.back().frame + 1));
            // Zero must not pass, since FingerProblems divides by the step.
            if (!Parse(words[4], l.step) || !std::isfinite(l.step) || l.step <= 0.0f || l.step > MAX_STEP)
                return fail("bad step '" + std::string(words[4]) + "': seconds above 0, at most 1");
        }
        lines.push_back(l);
    }
    if (!headerSeen) return fail("expected the header 'td-input-track 1'");
    // Without a 'frames' line the track ends at its last listed frame: a last frame of 95 makes 96
    // frames.
    size_t count = declared ? *declared : (lines.empty() ? 0 : lines.back().frame + 1);
    if (!lines.empty() && lines.back().frame >= count) {
        lineNo = lines.back().lineNo;
        return fail("frame " + std::to_string(lines.back().frame) + " lies beyond 'frames " + std::to_string(count) + "'");
    }
    // The lines are already known to run from 0 without a gap, so comparing the counts is enough
    // to show that every frame has its step.
    if (version == 2 && lines.size() != count) {
        lineNo = lines.empty() ? lineNo : lines.back().lineNo;
        return fail("a track with steps lists every frame; " + std::to_string(lines.size()) + " of 'frames " +
                    std::to_string(count) + "' given");
    }
    // A finger may leave the picture while it is held (the window reports it), but not by more
    // than the picture's own size many times over; farther out it is damage, and scaling it to
    // another screen would overflow.
    const float reach = picture ? std::max(picture->x, picture->y) * MAX_REACH : MAX_PICTURE * MAX_REACH;
    // For a 1080 × 1920 picture the reach is 4 × 1920 = 7680 pixels either side of zero on both
    // axes; with no picture named it is 4 × 16384 = 65536.
    for (const Line& l : lines) {
        if (std::fabs(l.touch.position.x) > reach || std::fabs(l.touch.position.y) > reach) {
            lineNo = l.lineNo;
            return fail("position " + Number(l.touch.position.x) + " " + Number(l.touch.position.y) +
                        " lies far outside the picture");
        }
    }
    InputTrack track;
    if (picture) track.m_picture = *picture;
    track.m_frames.reserve(count);
    if (version == 2)
        for (const Line& l : lines) track.m_steps.push_back(l.step);
    Touch previous;
    size_t next = 0;
    for (size_t f = 0; f < count; ++f) {
        // With lines for frames 12, 13 and 20, the index waits at the third line while frames 14
        // to 19 are filled in as stationary at the position of 13.
        Touch t = next < lines.size() && lines[next].frame == f ? lines[next++].touch : Continuation(previous);
        track.m_frames.push_back(t);
        previous = t;
    }
    return track;
}

InputTrack InputTrack::ScaledTo(Vec2 size) const
{
    InputTrack out = *this;
    // Also keeps a zero picture size out of the division below; the negated form catches NaN.
    if (!(m_picture.x > 0.0f && m_picture.y > 0.0f) || !(size.x > 0.0f && size.y > 0.0f)) return out;
    // Each axis has its own factor, so a picture of another shape stretches the path: 1080 × 1920
    // to 540 × 1920 halves x and leaves y alone. Time steps are copied unchanged.
    const float sx = size.x / m_picture.x, sy = size.y / m_picture.y;
    for (Touch& t : out.m_frames) t.position = {t.position.x * sx, t.position.y * sy};
    out.m_picture = size;
    return out;
}

bool InputTrack::Save(const std::string& file) const { return Files::ReplaceAtomically(file, ToText()); }

std::optional<InputTrack> InputTrack::Load(const std::string& file, std::string* error)
{
    std::string why;
    const std::optional<std::string> text = Files::ReadAll(file, why);
    auto track = text ? FromText(*text, &why) : std::nullopt;
    // A parse error gets the file name in front, while a read error is passed on as Files gave it.
    // On success the caller's string is not touched.
    if (!track && error) *error = text ? file + ": " + why : why;
    return track;
}

} // namespace td
