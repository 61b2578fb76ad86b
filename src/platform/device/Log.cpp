/*
 * Turns each entry into a single line and, under one mutex shared by all callers, either stores it
 * while capturing or prints it to stderr.
 */
#include "platform/device/Log.h"

#include <cstdio>
#include <mutex>

namespace td {

namespace {

struct LogState {
    std::mutex mutex;
    bool capturing = false;
    std::vector<std::string> captured;
};

LogState& State()
{
    static LogState s;
    return s;
}

} // namespace

void EngineLog::Write(std::string_view line)
{
    std::string entry(line);
    for (char& c : entry)
        if (c == '\n' || c == '\r') c = ' ';

    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.capturing) {
        s.captured.push_back(std::move(entry));
        return;
    }
    // One write call per entry, so lines from several threads never interleave mid-line.
    entry.insert(0, "[log] ");
    entry += '\n';
    std::fwrite(entry.data(), 1, entry.size(), stderr);
    // Flushed at once, so an entry is not left in a buffer if the process dies.
    std::fflush(stderr);
}

void EngineLog::StartCapture()
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.capturing = true;
    // Each capture starts empty, even when one was already running.
    s.captured.clear();
}

std::vector<std::string> EngineLog::Captured()
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.captured;
}

// Entries stay readable through Captured until the next StartCapture.
void EngineLog::StopCapture()
{
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.capturing = false;
}

} // namespace td
