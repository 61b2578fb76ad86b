#pragma once
// The window host's frame step. Wall-clock seconds in, the step for the next scene frame out, with
// the time the game spent paused (window unfocused, app in the background) taken out, so the first
// frame after a pause is an ordinary frame, not one that covers the whole pause.

namespace td {

class FrameClock {
public:
    // A stall longer than this (a breakpoint, a dragged window) becomes a step of this length.
    static constexpr double MAX_STEP = 0.1;
    static constexpr double NOMINAL_STEP = 1.0 / 60.0;

    // The step since the previous Tick: nominal on the first call, never negative, at most MAX_STEP.
    double Tick(double now);
    void Pause(double now);
    void Resume(double now);
    bool Paused() const { return m_paused; }
    // Seconds since the first Tick with the paused spans removed: the scene's real time.
    double RunningTime(double now) const;

private:
    bool m_started = false;
    bool m_paused = false;
    double m_origin = 0.0;
    double m_pausedTotal = 0.0;
    double m_pauseStart = 0.0;
    double m_lastRunning = 0.0;
};

} // namespace td
