/*
 * Drives the touch pipeline end to end: SDL events are mapped to pointer events, a tracker boils
 * those down to one touch per frame, and the touches can be recorded as a track, written as text
 * and replayed into a scene. Expected touches are mostly written as short strings, so a whole run
 * compares as a list with one entry per frame. Time passes one frame at a time: a frame's events
 * must be pushed before the touch is read or the scene is stepped. Input is state shared by the
 * whole process, which is why the fixture resets it around every test.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Scene.h"
#include "platform/input/FingerCheck.h"
#include "platform/input/InputTrack.h"
#include "platform/input/SdlTouch.h"
#include "platform/input/Touch.h"
#include "platform/input/TouchTracker.h"

using namespace td;

namespace {

// The enum value is used directly as the index, so this list must keep the order of TouchPhase,
// counted from 0. A new phase needs its name here too, or the lookup runs past the array.
const char* PhaseName(TouchPhase p)
{
    static const char* names[] = {"None", "Began", "Moved", "Stationary", "Ended", "Canceled"};
    return names[static_cast<int>(p)];
}

// Rounds to whole pixels, so small float errors from the mapping don't break an expected string.
// Tests that care about exact floats compare positions directly instead. None leaves the position
// out, as there is no touch for it to belong to.
std::string Show(const Touch& t)
{
    if (t.phase == TouchPhase::None) return "None";
    return std::string(PhaseName(t.phase)) + "(" + std::to_string(std::lround(t.position.x)) + "," +
           std::to_string(std::lround(t.position.y)) + ")";
}

// A 1080 × 1920 window that is all game picture, so window y maps to 1920 - y.
TouchViewport Plain() { return TouchViewport{}; }

// Window coordinates, with y growing downwards. The default `which` of 0 stands for a real mouse;
// passing SDL_TOUCH_MOUSEID makes it the copy SDL derives from a finger.
SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// `state` is a mask of the buttons held during the motion, not a button number. The default is
// therefore a drag with the left button, and 0 is a plain hover.
SDL_Event MouseMove(int x, int y, Uint32 state = SDL_BUTTON_LMASK, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// x and y are fractions of the window from 0 to 1, not pixels. The device id must differ from
// SDL_MOUSE_TOUCHID for the event to count as a real finger.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = 1)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// SDL puts all window events under one type; what happened is told by the inner `event` field, so
// both must be set.
SDL_Event FocusLost()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// Feeds each frame's events through the mapper and the tracker; returns the frames' touches.
std::vector<std::string> Feed(const std::vector<std::vector<SDL_Event>>& frames, const TouchViewport& vp = Plain())
{
    // One tracker serves all frames, because a held touch and a press that has to wait both carry
    // over from one frame to the next.
    TouchTracker tracker;
    std::vector<std::string> out;
    for (const auto& events : frames) {
        for (const SDL_Event& e : events)
            if (auto p = MapSdlEvent(e, vp)) tracker.Push(*p);
        // Read exactly once per frame, even when no event came: an empty frame is what turns Began
        // into Stationary, or delivers the Ended of a click that began and ended within one frame.
        out.push_back(Show(tracker.Next()));
    }
    return out;
}

using Frames = std::vector<std::vector<SDL_Event>>;
using Shown = std::vector<std::string>;

// Resetting afterwards matters as much as before: a test may install a device source that captures
// its local tracker by reference, and that tracker is gone once the test body returns.
struct InputTest : ::testing::Test {
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }
};

} // namespace

TEST_F(InputTest, MouseButtonAndMotionGiveTouchPhases)
{
    // `expected` holds one string per entry of `frames`, since Feed answers empty frames too.
    struct Case {
        const char* what;
        Frames frames;
        Shown expected;
    };
    // In the first case y 1720 becomes 1920 - 1720 = 200. Its third frame holds two motions and
    // shows just the last one, (110,1700) as (110,220). The motion after that goes to the same
    // point and so counts as Stationary, while the release at x 120 moves the touch without a
    // Moved of its own: Ended carries the new position.
    const Case cases[] = {
        {"press, hold, drag, hold, release",
         {{MouseButton(SDL_MOUSEBUTTONDOWN, 100, 1720)}, {}, {MouseMove(105, 1720), MouseMove(110, 1700)},
          {MouseMove(110, 1700)}, {MouseButton(SDL_MOUSEBUTTONUP, 120, 1700)}, {}},
         {"Began(100,200)", "Stationary(100,200)", "Moved(110,220)", "Stationary(110,220)", "Ended(120,220)", "None"}},
        {"a click between two frames is still seen",
         {{MouseButton(SDL_MOUSEBUTTONDOWN, 10, 1910), MouseButton(SDL_MOUSEBUTTONUP, 10, 1910)}, {}, {}},
         {"Began(10,10)", "Ended(10,10)", "None"}},
        {"release and press again in one frame: the new press waits a frame",
         {{MouseButton(SDL_MOUSEBUTTONDOWN, 10, 1910)},
          {MouseButton(SDL_MOUSEBUTTONUP, 10, 1910), MouseButton(SDL_MOUSEBUTTONDOWN, 50, 1870)},
          {}},
         {"Began(10,10)", "Ended(10,10)", "Began(50,50)"}},
        {"hovering, other buttons and motion after release are no touch",
         {{MouseMove(10, 10, 0)}, {MouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT)},
          {MouseButton(SDL_MOUSEBUTTONDOWN, 0, 1920)}, {MouseButton(SDL_MOUSEBUTTONUP, 0, 1920)}, {MouseMove(5, 5)}},
         {"None", "None", "Began(0,0)", "Ended(0,0)", "None"}},
        {"losing focus cancels",
         {{MouseButton(SDL_MOUSEBUTTONDOWN, 0, 1920)}, {FocusLost()}, {MouseButton(SDL_MOUSEBUTTONUP, 0, 1920)}},
         {"Began(0,0)", "Canceled(0,0)", "None"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed(c.frames), c.expected) << c.what;
}

TEST_F(InputTest, OneFingerIsFollowedAndMirroredEventsAreDropped)
{
    // SDL sends each finger event a second time as a mouse event (which = SDL_TOUCH_MOUSEID), and
    // may send mouse events a second time as touches (touchId = SDL_MOUSE_TOUCHID).
    EXPECT_FALSE(MapSdlEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), Plain()));
    EXPECT_FALSE(MapSdlEvent(MouseMove(5, 5, SDL_BUTTON_LMASK, SDL_TOUCH_MOUSEID), Plain()));
    // The reverse mirror: a touch made from the mouse would otherwise start a second press beside
    // the mouse event itself.
    EXPECT_FALSE(MapSdlEvent(Finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID), Plain()));

    // Finger 7 owns the touch from its press to its lift. Finger 8 and the real mouse press change
    // nothing meanwhile, and lifting finger 8 must not end the touch of 7. Once 7 is up, its stray
    // motion gives None, and the last frame shows that another finger may then start a touch.
    const Frames frames = {
        {Finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f), MouseButton(SDL_MOUSEBUTTONDOWN, 540, 960, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
        {Finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f), Finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f)},  // a second finger
        {Finger(SDL_FINGERMOTION, 7, 0.25f, 0.75f), MouseMove(270, 1440, SDL_BUTTON_LMASK, SDL_TOUCH_MOUSEID)},
        {Finger(SDL_FINGERUP, 8, 0.2f, 0.2f), MouseButton(SDL_MOUSEBUTTONDOWN, 1, 1)},  // real mouse while a finger is down
        {Finger(SDL_FINGERUP, 7, 0.25f, 0.75f), MouseButton(SDL_MOUSEBUTTONUP, 270, 1440, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
        {Finger(SDL_FINGERMOTION, 7, 0.3f, 0.3f)},
        {Finger(SDL_FINGERDOWN, 8, 0.0f, 1.0f)},
    };
    // Finger 7 goes from 0.5 × 1080 = 540 and 1920 - 0.5 × 1920 = 960 to 0.25 × 1080 = 270 and
    // 1920 - 0.75 × 1920 = 480.
    EXPECT_EQ(Feed(frames), (Shown{"Began(540,960)", "Stationary(540,960)", "Moved(270,480)", "Stationary(270,480)",
                                  "Ended(270,480)", "None", "Began(0,0)"}));
}

TEST_F(InputTest, LetterboxedPictureMapsWindowPointsToPicturePixels)
{
    // A square 1000 × 1000 window: the 9:16 picture is 562.5 wide, with bars left and right.
    TouchViewport vp;
    // The picture is as high as the window, so its width is 1000 × 9 / 16 = 562.5 and each bar
    // takes (1000 - 562.5) / 2 = 218.75. One window unit is 1920 / 1000 = 1.92 picture pixels on
    // both axes.
    vp.windowSize = {1000, 1000};
    vp.pictureOrigin = {218.75f, 0};
    vp.pictureSize = {562.5f, 1000};
    vp.screenSize = {1080, 1920};
    EXPECT_EQ(vp.WindowToScreen({218.75f, 0}), Vec2(0, 1920));    // top left of the picture
    EXPECT_EQ(vp.WindowToScreen({781.25f, 1000}), Vec2(1080, 0));  // bottom right
    EXPECT_EQ(vp.WindowToScreen({500, 500}), Vec2(540, 960));
    // Points on a bar are not clamped to the picture: (100 - 218.75) × 1.92 gives x = -228.
    EXPECT_LT(vp.WindowToScreen({100, 500}).x, 0.0f);  // on the left bar

    auto mouse = MapSdlEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 500, 250), vp);
    ASSERT_TRUE(mouse);
    // (500 - 218.75) × 1.92 = 540 across, and 1920 - 250 × 1.92 = 1440 up from the bottom.
    EXPECT_EQ(mouse->position, Vec2(540, 1440));
    // Fingers come as fractions of the whole window, bars included.
    auto finger = MapSdlEvent(Finger(SDL_FINGERDOWN, 1, 0.5f, 0.25f), vp);
    ASSERT_TRUE(finger);
    EXPECT_EQ(finger->position, Vec2(540, 1440));
    // 0.21875 of the 1000 wide window is 218.75, just where the left bar ends, and a y of 1 is the
    // bottom edge, so this is the picture's origin.
    auto corner = MapSdlEvent(Finger(SDL_FINGERMOTION, 1, 0.21875f, 1.0f), vp);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->position, Vec2(0, 0));
}

namespace {

// Thirteen frames chosen to be awkward for a text format: fractions with many digits, a tiny and a
// negative value, a Stationary that changes position, a second touch at the origin, one touch that
// ends and one that is canceled, and idle frames at both ends.
InputTrack SampleTrack()
{
    InputTrack t;
    t.Append({});
    t.Append({{540, 700.5f}, TouchPhase::Began});
    t.Append({{540, 700.5f}, TouchPhase::Stationary});
    t.Append({{548.123456f, 698.1f}, TouchPhase::Moved});
    t.Append({{548.123456f, 698.1f}, TouchPhase::Stationary});
    t.Append({{548.123456f, 698.1f}, TouchPhase::Stationary});
    t.Append({{1e-7f, -3.25f}, TouchPhase::Stationary});  // a script may jump without moving
    t.Append({{1e-7f, -3.25f}, TouchPhase::Ended});
    t.Append({});
    t.Append({{0, 0}, TouchPhase::Began});
    t.Append({{0, 0}, TouchPhase::Canceled});
    t.Append({});
    t.Append({});
    return t;
}

// Compares the floats exactly, unlike Show, so a digit lost in writing or reading a track is
// noticed. The counts are checked first, which keeps At in range for both tracks. Frame steps and
// picture size are not compared; tests that need them check them separately.
bool SameFrames(const InputTrack& a, const InputTrack& b)
{
    if (a.FrameCount() != b.FrameCount()) return false;
    for (size_t i = 0; i < a.FrameCount(); ++i) {
        const Touch &x = a.At(i), &y = b.At(i);
        if (x.phase != y.phase || x.position.x != y.position.x || x.position.y != y.position.y) return false;
    }
    return true;
}

} // namespace

TEST_F(InputTest, TrackTextRoundTripsBitForBitAndListsOnlyChanges)
{
    InputTrack t = SampleTrack();
    std::string text = t.ToText();
    auto back = InputTrack::FromText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_TRUE(SameFrames(t, *back)) << text;
    // Header, length, comment, and one line per change: the held frames and the idle tail are implied.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 6);

    // A comment may precede the header and blank lines are skipped. Frame 0 comes before the first
    // entry and is None, frame 2 is filled in as Stationary at frame 1's position, and frame 5 is
    // None, added to reach the stated length of 6.
    const std::string hand = "# recorded by hand\ntd-input-track 1\nframes 6\n\n1 began 10 20\n3 moved 11 22\n4 ended 11 22\n";
    auto h = InputTrack::FromText(hand);
    ASSERT_TRUE(h);
    std::vector<std::string> shown;
    for (const Touch& f : h->Frames()) shown.push_back(Show(f));
    EXPECT_EQ(shown, (Shown{"None", "Began(10,20)", "Stationary(10,20)", "Moved(11,22)", "Ended(11,22)", "None"}));
    EXPECT_EQ(InputTrack::FromText("td-input-track 1\n2 began 1 1\n")->FrameCount(), 3u);  // length from the last line

    // The picture the positions were taken in travels with them, and scales them to another.
    t.SetPictureSize({540, 960});
    auto sized = InputTrack::FromText(t.ToText());
    ASSERT_TRUE(sized);
    // Setting the picture size only labels the track and leaves the positions as they were.
    // ScaledTo is what changes them: from 540 × 960 to 1080 × 1920 is a factor of 2, so (540,
    // 700.5) becomes (1080, 1401).
    EXPECT_EQ(sized->PictureSize(), Vec2(540, 960));
    const InputTrack big = sized->ScaledTo({1080, 1920});
    EXPECT_EQ(big.At(1).position, Vec2(1080, 1401));
    EXPECT_EQ(big.PictureSize(), Vec2(1080, 1920));
    EXPECT_EQ(h->ScaledTo({1, 1}).At(1).position, Vec2(10, 20)) << "a track without a picture was scaled";
}

// A track made at real speed keeps each frame's step, bit for bit; one made at the fixed step
// stays a version 1 file that older readers take.
TEST_F(InputTest, TrackStepsRoundTripAndOnlyStepTracksAreVersionTwo)
{
    // `rfind` with position 0 can match only at the very start, so this asks whether the text
    // begins with the header.
    EXPECT_EQ(SampleTrack().ToText().rfind("td-input-track 1\n", 0), 0u);
    EXPECT_FALSE(SampleTrack().HasSteps());

    InputTrack t;
    // Uneven values, none of them exactly 1/60, so a step that was rounded or replaced by the
    // fixed one would show.
    const float steps[] = {0.0166667f, 0.0213049f, 0.1f, 0.0081f};
    for (size_t i = 0; i < 4; ++i) t.Append(SampleTrack().At(i), steps[i]);
    const std::string text = t.ToText();
    ASSERT_EQ(text.rfind("td-input-track 2\n", 0), 0u) << text;
    auto back = InputTrack::FromText(text);
    ASSERT_TRUE(back) << text;
    ASSERT_TRUE(back->HasSteps());
    EXPECT_TRUE(SameFrames(t, *back));
    // The second argument is the fallback for frames without a step. It differs from all the
    // recorded steps, so getting it back would fail the check.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back->StepAt(i, 1.0f), steps[i]) << i;
    EXPECT_EQ(back->StepAt(4, 0.5f), 0.5f) << "past the end the player's own step";
    EXPECT_EQ(back->ScaledTo({2, 2}).StepAt(1, 0), steps[1]);

    // Frames appended without a step before steps came in were made at the fixed step.
    InputTrack mixed;
    // The first frame gets its step only when the second brings one in, since a track has a step
    // for every frame or for none. The fallback of 0 shows that 1/60 was really stored.
    mixed.Append({});
    mixed.Append({}, 0.03f);
    EXPECT_EQ(mixed.StepAt(0, 0), 1.0f / 60.0f);
    EXPECT_EQ(mixed.StepAt(1, 0), 0.03f);
}

namespace {

// A drag the way a finger makes one: it comes down, speeds up and slows down again, every step a
// little different, then lifts; `shape` bends it into one of the faults.
InputTrack Drag(const std::function<void(size_t, Vec2&, float&)>& shape = {})
{
    InputTrack t;
    t.SetPictureSize({1080, 1920});
    t.Append({});
    Vec2 p{300, 500};
    t.Append({p, TouchPhase::Began});
    for (size_t f = 0; f < 60; ++f) {
        // Half a sine wave over 60 moves: about 0 at the start, 14 px at f = 30 and back down near
        // the end. The added 0, 0.3 or 0.6 px keeps neighbouring steps from being equal. In all x
        // travels about 553 px, from 300 to 853, well inside the picture of 1080.
        float step = 14.0f * std::sin(static_cast<float>(f) * 3.14159f / 60.0f) + 0.3f * static_cast<float>(f % 3);
        // Runs before the step is applied, so a shape can change the step, the position or both.
        // Move f becomes frame f + 2, after the idle frame and the press.
        if (shape) shape(f, p, step);
        p.x += step;
        t.Append({p, TouchPhase::Moved});
    }
    t.Append({p, TouchPhase::Ended});
    return t;
}

} // namespace

TEST_F(InputTest, FingerCheckTellsAFingerFromAScript)
{
    // The message calls front() on the list, which is fine because gtest evaluates it only when
    // the check fails, and then the list isn't empty.
    EXPECT_TRUE(FingerProblems(Drag()).empty()) << FingerProblems(Drag()).front();
    struct Case {
        const char* fault;
        std::function<void(size_t, Vec2&, float&)> shape;
        const char* problem;
    };
    // The numbers follow from the 1/60 s frame: a jump at f = 30 is reported at frame 32 as 120 px
    // in 16.7 ms, and 40 px in the first move is 40 × 60 = 2400 px/s from rest. The first case
    // turns the drag to the left, so x falls from 300 to below 0. The even steps reach just 300 +
    // 60 × 8.26 = 795.6, so that drag stays inside the picture.
    const Case cases[] = {
        {"off the picture", [](size_t, Vec2&, float& s) { s = -s - 1.0f; }, "), outside the picture of 1080 x 1920"},
        {"a jump", [](size_t f, Vec2&, float& s) { s = f == 30 ? 120.0f : s; }, "frame 32: moves 120.0 px in 16.7 ms"},
        {"a start at full speed", [](size_t f, Vec2&, float& s) { s = f == 0 ? 40.0f : s; }, "frame 2: changes speed by 2400 px/s"},
        {"even steps", [](size_t, Vec2&, float& s) { s = 8.26f; }, "moves in a row of 8.26 px each"},
    };
    for (const Case& c : cases) {
        const auto problems = FingerProblems(Drag(c.shape));
        // Looks for the expected problem among all those reported, as one fault can cause several:
        // a jump is also a sudden change of speed.
        const bool named = std::any_of(problems.begin(), problems.end(),
                                       [&](const std::string& p) { return p.find(c.problem) != std::string::npos; });
        EXPECT_TRUE(named) << c.fault << ": " << ::testing::PrintToString(problems);
    }
    // Between a lift and the next touch the finger is anywhere; a track at real speed is measured
    // with its own steps.
    InputTrack lifted = Drag();
    // The new touch starts about 1000 px from where the drag was lifted, which would be far too
    // fast if it were measured as a move.
    lifted.Append({});
    lifted.Append({{900, 1500}, TouchPhase::Began});
    lifted.Append({{900, 1500}, TouchPhase::Ended});
    EXPECT_TRUE(FingerProblems(lifted).empty()) << FingerProblems(lifted).front();
    InputTrack slow;
    slow.SetPictureSize({1080, 1920});
    slow.Append({{100, 100}, TouchPhase::Began}, 0.1f);
    // 150 px is more than the 120 px jump refused above. Measured at 1/60 s it would be 9000 px/s,
    // so this passes only if the track's own step is used.
    slow.Append({{250, 100}, TouchPhase::Moved}, 0.1f);  // 1500 px/s: fine in a 0.1 s frame
    EXPECT_TRUE(FingerProblems(slow).empty()) << FingerProblems(slow).front();
}

TEST_F(InputTest, MalformedTracksAreRefusedWithTheLine)
{
    // `error` is the beginning of the message, not all of it, so long messages can be cut where
    // the rest doesn't matter.
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: expected the header"},
        {"1 began 1 1\n", "line 1: expected the header"},
        {"td-input-track 3\n", "line 1: unsupported track version '3'"},
        {"td-input-track 1\n0 began 1 1 0.02\n", "line 2: expected 'frame phase x y'"},
        {"td-input-track 2\n0 began 1 1\n", "line 2: expected 'frame phase x y step'"},
        {"td-input-track 2\n0 began 1 1 0\n", "line 2: bad step '0'"},
        {"td-input-track 2\n0 began 1 1 inf\n", "line 2: bad step 'inf'"},
        {"td-input-track 2\n0 began 1 1 2.5\n", "line 2: bad step '2.5'"},
        {"td-input-track 2\n1 began 1 1 0.02\n", "line 2: a track with steps lists every frame; expected frame 0"},
        {"td-input-track 2\n0 began 1 1 0.02\n2 ended 1 1 0.02\n", "line 3: a track with steps lists every frame; expected frame 1"},
        {"td-input-track 2\nframes 3\n0 began 1 1 0.02\n", "line 3: a track with steps lists every frame; 1 of 'frames 3'"},
        {"td-input-track 1\n0 pressed 1 1\n", "line 2: unknown phase 'pressed'"},
        {"td-input-track 1\n0 began 1\n", "line 2: expected 'frame phase x y'"},
        {"td-input-track 1\n0 began x 1\n", "line 2: bad position"},
        {"td-input-track 1\n0 began nan 1\n", "line 2: bad position"},
        {"td-input-track 1\n5 began 1 1\n5 ended 1 1\n", "line 3: frames must ascend"},
        {"td-input-track 1\n-1 began 1 1\n", "line 2: bad frame number '-1'"},
        {"td-input-track 1\nframes 3\n\n3 began 1 1\n", "line 4: frame 3 lies beyond 'frames 3'"},
        {"td-input-track 1\nframes 99999999999\n", "line 2: track longer than"},
        {"td-input-track 1\n99999999999 began 1 1\n", "line 2: frame beyond"},
        {"td-input-track 1\npicture 0 960\n", "line 2: expected 'picture W H'"},
        {"td-input-track 1\npicture 540\n", "line 2: expected 'picture W H'"},
        {"td-input-track 1\npicture 5 5\npicture 5 5\n", "line 3: 'picture' given twice"},
        {"td-input-track 1\npicture 1e30 960\n", "line 2: expected 'picture W H' with sizes from 1 to 16384"},
        // Scaled to a real screen these would overflow to infinity.
        {"td-input-track 1\npicture 1 1\n0 began 3e38 1\n", "line 3: position 3e+38 1 lies far outside the picture"},
        {"td-input-track 1\npicture 1080 1920\n0 began 540 960\n9 moved 540 -7681\n", "line 4: position 540 -7681 lies far"},
        {"td-input-track 1\n0 began 1e10 1\n", "line 2: position 1e+10 1 lies far outside the picture"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a message from the previous case can't stand in for one
        // that was never written.
        std::string error;
        EXPECT_FALSE(InputTrack::FromText(c.text, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST_F(InputTest, TrackFileSaveAndLoad)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("td_track_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string file = (dir / "run.track").string();
    ASSERT_TRUE(SampleTrack().Save(file));
    auto loaded = InputTrack::Load(file);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(SameFrames(SampleTrack(), *loaded));
    std::string error;
    EXPECT_FALSE(InputTrack::Load((dir / "missing.track").string(), &error));
    // A failed load has to name the file, so whoever reads the error knows which track was meant.
    EXPECT_NE(error.find("missing.track"), std::string::npos);
    fs::remove_all(dir);
}

namespace {

// Logs the touch every component would see in its frame update.
struct TouchLog : Component {
    // Gets one entry per update. With the component added before the first step, the index here is
    // the same as the frame index of the track.
    std::vector<Touch> seen;
    void OnUpdate() override { seen.push_back(Input::GetTouch(0)); }
};

} // namespace

TEST_F(InputTest, RecordedRunReplaysFrameForFrame)
{
    // Record a live run from the mouse.
    InputTrack recorded;
    {
        // The live scene lives in its own block, so it is gone before the replay starts and only
        // the recorded track passes from one half to the other.
        Scene scene;
        TouchTracker tracker;
        Input::SetDeviceSource([&] { return tracker.Next(); });
        InputSystem& input = scene.GetSystem<InputSystem>();
        auto* log = scene.CreateObject("Log")->AddComponent<TouchLog>();
        // Started before the first step, so that the idle frame 0 is part of the track and the
        // counts below match.
        input.StartRecording();
        const Frames frames = {{}, {MouseButton(SDL_MOUSEBUTTONDOWN, 100, 1000)}, {}, {MouseMove(130, 990)}, {},
                               {MouseButton(SDL_MOUSEBUTTONUP, 140, 990)}, {}};
        for (const auto& events : frames) {
            for (const SDL_Event& e : events)
                if (auto p = MapSdlEvent(e, Plain())) tracker.Push(*p);
            // Comes after the frame's events were pushed; the step is what pulls the touch from
            // the device source, so events pushed later would appear one frame late.
            scene.Step(1.0f / 60);
        }
        recorded = input.StopRecording();
        // The sizes are asserted, not just expected, because the loop below indexes both lists by
        // them.
        ASSERT_EQ(recorded.FrameCount(), frames.size());
        ASSERT_EQ(log->seen.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Show(log->seen[i]), Show(recorded.At(i))) << i;
        // The motion to window y 990 gives 1920 - 990 = 930.
        EXPECT_EQ(Show(recorded.At(3)), "Moved(130,930)");
        EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::None);
    }

    // Replay it through a text round trip while the live mouse does something else.
    auto track = InputTrack::FromText(recorded.ToText());
    ASSERT_TRUE(track);
    Scene scene;
    TouchTracker tracker;
    // Replaces the source set for the recording, whose lambda refers to the tracker of the block
    // that has ended.
    Input::SetDeviceSource([&] { return tracker.Next(); });
    InputSystem& input = scene.GetSystem<InputSystem>();
    auto* log = scene.CreateObject("Log")->AddComponent<TouchLog>();
    input.Replay(*track);
    // Pushed once, before the replay, and expected at the end as Began(1,1). Had the live source
    // been read during the replay, the press would have been used up and would show as Stationary
    // by then.
    tracker.Push({PointerEventType::Down, true, 0, {1, 1}});
    scene.StepFrames(static_cast<int>(track->FrameCount()));
    // After the last frame the counter stands at the track's length. The replay gives way to live
    // input in the step after that, which is why IsReplaying is checked only then.
    EXPECT_EQ(input.ReplayFrame(), track->FrameCount());
    ASSERT_EQ(log->seen.size(), track->FrameCount());
    for (size_t i = 0; i < track->FrameCount(); ++i) EXPECT_EQ(Show(log->seen[i]), Show(recorded.At(i))) << i;
    // After the track, live input is back.
    scene.Step(1.0f / 60);
    EXPECT_FALSE(input.IsReplaying());
    EXPECT_FALSE(Input::HasScriptedTouch());
    EXPECT_EQ(Show(log->seen.back()), "Began(1,1)");
}

TEST_F(InputTest, ReplayEndingOnAHeldTouchCancelsIt)
{
    InputTrack t;
    t.Append({{5, 5}, TouchPhase::Began});
    t.Append({{6, 5}, TouchPhase::Moved});
    Scene scene;
    InputSystem& input = scene.GetSystem<InputSystem>();
    auto* log = scene.CreateObject("Log")->AddComponent<TouchLog>();
    input.Replay(t);
    // Two frames more than the track has: the third cancels the touch at its last position, (6,5),
    // so that nothing is left holding it, and the fourth is idle because no device source is set.
    scene.StepFrames(4);
    std::vector<std::string> shown;
    for (const Touch& f : log->seen) shown.push_back(Show(f));
    EXPECT_EQ(shown, (Shown{"Began(5,5)", "Moved(6,5)", "Canceled(6,5)", "None"}));
    EXPECT_FALSE(input.IsReplaying());

    // A scene that goes away mid-replay takes its script with it.
    {
        // The block ends the scene with one frame of the track still to play. The scripted touch
        // sits in the shared Input, not in the scene, so it would outlast the scene if it weren't
        // cleared with it.
        Scene other;
        other.GetSystem<InputSystem>().Replay(t);
        other.Step(1.0f / 60);
        EXPECT_TRUE(Input::HasScriptedTouch());
    }
    EXPECT_FALSE(Input::HasScriptedTouch());
}
