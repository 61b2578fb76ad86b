#pragma once
// The GL ES 3.0 API for the render code. Desktops reach the driver through libepoxy, which finds
// its entry points at run time; the web build calls the browser's WebGL 2 (which is GL ES 3.0)
// through emscripten's own GLES3 headers, and a phone links its system's GLESv3 directly.

#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace td::gl {

#ifdef __EMSCRIPTEN__
constexpr bool HAS_TEXTURE_SWIZZLE = false;
#else
constexpr bool HAS_TEXTURE_SWIZZLE = true;
#endif

// Whether the current context is GL ES 3.0 or newer (what the renderer and shaders need).
inline bool CurrentContextIsEs3()
{
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
    // The window asks for WebGL 2 / an ES 3 context and gets nothing else.
    return true;
#else
    return !epoxy_is_desktop_gl() && epoxy_gl_version() >= 30;
#endif
}

} // namespace td::gl
