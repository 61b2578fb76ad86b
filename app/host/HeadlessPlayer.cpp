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
constexpr int SHEET_FIRST_SPACING = 10;
constexpr int THUMB_WIDTH = 180;

std::string FrameFile(const std::string& dir, int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (fs::path(dir) / name).string();
}

} // namespace

PlayerReport RunHeadless(Scene& scene, const InputTrack& track, const PlayerOptions& options,
                         const PlayerProbe& probe, std::ostream& log)
{
    PlayerReport report;
    auto& render = scene.GetSystem<RenderSystem>();
    const bool pictures = render.HasGpu() && (options.pictureEvery > 0 || options.contactSheet);
    if ((options.pictureEvery > 0 || options.contactSheet) && !render.HasGpu())
        report.errors.push_back("no GL ES context: no pictures, figures from the frame plan only");
    int64_t sheetEvery = options.pictureEvery > 0 ? options.pictureEvery : SHEET_FIRST_SPACING;
    if (pictures) {
        std::error_code ec;
        fs::create_directories(options.outDir, ec);
        if (ec) report.errors.push_back("cannot make '" + options.outDir + "': " + ec.message());
    }

    Input::Reset();
    scene.GetSystem<InputSystem>().Replay(track);

    std::vector<Bitmap> thumbs;
    long long drawSum = 0, triSum = 0;
    std::string phase = probe.phase ? probe.phase() : std::string();
    int64_t stopAt = options.maxFrames;
    const double startTime = scene.Time().gameTime;
    for (int64_t frame = 0; frame < stopAt; ++frame) {
        scene.Step(track.StepAt(static_cast<size_t>(frame), options.step));
        ++report.framesRun;
        report.secondsRun = scene.Time().gameTime - startTime;

        const FrameStats& s = render.Stats();
        drawSum += s.drawCalls;
        triSum += s.triangles;
        if (s.drawCalls > report.maxDrawCalls.value || report.maxDrawCalls.frame < 0) {
            report.maxDrawCalls = {s.drawCalls, frame};
            report.heaviest = s;
        }
        if (s.triangles > report.maxTriangles.value || report.maxTriangles.frame < 0) report.maxTriangles = {s.triangles, frame};

        const int stage = probe.stage ? probe.stage() : 0;
        const std::string now = probe.phase ? probe.phase() : std::string();
        if (now != phase) {
            log << "frame " << frame << ": stage " << stage << " " << (phase.empty() ? "-" : phase) << " -> "
                << (now.empty() ? "-" : now) << "\n";
            const std::string outcome = probe.outcome ? probe.outcome(now) : std::string();
            if (!outcome.empty()) {
                report.outcomes.push_back({frame, report.secondsRun, stage, outcome});
                log << "stage " << stage << ": " << outcome << " at frame " << frame << " (" << report.secondsRun
                    << " s)\n";
                if (options.framesAfterOutcome >= 0 && report.outcomes.size() == 1)
                    stopAt = std::min<int64_t>(stopAt, frame + 1 + options.framesAfterOutcome);
            }
            phase = now;
        }
        report.lastPhase = now;
        report.lastStage = stage;
        if (probe.afterFrame) probe.afterFrame(frame);

        const bool writeFrame = pictures && options.pictureEvery > 0 && frame % options.pictureEvery == 0;
        const bool sheetFrame = pictures && options.contactSheet && frame % sheetEvery == 0;
        if (writeFrame || sheetFrame) {
            Bitmap whole;
            if (render.ReadWholeTarget(whole)) {
                if (writeFrame) {
                    std::string error;
                    const std::string file = FrameFile(options.outDir, frame);
                    if (Screenshot::WritePng(file, whole, error)) report.pictures.push_back(file);
                    else report.errors.push_back(error);
                }
                if (sheetFrame) {
                    const int h = std::max(1, THUMB_WIDTH * whole.height / std::max(1, whole.width));
                    thumbs.push_back(Thumbnail(whole, THUMB_WIDTH, h));
                    report.sheetFrames.push_back(frame);
                    if (thumbs.size() >= SHEET_THUMBS) {
                        for (size_t i = 1; 2 * i < thumbs.size(); ++i) {
                            thumbs[i] = std::move(thumbs[2 * i]);
                            report.sheetFrames[i] = report.sheetFrames[2 * i];
                        }
                        thumbs.resize((thumbs.size() + 1) / 2);
                        report.sheetFrames.resize(thumbs.size());
                        sheetEvery *= 2;
                    }
                }
            }
        }
        if (GameWindow* w = render.Window()) w->Present();
    }
    if (report.framesRun > 0) {
        report.meanDrawCalls = static_cast<double>(drawSum) / static_cast<double>(report.framesRun);
        report.meanTriangles = static_cast<double>(triSum) / static_cast<double>(report.framesRun);
    }
    if (!thumbs.empty()) {
        std::string error;
        const std::string file = (fs::path(options.outDir) / "contact-sheet.png").string();
        ContactSheetLayout layout;
        layout.columns = 8;
        if (Screenshot::WritePng(file, MakeContactSheet(thumbs, layout), error)) report.contactSheet = file;
        else report.errors.push_back(error);
    }
    if (report.contactSheet.empty()) report.sheetFrames.clear();
    scene.GetSystem<InputSystem>().StopReplay();
    return report;
}

void PrintReport(const PlayerReport& r, const PlayerOptions& options, std::ostream& out)
{
    out << "ran " << r.framesRun << " frames (" << r.secondsRun << " s";
    if (r.framesRun > 0 && std::abs(r.secondsRun - static_cast<double>(r.framesRun) * options.step) > 1e-3)
        out << ", the track's own steps";
    else
        out << " at " << 1.0 / options.step << " fps";
    out << ")\n";
    std::map<int, std::vector<std::string>> byStage;
    for (const PlayerOutcome& o : r.outcomes) byStage[o.stage].push_back(o.outcome + " at frame " + std::to_string(o.frame));
    for (const auto& [stage, list] : byStage) {
        out << "stage " << stage << ":";
        for (size_t i = 0; i < list.size(); ++i) out << (i ? ", " : " ") << list[i];
        out << "\n";
    }
    const bool lastHasOutcome = !r.outcomes.empty() && r.outcomes.back().stage == r.lastStage;
    if (r.lastStage > 0 && !lastHasOutcome)
        out << "stage " << r.lastStage << ": no outcome yet (" << (r.lastPhase.empty() ? "-" : r.lastPhase) << ")\n";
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
    if (!r.contactSheet.empty())
        out << "contact sheet: " << r.contactSheet << " (" << r.sheetFrames.size() << " frames, every "
            << (r.sheetFrames.size() > 1 ? r.sheetFrames[1] - r.sheetFrames[0] : 0) << ")\n";
    for (const std::string& e : r.errors) out << "note: " << e << "\n";
}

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
