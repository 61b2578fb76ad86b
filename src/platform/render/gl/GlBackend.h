#pragma once
// The GL ES 3.0 back end of the render system. Needs a current GL ES 3.0 context (GameWindow
// makes one); its GL objects belong to that context.

#include <memory>
#include <string>

#include "platform/render/RenderSystem.h"

namespace td {

// Null with the reason in `error` when the shaders (Shaders/*.vert, *.frag under the assets
// root) are missing or do not build, or the context lacks what the renderer needs.
std::unique_ptr<RenderBackend> CreateGlBackend(std::string& error);

} // namespace td
