/*
 * Steps a scene through an input track without waiting for real time and gathers a report as it
 * goes. The HeadlessRun constructor attaches the track, each Frame advances the scene, updates the
 * figures, watches the probe's phase for outcomes and may take pictures, and Finish writes the
 * contact sheet and detaches the track. RunHeadless is that sequence in one call, and PrintReport
 * turns the result into text. An outcome can bring m_stopAt forward, which is how a run ends
 * before maxFrames.
 */
#include "host/HeadlessPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

#include "host/ContactSheet.h"
#include "platform/input/Touch.h"
#include "platform/render/RenderSystem.h"

namespace td {

namespace fs = std::filesystem;

namespace {

// The sheet keeps between SHEET_THUMBS / 2 and SHEET_THUMBS thumbnails, evenly spaced over the
// run however long it turns out to be: whenever it fills up, every other one goes and the spacing
// doubles.
constexpr size_t SHEET_THUMBS = 48;
// In frames, and used when no frame pictures are asked for; otherwise the sheet starts at their
// spacing.
constexpr int SHEET_FIRST_SPACING = 10;
constexpr int THUMB_WIDTH = 180;

std::string FrameFile(const std::string& dir, int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (fs::path(dir) / name).string();
}

} // namespace

HeadlessRun::HeadlessRun(Scene& scene, const InputTrack& track, const PlayerOptions& options,
                         const PlayerProbe& probe, std::ostream& log)
    : m_scene(scene), m_track(track), m_options(options), m_probe(probe), m_log(log), m_stopAt(options.maxFrames),
      m_startTime(scene.Time().gameTime)
{
    auto& render = scene.GetSystem<RenderSystem>();
    // Both kinds of picture need a GPU. Without one the run still goes ahead and the report
    // carries a note.
    m_pictures = render.HasGpu() && (options.pictureEvery > 0 || options.contactSheet);
    if ((options.pictureEvery > 0 || options.contactSheet) && !render.HasGpu())
        m_report.errors.push_back("no GL ES context: no pictures, figures from the frame plan only");
    // Starting from pictureEvery, and later just doubling, keeps every sheet frame among the
    // written ones: with 30, the sheet takes frames 0, 30, 60 and later 0, 60, 120.
    m_sheetEvery = options.pictureEvery > 0 ? options.pictureEvery : SHEET_FIRST_SPACING;
    if (m_pictures) {
        std::error_code ec;
        fs::create_directories(options.outDir, ec);
        if (ec) m_report.errors.push_back("cannot make '" + options.outDir + "': " + ec.message());
    }

    Input::Reset();
    scene.GetSystem<InputSystem>().Replay(track);
    // Read before the first step, so the phase the game is already in does not count as a change.
    m_phase = probe.phase ? probe.phase() : std::string();
}

HeadlessRun::~HeadlessRun()
{
    // Covers a run abandoned before Finish: the scene is released from the track, but no contact
    // sheet is written.
    if (!m_finished) m_scene.GetSystem<InputSystem>().StopReplay();
}

bool HeadlessRun::Frame()
{
    if (m_finished || Done()) return false;
    // m_frame already points at the next frame from here on, which is why TakePictures subtracts
    // one.
    const int64_t frame = m_frame++;
    auto& render = m_scene.GetSystem<RenderSystem>();
    m_scene.Step(m_track.StepAt(static_cast<size_t>(frame), m_options.step));
    ++m_report.framesRun;
    // Taken from the scene's own clock, less its value at construction, so a scene that had
    // already run for a while still reports this run alone.
    m_report.secondsRun = m_scene.Time().gameTime - m_startTime;

    const FrameStats& s = render.Stats();
    m_drawSum += s.drawCalls;
    m_triSum += s.triangles;
    // The test for a negative frame lets the first frame register even with zero draw calls. The
    // strict comparison keeps the earliest of equally heavy frames.
    if (s.drawCalls > m_report.maxDrawCalls.value || m_report.maxDrawCalls.frame < 0) {
        m_report.maxDrawCalls = {s.drawCalls, frame};
        m_report.heaviest = s;
    }
    if (s.triangles > m_report.maxTriangles.value || m_report.maxTriangles.frame < 0)
        m_report.maxTriangles = {s.triangles, frame};

    const int stage = m_probe.stage ? m_probe.stage() : 0;
    const std::string now = m_probe.phase ? m_probe.phase() : std::string();
    // The outcome is asked for on a change of phase alone, so a "won" phase that lasts 100 frames
    // is reported once.
    if (now != m_phase) {
        m_log << "frame " << frame << ": stage " << stage << " " << (m_phase.empty() ? "-" : m_phase) << " -> "
              << (now.empty() ? "-" : now) << "\n";
        const std::string outcome = m_probe.outcome ? m_probe.outcome(now) : std::string();
        if (!outcome.empty()) {
            m_report.outcomes.push_back({frame, m_report.secondsRun, stage, outcome});
            m_log << "stage " << stage << ": " << outcome << " at frame " << frame << " (" << m_report.secondsRun
                  << " s)\n";
            // Later outcomes do not move the end again. With a first outcome at frame 200 and 30
            // frames to follow, m_stopAt becomes 231 and frame 230 is the last; maxFrames still
            // wins if it is smaller.
            if (m_options.framesAfterOutcome >= 0 && m_report.outcomes.size() == 1)
                m_stopAt = std::min<int64_t>(m_stopAt, frame + 1 + m_options.framesAfterOutcome);
        }
        m_phase = now;
    }
    m_report.lastPhase = now;
    m_report.lastStage = stage;
    if (m_probe.afterFrame) m_probe.afterFrame(frame);

    // Pictures are read before Present hands the frame over, and after the probe's afterFrame
    // callback.
    TakePictures();
    if (GameWindow* w = render.Window()) w->Present();
    return true;
}

void HeadlessRun::TakePictures()
{
    const int64_t frame = m_frame - 1;
    const bool writeFrame = m_pictures && m_options.pictureEvery > 0 && frame % m_options.pictureEvery == 0;
    const bool sheetFrame = m_pictures && m_options.contactSheet && frame % m_sheetEvery == 0;
    if (!writeFrame && !sheetFrame) return;
    // One read of the target serves both the PNG and the thumbnail when they fall on the same
    // frame.
    Bitmap whole;
    if (!m_scene.GetSystem<RenderSystem>().ReadWholeTarget(whole)) return;
    if (writeFrame) {
        std::string error;
        const std::string file = FrameFile(m_options.outDir, frame);
        if (Screenshot::WritePng(file, whole, error)) m_report.pictures.push_back(file);
        else m_report.errors.push_back(error);
    }
    if (sheetFrame) {
        // Keeps the picture's shape: 1080 by 1920 gives a height of 320. The inner max avoids a
        // division by zero, the outer one a thumbnail with no rows.
        const int h = std::max(1, THUMB_WIDTH * whole.height / std::max(1, whole.width));
        m_thumbs.push_back(Thumbnail(whole, THUMB_WIDTH, h));
        m_report.sheetFrames.push_back(frame);
        if (m_thumbs.size() >= SHEET_THUMBS) {
            // Entry 0 stays, and each source lies ahead of its target, so nothing is overwritten
            // before it is moved. At spacing 10 the sheet fills at frame 470; frames 0, 20, up to
            // 460 remain, and 480 comes next at the new spacing of 20.
            for (size_t i = 1; 2 * i < m_thumbs.size(); ++i) {
                m_thumbs[i] = std::move(m_thumbs[2 * i]);
                m_report.sheetFrames[i] = m_report.sheetFrames[2 * i];
            }
            m_thumbs.resize((m_thumbs.size() + 1) / 2);
            m_report.sheetFrames.resize(m_thumbs.size());
            m_sheetEvery *= 2;
        }
    }
}

PlayerReport HeadlessRun::Finish()
{
    // A second call returns the same report without writing the sheet or stopping the replay
    // again.
    if (m_finished) return m_report;
    m_finished = true;
    PlayerReport& report = m_report;
    if (report.framesRun > 0) {
        report.meanDrawCalls = static_cast<double>(m_drawSum) / static_cast<double>(report.framesRun);
        report.meanTriangles = static_cast<double>(m_triSum) / static_cast<double>(report.framesRun);
    }
    if (!m_thumbs.empty()) {
        std::string error;
        const std::string file = (fs::path(m_options.outDir) / "contact-sheet.png").string();
        ContactSheetLayout layout;
        layout.columns = 8;
        if (Screenshot::WritePng(file, MakeContactSheet(m_thumbs, layout), error)) report.contactSheet = file;
        else report.errors.push_back(error);
        m_thumbs.clear();
    }
    // Without a written sheet the list of its frames would describe nothing, so it is emptied.
    if (report.contactSheet.empty()) report.sheetFrames.clear();
    m_scene.GetSystem<InputSystem>().StopReplay();
    return report;
}

PlayerReport RunHeadless(Scene& scene, const InputTrack& track, const PlayerOptions& options,
                         const PlayerProbe& probe, std::ostream& log)
{
    HeadlessRun run(scene, track, options, probe, log);
    while (run.Frame()) {
    }
    return run.Finish();
}

void PrintReport(const PlayerReport& r, const PlayerOptions& options, std::ostream& out)
{
    out << "ran " << r.framesRun << " frames (" << r.secondsRun << " s";
    // Detects a track with its own timing by its total: 600 frames at 1/60 s should take 10 s, so
    // a run of 10.4 s is not labelled with a frame rate. The tolerance absorbs rounding.
    if (r.framesRun > 0 && std::abs(r.secondsRun - static_cast<double>(r.framesRun) * options.step) > 1e-3)
        out << ", the track's own steps";
    else
        out << " at " << 1.0 / options.step << " fps";
    out << ")\n";
    // The map orders the lines by stage number, while outcomes within a stage stay in the order
    // they happened.
    std::map<int, std::vector<std::string>> byStage;
    for (const PlayerOutcome& o : r.outcomes) byStage[o.stage].push_back(o.outcome + " at frame " + std::to_string(o.frame));
    for (const auto& [stage, list] : byStage) {
        out << "stage " << stage << ":";
        for (size_t i = 0; i < list.size(); ++i) out << (i ? ", " : " ") << list[i];
        out << "\n";
    }
    // Looks at the newest outcome alone. If stages 1 and 2 ended and the run stopped during stage
    // 3, an extra line says stage 3 has none yet.
    const bool lastHasOutcome = !r.outcomes.empty() && r.outcomes.back().stage == r.lastStage;
    if (r.lastStage > 0 && !lastHasOutcome)
        out << "stage " << r.lastStage << ": no outcome yet (" << (r.lastPhase.empty() ? "-" : r.lastPhase) << ")\n";
    // The limit itself is allowed: 150 draw calls are within the budget, 151 are over.
    auto budget = [](int v, int limit) { return v <= limit ? "within" : "OVER"; };
    out << "draw calls per frame: max " << r.maxDrawCalls.value << " (frame " << r.maxDrawCalls.frame << "), mean "
        << static_cast<int>(r.meanDrawCalls + 0.5) << "; budget " << DRAW_CALL_BUDGET << ": "
        << budget(r.maxDrawCalls.value, DRAW_CALL_BUDGET) << " (that frame: " << r.heaviest.shadowDrawCalls
        << " in the shadow pass, " << r.heaviest.meshesDrawn << " meshes drawn, " << r.heaviest.meshesCulled
        << " culled, " << r.heaviest.uiQuads << " UI quads)\n";
    out << "triangles per frame: max " << r.maxTriangles.value << " (frame " << r.maxTriangles.frame << "), mean "
        << static_cast<long long>(r.meanTriangles + 0.5) << "; budget " << TRIANGLE_BUDGET << ": "
        << budget(r.maxTriangles.value, TRIANGLE_BUDGET) << "\n";
    if (!r.pictures.empty()) out << "frames: " << r.pictures.size() << " PNG files in " << options.outDir << "\n";
    // The spacing comes from the first two sheet frames, as it may have doubled during the run; a
    // single frame prints 0.
    if (!r.contactSheet.empty())
        out << "contact sheet: " << r.contactSheet << " (" << r.sheetFrames.size() << " frames, every "
            << (r.sheetFrames.size() > 1 ? r.sheetFrames[1] - r.sheetFrames[0] : 0) << ")\n";
    for (const std::string& e : r.errors) out << "note: " << e << "\n";
}

// HoldTrack(100, 10) gives ten empty frames, a Began at frame 10 and Stationary up to frame 99,
// with no Ended. A startFrame at or past frames gives no touch at all.
InputTrack HoldTrack(size_t frames, size_t startFrame)
{
    InputTrack t;
    t.SetPictureSize({1080.0f, 1920.0f});
    const Vec2 at{540.0f, 480.0f};
    for (size_t f = 0; f < frames; ++f) {
        if (f < startFrame) t.Append({});
        else t.Append({at, f == startFrame ? TouchPhase::Began : TouchPhase::Stationary});
    }
    return t;
}

} // namespace td
