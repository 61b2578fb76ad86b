// Feeds arbitrary text to the material reader: it must refuse with an error naming the file, or
// give a material whose colour and numbers a renderer can use (finite).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/render/Material.h"
#include "platform/resources/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto m = td::MaterialLibrary::Parse(text, "M_Fuzz", "Materials/M_Fuzz.json");
        if (!m) return 0;
        const td::Rgba c = m->Color();
        if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a)) std::abort();
    } catch (const td::LoadError& e) {
        if (std::string(e.what()).find("M_Fuzz") == std::string::npos) std::abort();  // the file must be named
    }
    return 0;
}
