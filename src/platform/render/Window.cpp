#include "platform/render/Window.h"

#include <SDL.h>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#include <link.h>
#endif

#include "platform/render/gl/Gl.h"

#include <algorithm>
#include <set>

namespace td {

namespace {

#ifdef __EMSCRIPTEN__
// The browser's WebGL is no library of ours to keep loaded.
std::set<std::string> LoadedModules() { return {}; }
void KeepResident(const std::set<std::string>&) {}
#else
std::set<std::string> LoadedModules()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The GL driver (EGL or GLX vendor library, the DRI driver and everything they pulled in) is
// unloaded when the last display closes, taking its symbols with it. Its own allocations that live
// until exit then point into nothing, so a leak checker can neither name nor suppress them, and
// the next window pays for loading it again. Keep whatever opening the window loaded resident for
// the life of the process.
void KeepResident(const std::set<std::string>& before)
{
    for (const std::string& name : LoadedModules())
        if (!before.count(name)) {
            // NOLOAD only raises the flags of the object already mapped; the handle is not closed
            // on purpose.
            dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
}
#endif

} // namespace

IntRect LetterboxRect(int width, int height, int aspectW, int aspectH)
{
    if (width <= 0 || height <= 0 || aspectW <= 0 || aspectH <= 0) return {};
    IntRect r;
    // Integer maths: the picture never spills a pixel over the area, whatever its size.
    const long long w = width, h = height;
    if (w * aspectH > h * aspectW) {
        r.height = height;
        r.width = static_cast<int>(h * aspectW / aspectH);
    } else {
        r.width = width;
        r.height = static_cast<int>(w * aspectH / aspectW);
    }
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);
    r.x = (width - r.width) / 2;
    r.y = (height - r.height) / 2;
    return r;
}

std::unique_ptr<GameWindow> GameWindow::Open(const WindowOptions& options, std::string& error)
{
    std::unique_ptr<GameWindow> w(new GameWindow());
    const std::set<std::string> modulesBefore = LoadedModules();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // An explicit SDL_VIDEODRIVER in the environment still wins over this hint.
        if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return nullptr;
        }
        w->m_ownsVideo = true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    w->m_offscreen = driver && std::string(driver) == "offscreen";

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    w->m_showPending = options.showOnFirstPresent && !options.hidden && !w->m_offscreen;
    if (options.hidden || w->m_offscreen || w->m_showPending) flags |= SDL_WINDOW_HIDDEN;
    if (options.fullscreen && !w->m_offscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w->m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(options.width, 1), std::max(options.height, 1), flags);
    if (!w->m_window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    w->m_context = SDL_GL_CreateContext(w->m_window);
    KeepResident(modulesBefore);
    if (!w->m_context) {
        error = std::string("cannot create a GL ES 3.0 context: ") + SDL_GetError();
        return nullptr;
    }
    if (!gl::CurrentContextIsEs3()) {
        error = "the GL context is not GL ES 3.0 or newer";
        return nullptr;
    }
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    if (!(flags & SDL_WINDOW_HIDDEN)) w->m_shownAt = SDL_GetPerformanceCounter();
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    w->m_glDescription = std::string(version ? version : "?") + ", " + (renderer ? renderer : "?") + " (" +
                         (driver ? driver : "?") + ")";
    return w;
}

GameWindow::~GameWindow()
{
    if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (m_window) SDL_DestroyWindow(m_window);
    if (m_ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int GameWindow::DrawableWidth() const
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    return w;
}

int GameWindow::DrawableHeight() const
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    return h;
}

IntRect GameWindow::GamePictureInWindow() const
{
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return LetterboxRect(w, h);
}

Vec2 GameWindow::WindowToPicture(Vec2 p) const
{
    const IntRect r = GamePictureInWindow();
    if (r.width <= 0 || r.height <= 0) return {};
    // Picture pixels are drawable pixels, which outnumber window points on high-DPI screens.
    const IntRect pic = GamePicture();
    const float sx = static_cast<float>(pic.width) / static_cast<float>(r.width);
    const float sy = static_cast<float>(pic.height) / static_cast<float>(r.height);
    return {(p.x - static_cast<float>(r.x)) * sx, (static_cast<float>(r.y + r.height) - p.y) * sy};
}

void GameWindow::SetSize(int width, int height) { SDL_SetWindowSize(m_window, std::max(width, 1), std::max(height, 1)); }

bool GameWindow::Fullscreen() const
{
    return (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void GameWindow::SetFullscreen(bool on)
{
    if (m_offscreen) return;
    SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool GameWindow::HandleEvent(const SDL_Event& e)
{
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
        ToggleFullscreen();
        return true;
    }
    return false;
}

void GameWindow::MakeCurrent() { SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context)); }

void GameWindow::AdoptCurrentContext()
{
    if (SDL_GLContext current = SDL_GL_GetCurrentContext()) m_context = current;
}

void GameWindow::Present()
{
    if (m_showPending) {
        // Shown first, then the picture swapped in: a hidden window's swap may show nothing. SDL
        // waits until the window is on the screen.
        m_showPending = false;
        SDL_ShowWindow(m_window);
        m_shownAt = SDL_GetPerformanceCounter();
    }
    SDL_GL_SwapWindow(m_window);
}

} // namespace td
