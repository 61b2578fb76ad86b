#pragma once
// Runs a scene without a display at a fixed step from an input track, the way the window would
// have run it, and tells what happened: the outcome of each stage as the game reports it, the
// heaviest frame's draw calls and triangles, PNG frames every k frames and one contact sheet.
//
// The player knows nothing of the game: the host hands it a probe that reads the game's stage
// number and phase each frame and says which phases are outcomes.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/InputTrack.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Screenshot.h"
#include "platform/render/Window.h"

namespace td {

struct PlayerOptions {
    int maxFrames = 60 * 60 * 3;
    // The time step of every frame a track recorded at real speed does not give its own.
    float step = 1.0f / 60.0f;
    // PNG of the whole drawable (bars included) every this many frames; 0 writes none.
    int pictureEvery = 0;
    // One picture of thumbnails of the run, evenly spaced over it (24 to 48 of them), taken from
    // the written frames when there are any.
    bool contactSheet = false;
    std::string outDir = "play";
    // Frames the run goes on after the first outcome, so its effect is in the pictures; negative
    // runs to maxFrames whatever happens.
    int framesAfterOutcome = -1;
};

struct PlayerProbe {
    std::function<int()> stage;             // 0 while no stage is live
    std::function<std::string()> phase;      // the game's phase this frame ("" for none)
    std::function<std::string(const std::string& phase)> outcome;  // "" when the phase is no outcome
    std::function<void(int64_t frame)> afterFrame;  // optional: sees the scene after each frame's step
};

struct PlayerOutcome {
    int64_t frame = 0;  // counted from 0, the first frame of the run
    double seconds = 0.0;  // game time at the end of that frame
    int stage = 0;
    std::string outcome;
};

struct FrameFigure {
    int value = 0;
    int64_t frame = -1;
};

struct PlayerReport {
    int64_t framesRun = 0;
    double secondsRun = 0.0;
    std::vector<PlayerOutcome> outcomes;
    std::string lastPhase;
    int lastStage = 0;
    FrameFigure maxDrawCalls, maxTriangles;
    FrameStats heaviest;  // the whole figures of the frame with the most draw calls
    double meanDrawCalls = 0.0, meanTriangles = 0.0;
    std::vector<std::string> pictures;
    std::string contactSheet;
    std::vector<int64_t> sheetFrames;  // the frames on the sheet, in order
    std::vector<std::string> errors;  // pictures that could not be written
};

// Frames with more than this are over a phone's comfortable budget.
constexpr int DRAW_CALL_BUDGET = 150;
constexpr int TRIANGLE_BUDGET = 150000;

// The headless run one frame at a time, for hosts that own the frame rhythm (a browser page
// replaying a track in its animation frames). The scene, track, options, probe and log must
// outlive it.
class HeadlessRun {
public:
    HeadlessRun(Scene& scene, const InputTrack& track, const PlayerOptions& options, const PlayerProbe& probe,
                std::ostream& log);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Steps one frame; false (and no step) once the run is over.
    bool Frame();
    bool Done() const { return m_frame >= m_stopAt; }
    const PlayerReport& Report() const { return m_report; }
    // Writes the contact sheet, ends the replay and hands over the report; Frame() does nothing after.
    PlayerReport Finish();

private:
    void TakePictures();

    Scene& m_scene;
    const InputTrack& m_track;
    const PlayerOptions& m_options;
    const PlayerProbe& m_probe;
    std::ostream& m_log;
    PlayerReport m_report;
    bool m_pictures = false;
    bool m_finished = false;
    int64_t m_sheetEvery = 0;
    int64_t m_frame = 0;
    int64_t m_stopAt = 0;
    double m_startTime = 0.0;
    std::vector<Bitmap> m_thumbs;
    long long m_drawSum = 0, m_triSum = 0;
    std::string m_phase;
};

// Steps `scene` until maxFrames, or until framesAfterOutcome frames after the first outcome, each
// frame with the track's own step where it has one.
// Pictures need the scene's RenderSystem to be attached to `window` (an offscreen one, say);
// without one the figures still come from the frame plan. Progress lines go to `log`.
PlayerReport RunHeadless(Scene& scene, const InputTrack& track, const PlayerOptions& options,
                         const PlayerProbe& probe, std::ostream& log);

// The closing summary: outcomes by stage, the figures against their budgets, where pictures went.
void PrintReport(const PlayerReport& report, const PlayerOptions& options, std::ostream& out);

// A track for runs that were given none: the finger goes down at `startFrame` at the bottom
// middle of a 1080 × 1920 picture (the track says so: scale it to another) and stays there until
// `frames`.
InputTrack HoldTrack(size_t frames, size_t startFrame = 10);

} // namespace td
