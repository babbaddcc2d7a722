#include "platform/frame/GlWindow.h"

#include "platform/render/Picture.h"
#include "platform/render/Renderer.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora
{

namespace
{
struct ContextRequest
{
    int profile;
    int major;
    int minor;
};

#if defined(__ANDROID__) || defined(__EMSCRIPTEN__) || (defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE)
constexpr ContextRequest REQUESTS[] = {{SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
#else
constexpr ContextRequest REQUESTS[] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, {SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
#endif

void SetIcon(SDL_Window* window, const std::filesystem::path& icon)
{
    PictureOutcome outcome = PictureOutcome::Loaded;
    const std::shared_ptr<const Picture> picture = DecodePictureFile(icon, outcome);
    if (!picture)
        return;
    // SDL only reads the pixels, while the surface lives.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(picture->pixels.data()), picture->width,
                                                              picture->height, 32, picture->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface)
    {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}
} // namespace

GlWindow::GlWindow(const std::filesystem::path& assetRoot, const Options& options)
{
    const char* chosenDriver = SDL_getenv("SDL_VIDEODRIVER");
    const bool driverChosen = chosenDriver && *chosenDriver;
#if defined(__linux__) && !defined(__ANDROID__)
    // Without a display server to talk to there is nothing to try (and Wayland's client library would
    // complain on its own line first).
    if (!driverChosen && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY"))
        throw WindowUnavailable("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw WindowUnavailable(std::string("no display: ") + SDL_GetError());
    // SDL falls back to its offscreen driver where no display answers; a window nobody sees is no
    // window, unless it was asked for (screenshots, tests).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen && !options.hidden && driver &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw WindowUnavailable("no display answers");
    }
    std::string failure;
    for (const ContextRequest& request : REQUESTS)
    {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, request.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, request.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, request.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.size.x, options.size.y, flags);
        if (window)
            context = SDL_GL_CreateContext(window);
        if (context)
            break;
        failure = SDL_GetError();
        if (window)
            SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (!context)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw WindowUnavailable("no OpenGL window: " + failure);
    }
    SDL_GL_MakeCurrent(window, context);
    // The offscreen driver draws into an EGL pbuffer: one buffer, which a swap leaves as it is.
    keepsFrame = driver && std::string_view(driver) == "offscreen";
    // The tests take the other drivers' way on the offscreen driver too.
    if (const char* kept = SDL_getenv("VELMORA_FRAME_IN_FRAMEBUFFER"); kept && std::string_view(kept) == "1")
        keepsFrame = false;
    const char* whole = SDL_getenv("VELMORA_WHOLE_FRAMES");
    wholeFrames = whole && std::string_view(whole) == "1";
    // Under Xvfb a swap interval cannot be set; that only costs the frame pacing.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    if (!options.icon.empty())
        SetIcon(window, options.icon);
    try
    {
        renderer = std::make_unique<render::Renderer>(assetRoot);
    }
    catch (...)
    {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw;
    }
}

GlWindow::~GlWindow()
{
    if (lastFrameDone)
        glDeleteSync(static_cast<GLsync>(lastFrameDone));
    capture.Release();
    kept.Release();
    renderer.reset();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

glm::ivec2 GlWindow::GetDrawableSize() const
{
    glm::ivec2 size(0);
    SDL_GL_GetDrawableSize(window, &size.x, &size.y);
    return size;
}

glm::ivec2 GlWindow::GetWindowSize() const
{
    glm::ivec2 size(0);
    SDL_GetWindowSize(window, &size.x, &size.y);
    return size;
}

void GlWindow::Finish()
{
    glFinish();
}

void GlWindow::SetSize(glm::ivec2 size)
{
    SDL_SetWindowSize(window, size.x, size.y);
}

bool GlWindow::Present(const Scene& scene)
{
    const glm::ivec2 size = GetDrawableSize();
    if (size != shownSize || wholeFrames)
        renderer->ForgetShown();
    shownSize = size;
    if (!keepsFrame && kept.Fit(size))
        renderer->ForgetShown();
    const render::FramePlan plan = renderer->Prepare(scene, size, true);
    if (plan.redraw == render::FramePlan::Redraw::Nothing)
    {
        renderer->DrawPrepared(plan);
        return false;
    }
    // At most one frame waits in the driver's queue: where no vsync holds the loop back (the
    // offscreen driver, Xvfb), frames would pile up there faster than they are drawn, each holding
    // its binned geometry. (A browser paces its frames itself, and WebGL forbids waiting on a fence.)
#ifndef __EMSCRIPTEN__
    if (lastFrameDone)
    {
        glClientWaitSync(static_cast<GLsync>(lastFrameDone), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(static_cast<GLsync>(lastFrameDone));
        lastFrameDone = nullptr;
    }
#endif
    if (!keepsFrame)
        glBindFramebuffer(GL_FRAMEBUFFER, kept.framebuffer);
    renderer->DrawPrepared(plan);
    if (!keepsFrame)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    SDL_GL_SwapWindow(window);
#ifndef __EMSCRIPTEN__
    lastFrameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
#endif
    // Under the offscreen driver the swap flushes nothing, and the rasteriser's queue would grow with
    // every frame; elsewhere the swap has flushed already and this costs nothing.
    glFlush();
    return true;
}

bool GlWindow::Target::Fit(glm::ivec2 wanted)
{
    if (wanted == size && framebuffer)
        return false;
    Release();
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, wanted.x, wanted.y);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, wanted.x, wanted.y);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete)
    {
        Release();
        throw std::runtime_error("cannot make a framebuffer of " + std::to_string(wanted.x) + " x " +
                                 std::to_string(wanted.y) + " pixels");
    }
    size = wanted;
    return true;
}

void GlWindow::Target::Release()
{
    if (framebuffer)
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(2, renderbuffers);
    }
    framebuffer = 0;
    size = glm::ivec2(0);
}

std::vector<uint8_t> GlWindow::ReadFrame(const Scene& scene)
{
    // Drawn into a framebuffer of its own, so that the picture has the window's size even where the
    // window system's surface lags behind a resize (SDL's offscreen driver never resizes it).
    const glm::ivec2 size = GetDrawableSize();
    capture.Fit(size);
    glBindFramebuffer(GL_FRAMEBUFFER, capture.framebuffer);
    renderer->Render(scene, size);
    std::vector<uint8_t> pixels = ReadPixels(size);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}

std::vector<uint8_t> GlWindow::ReadShown()
{
    // The surface itself: under the offscreen driver it keeps the last frame after the swap.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ReadPixels(shownSize);
}

std::vector<uint8_t> GlWindow::ReadPixels(glm::ivec2 size) const
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run from the bottom.
    const size_t row = static_cast<size_t>(size.x) * 4;
    std::vector<uint8_t> line(row);
    for (int y = 0; y < size.y / 2; ++y)
    {
        uint8_t* top = pixels.data() + static_cast<size_t>(y) * row;
        uint8_t* bottom = pixels.data() + static_cast<size_t>(size.y - 1 - y) * row;
        std::copy(top, top + row, line.data());
        std::copy(bottom, bottom + row, top);
        std::copy(line.data(), line.data() + row, bottom);
    }
    return pixels;
}

} // namespace velmora
