/*
 * Turns wall-clock readings into frame steps by differencing running time: the time since the
 * first Tick, less the pauses already resumed.
 */
#include "host/FrameClock.h"

#include <algorithm>

namespace td {

double FrameClock::Tick(double now)
{
    if (!m_started) {
        m_started = true;
        m_origin = now;
        m_lastRunning = 0.0;
        return NOMINAL_STEP;
    }
    const double running = RunningTime(now);
    // With the last running time at 2.0, a reading of 5.0 gives a step of 0.1. The full 5.0 is
    // stored next, so the excess is dropped, not carried over.
    const double step = std::clamp(running - m_lastRunning, 0.0, MAX_STEP);
    m_lastRunning = running;
    return step;
}

void FrameClock::Pause(double now)
{
    if (m_paused) return;
    m_paused = true;
    m_pauseStart = now;
}

void FrameClock::Resume(double now)
{
    if (!m_paused) return;
    m_paused = false;
    m_pausedTotal += std::max(0.0, now - m_pauseStart);
}

double FrameClock::RunningTime(double now) const
{
    if (!m_started) return 0.0;
    // While paused the clock stands at the moment the pause began.
    const double until = m_paused ? m_pauseStart : now;
    return std::max(0.0, until - m_origin - m_pausedTotal);
}

} // namespace td
