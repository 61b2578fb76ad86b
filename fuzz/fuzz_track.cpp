// Feeds arbitrary text to the input-track reader, and what it accepts on to a replay and to the
// scaling every player does: it must refuse or read, never crash; what it reads must write back
// to text that reads the same, and scale to finite positions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/input/InputTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto track = td::InputTrack::FromText(text, &error);
    if (!track) {
        if (error.empty()) std::abort();  // refused without saying why
        return 0;
    }
    auto again = td::InputTrack::FromText(track->ToText(), &error);
    if (!again || again->FrameCount() != track->FrameCount()) std::abort();
    for (size_t f = 0; f < track->FrameCount(); ++f) {
        const td::Touch a = track->At(f), b = again->At(f);
        if (a.phase != b.phase || a.position.x != b.position.x || a.position.y != b.position.y) std::abort();
    }
    for (const td::Vec2 picture : {td::Vec2{540, 960}, td::Vec2{16, 16}, td::Vec2{8192, 8192}}) {
        const td::InputTrack scaled = track->ScaledTo(picture);
        for (const td::Touch& t : scaled.Frames())
            if (!std::isfinite(t.position.x) || !std::isfinite(t.position.y)) std::abort();
    }
    return 0;
}
