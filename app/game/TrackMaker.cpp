#include "game/TrackMaker.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "flow/GameSceneManager.h"
#include "flow/SceneMainGame.h"
#include "flow/StageController.h"
#include "game/GameHooks.h"
#include "gameplay/ObjRunner.h"
#include "platform/core/NumberText.h"
#include "platform/device/Files.h"
#include "platform/input/Touch.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "services/CanvasManager.h"

namespace td::game {

namespace {

constexpr float REST_TILT = -ObjRunner::CHAINSAW_ROT_DEFAULT;
// The controller reads the finger's drag in canvas units: this many per degree of tilt.
constexpr float CANVAS_UNITS_PER_DEGREE = 2.5f;

ObjRunner* LiveRunner()
{
    GameSceneManager* m = GameSceneManager::Instance();
    auto* s = m ? dynamic_cast<SceneMainGame*>(m->GetCurrentScene()) : nullptr;
    StageController* c = s ? s->GetStageController() : nullptr;
    return c ? c->GetRunner() : nullptr;
}

std::string Number(float v) { return ShortestText(v); }

// Uniform numbers from the engine's fixed generator, the same on every standard library.
class Dice {
public:
    explicit Dice(uint32_t seed) : m_gen(seed) {}
    float Between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(m_gen() >> 8) / 16777216.0f; }
    int Frames(int lo, int hi) { return lo + static_cast<int>(m_gen() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    std::mt19937 m_gen;
};

// A finger on the picture. It moves with a finger's limited speed and acceleration towards where
// it is wanted; what the game sees each frame is where the touch screen last reported it, a
// little behind the finger by a varying amount, with a hand's small tremor on top.
class Finger {
public:
    Finger(Vec2 picture, uint32_t seed) : m_picture(picture), m_dice(seed) {}

    bool Down() const { return m_down; }
    bool Lifted() const { return !m_down && m_upFrames > 0; }
    float PressY() const { return m_pressY; }

    Touch Press(float x, float y)
    {
        m_down = true;
        m_pos = {x, y};
        m_vel = {};
        m_pressY = y;
        m_reported = m_pos;
        m_tremor = {};
        return {m_reported, TouchPhase::Began};
    }

    // One frame of steering: `dx` pixels still to go sideways, `y` where the finger is wanted up
    // or down the picture. Lifts (an ended touch) when the move would take it past the edge.
    Touch Steer(float dx, float y, float dt)
    {
        const float w = m_picture.x;
        const float vmax = MAX_SPEED * w, amax = MAX_ACCELERATION * w;
        // What the runner has yet to show of the moves already made.
        const float pending = m_vel.x * 2.0f * dt;
        float want = std::fabs(dx - pending) < 1.0f ? 0.0f : std::clamp((dx - pending) / TIME_CONSTANT, -vmax, vmax);
        m_vel.x += std::clamp(want - m_vel.x, -amax * dt, amax * dt);
        m_wander = std::clamp(m_wander + m_dice.Between(-0.3f, 0.3f), -3.0f, 3.0f);
        const float dy = y + m_wander - m_pos.y;
        want = std::fabs(dy) < 1.0f ? 0.0f : std::clamp(dy / TIME_CONSTANT, -0.6f * vmax, 0.6f * vmax);
        m_vel.y += std::clamp(want - m_vel.y, -amax * dt, amax * dt);
        m_pos = m_pos + m_vel * dt;

        const float margin = EDGE_MARGIN * w;
        if (m_pos.x < margin || m_pos.x > w - margin) {
            m_pos.x = std::clamp(m_pos.x, margin, w - margin);
            m_down = false;
            m_liftedRight = m_vel.x > 0.0f;
            m_upFrames = m_dice.Frames(7, 14);
            return {m_pos, TouchPhase::Ended};
        }
        const float speed = std::sqrt(m_vel.x * m_vel.x + m_vel.y * m_vel.y);
        if (speed < 12.0f) return {m_reported, TouchPhase::Stationary};
        m_tremor.x = std::clamp(0.8f * m_tremor.x + m_dice.Between(-0.25f, 0.25f), -0.6f, 0.6f);
        m_tremor.y = std::clamp(0.8f * m_tremor.y + m_dice.Between(-0.25f, 0.25f), -0.6f, 0.6f);
        const float late = m_dice.Between(0.0f, REPORT_SPREAD);
        const Vec2 reported = m_pos - m_vel * late + m_tremor;
        const Vec2 step = reported - m_reported;
        if (std::fabs(step.x) < 0.01f && std::fabs(step.y) < 0.01f) return {m_reported, TouchPhase::Stationary};
        m_reported = reported;
        return {m_reported, TouchPhase::Moved};
    }

    // A frame with the finger off the glass; true when it is ready to come down again.
    bool Away()
    {
        if (m_upFrames > 0) --m_upFrames;
        return m_upFrames == 0;
    }

    // Comes down again with room to go on the way it was going.
    Touch PressAgain()
    {
        const float w = m_picture.x;
        const float x = m_liftedRight ? m_dice.Between(0.2f, 0.4f) * w : m_dice.Between(0.6f, 0.8f) * w;
        const float y = std::clamp(m_pressY + m_dice.Between(-0.02f, 0.02f) * m_picture.y, 0.15f * m_picture.y,
                                   0.4f * m_picture.y);
        return Press(x, y);
    }

    Touch Hold() const { return {m_reported, TouchPhase::Stationary}; }
    Touch Lift()
    {
        m_down = false;
        return {m_reported, TouchPhase::Ended};
    }

    // Well inside what FingerProblems allows: the reporting spread adds to what the game sees.
    static constexpr float MAX_SPEED = 2.4f;          // picture widths per second
    static constexpr float MAX_ACCELERATION = 30.0f;  // picture widths per second²
    static constexpr float TIME_CONSTANT = 0.12f;     // seconds to close a gap, unhurried
    static constexpr float EDGE_MARGIN = 0.04f;       // of the width: a thumb keeps off the bezel
    static constexpr float REPORT_SPREAD = 0.003f;    // seconds the screen's report lags, varying

private:
    Vec2 m_picture;
    Dice m_dice;
    bool m_down = false;
    Vec2 m_pos, m_vel, m_reported, m_tremor;
    float m_wander = 0.0f;
    float m_pressY = 0.0f;
    bool m_liftedRight = false;
    int m_upFrames = 0;
};

// Pixels on the picture per course unit sideways, at the runner.
float PixelsPerUnit(const Vec3& at)
{
    Camera* cam = Camera::Main();
    if (!cam) return 180.0f;
    const float px = cam->WorldToScreenPoint(at + Vec3(0.5f, 0, 0)).x - cam->WorldToScreenPoint(at - Vec3(0.5f, 0, 0)).x;
    return std::fabs(px) > 1.0f ? px : 180.0f;
}

// Canvas units per picture pixel up the picture, as the controller measures the drag.
float CanvasUnitsPerPixel(Vec2 picture)
{
    Canvas* canvas = CanvasManager::GetMainCanvas();
    RectTransform* rect = canvas ? canvas->GetRectTransform() : nullptr;
    if (!rect) return 1.0f;
    const Camera* cam = canvas->GetRenderMode() != RenderMode::ScreenSpaceOverlay ? Camera::Main() : nullptr;
    Vec2 a, b;
    const float x = picture.x / 2;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*rect, {x, 0.2f * picture.y}, cam, a) ||
        !RectTransformUtility::ScreenPointToLocalPointInRectangle(*rect, {x, 0.3f * picture.y}, cam, b))
        return 1.0f;
    const float u = (b.y - a.y) / (0.1f * picture.y);
    return u > 1e-3f ? u : 1.0f;
}

} // namespace

// ---- routes ----------------------------------------------------------------------------------

float Route::XAt(float z) const
{
    if (points.empty()) return 0.0f;
    if (z <= points.front().z) return points.front().x;
    for (size_t i = 1; i < points.size(); ++i)
        if (z < points[i].z) {
            const Point &a = points[i - 1], &b = points[i];
            return a.x + (b.x - a.x) * (z - a.z) / (b.z - a.z);
        }
    return points.back().x;
}

float Route::TiltAt(float z) const
{
    float tilt = REST_TILT;
    for (const Point& p : points) {
        if (p.z > z) break;
        tilt = p.tilt;
    }
    return tilt;
}

std::string Route::ToText() const
{
    std::string out = "td-route 1\n# z x tilt: the runner's x at z along the course, the chainsaws' tilt from there on\n";
    for (const Point& p : points) out += Number(p.z) + " " + Number(p.x) + " " + Number(p.tilt) + "\n";
    return out;
}

std::optional<Route> Route::FromText(std::string_view text, std::string* error)
{
    Route route;
    int lineNo = 0;
    bool header = false;
    auto fail = [&](const std::string& what) -> std::optional<Route> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<std::string_view> words;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            const size_t s = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            if (i > s) words.push_back(line.substr(s, i - s));
        }
        if (words.empty() || words[0][0] == '#') continue;
        if (!header) {
            if (words.size() != 2 || words[0] != "td-route" || words[1] != "1") return fail("expected the header 'td-route 1'");
            header = true;
            continue;
        }
        if (words.size() != 3) return fail("expected 'z x tilt'");
        Point p;
        float* fields[] = {&p.z, &p.x, &p.tilt};
        for (size_t i = 0; i < 3; ++i) {
            if (!ParseNumber(words[i], *fields[i]) || !std::isfinite(*fields[i]))
                return fail("bad number '" + std::string(words[i]) + "'");
        }
        if (!route.points.empty() && p.z <= route.points.back().z) return fail("z must ascend");
        if (p.tilt < REST_TILT || p.tilt > -REST_TILT)
            return fail("tilt " + std::string(words[2]) + " outside " + Number(REST_TILT) + " to " + Number(-REST_TILT));
        route.points.push_back(p);
    }
    if (!header) return fail("expected the header 'td-route 1'");
    if (route.points.empty()) return fail("a route needs at least one point");
    return route;
}

bool Route::Save(const std::string& file) const { return Files::ReplaceAtomically(file, ToText()); }

std::optional<Route> Route::Load(const std::string& file, std::string* error)
{
    std::string why;
    const std::optional<std::string> text = Files::ReadAll(file, why);
    auto route = text ? FromText(*text, &why) : std::nullopt;
    if (!route && error) *error = text ? file + ": " + why : why;
    return route;
}

// ---- making a track --------------------------------------------------------------------------

MadeTrack MakeTrack(Scene& scene, const Route& route, const MakerOptions& options)
{
    MadeTrack made;
    const Vec2 picture = Screen::Size();
    made.track.SetPictureSize(picture);
    Dice dice(options.seed * 2654435761u + 1u);
    Finger finger(picture, options.seed);
    Input::Reset();

    // A player takes a moment to put the finger down once the stage is ready.
    int readyFrames = 0;
    const int reaction = dice.Frames(12, 30);
    int afterOutcome = -1;
    float unitsPerPixel = 0.0f;
    for (int frame = 0; frame < options.maxFrames; ++frame) {
        ObjRunner* runner = LiveRunner();
        const std::string phase = CurrentPhase();
        Touch touch;
        if (!made.outcome.empty()) {
            // The finger rests a moment after the end, then lifts; the track ends with it up.
            if (!finger.Down()) break;
            touch = afterOutcome-- <= 0 ? finger.Lift() : finger.Hold();
        } else if (finger.Down() && !runner) {
            touch = finger.Hold();
        } else if (finger.Down()) {
            if (unitsPerPixel <= 0.0f) unitsPerPixel = CanvasUnitsPerPixel(picture);
            const Vec3 at = runner->GetTransform().Position();
            // Steer for where the runner will be in a moment, as a player looks ahead.
            const float ahead = at.z + 0.2f * ObjRunner::Z_MOVE_SPEED / ObjRunner::FRAME_SEC;
            const float miss = route.XAt(at.z) - at.x;
            if (runner->IsPlaying()) made.worstMiss = std::max(made.worstMiss, std::fabs(miss));
            const float dx = (route.XAt(ahead) - at.x) * PixelsPerUnit(at);
            const float down = (route.TiltAt(ahead) - REST_TILT) * CANVAS_UNITS_PER_DEGREE / unitsPerPixel;
            touch = finger.Steer(runner->IsPlaying() ? dx : 0.0f, finger.PressY() - down, options.step);
            if (touch.phase == TouchPhase::Ended) ++made.lifts;
        } else if (finger.Lifted()) {
            if (finger.Away()) touch = finger.PressAgain();
        } else if (!finger.Down() && phase == "ready" && ++readyFrames >= reaction) {
            touch = finger.Press(picture.x * dice.Between(0.46f, 0.54f), picture.y * dice.Between(0.23f, 0.29f));
        }
        Input::SetScriptedTouch(touch);
        made.track.Append(touch);
        scene.Step(options.step);

        if (ObjRunner* r = LiveRunner()) {
            made.runnerX = r->GetTransform().Position().x;
            made.runnerZ = r->GetTransform().Position().z;
        }
        const std::string outcome = OutcomeOfPhase(CurrentPhase());
        if (!outcome.empty() && made.outcome.empty()) {
            made.outcome = outcome;
            made.outcomeFrame = frame;
            afterOutcome = dice.Frames(15, 40);
            if (!finger.Down()) break;
        }
    }
    Input::ClearScriptedTouch();
    return made;
}

Route RouteOf(Scene& scene, const InputTrack& track, float tolerance)
{
    struct Sample {
        float z, x, tilt;
    };
    std::vector<Sample> samples;
    Input::Reset();
    auto& input = scene.GetSystem<InputSystem>();
    input.Replay(track);
    const size_t frames = track.FrameCount() + 600;
    for (size_t f = 0; f < frames; ++f) {
        scene.Step(track.StepAt(f, 1.0f / 60.0f));
        ObjRunner* r = LiveRunner();
        if (r && r->IsPlaying()) {
            const Vec3 p = r->GetTransform().Position();
            // Half-degree steps: the tilt a finger can hold.
            const float tilt = std::round(r->GetChainsawRot() * 2.0f) / 2.0f;
            if (samples.empty() || p.z > samples.back().z + 1e-4f) samples.push_back({p.z, p.x, tilt});
        }
        if (!OutcomeOfPhase(CurrentPhase()).empty()) break;
    }
    input.StopReplay();

    Route route;
    if (samples.empty()) return route;
    // The fewest points that keep every sample of a stretch of one tilt within the tolerance.
    std::vector<bool> keep(samples.size(), false);
    auto simplify = [&](auto&& self, size_t a, size_t b) -> void {
        keep[a] = keep[b] = true;
        float worst = 0.0f;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const float t = (samples[i].z - samples[a].z) / (samples[b].z - samples[a].z);
            const float d = std::fabs(samples[i].x - (samples[a].x + t * (samples[b].x - samples[a].x)));
            if (d > worst) worst = d, at = i;
        }
        if (worst > tolerance) {
            self(self, a, at);
            self(self, at, b);
        }
    };
    size_t start = 0;
    for (size_t i = 1; i <= samples.size(); ++i)
        if (i == samples.size() || samples[i].tilt != samples[start].tilt) {
            simplify(simplify, start, i - 1);
            start = i;
        }
    // Centimetres along and millimetres across are all a route needs, and they read well.
    auto round = [](float v, double unit) { return static_cast<float>(std::round(v / unit) * unit); };
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!keep[i]) continue;
        const Route::Point p{round(samples[i].z, 0.01), round(samples[i].x, 0.001), samples[i].tilt};
        if (route.points.empty() || p.z > route.points.back().z) route.points.push_back(p);
    }
    return route;
}

} // namespace td::game
