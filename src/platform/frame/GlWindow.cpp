#include "platform/frame/GlWindow.h"

#include "platform/render/Renderer.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb/stb_image.h>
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
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(icon.string().c_str(), &width, &height, &channels, 4);
    if (!pixels)
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface)
    {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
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
    ReleaseCapture();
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

void GlWindow::Present(const Scene& scene)
{
    renderer->Render(scene, GetDrawableSize());
    SDL_GL_SwapWindow(window);
}

std::vector<uint8_t> GlWindow::ReadFrame(const Scene& scene)
{
    // Drawn into a framebuffer of its own, so that the picture has the window's size even where the
    // window system's surface lags behind a resize (SDL's offscreen driver never resizes it).
    const glm::ivec2 size = GetDrawableSize();
    if (size != captureSize)
    {
        ReleaseCapture();
        glGenFramebuffers(1, &captureFramebuffer);
        glGenRenderbuffers(2, captureRenderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, captureRenderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
        glBindRenderbuffer(GL_RENDERBUFFER, captureRenderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
        glBindFramebuffer(GL_FRAMEBUFFER, captureFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, captureRenderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, captureRenderbuffers[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            ReleaseCapture();
            throw std::runtime_error("cannot make a framebuffer of " + std::to_string(size.x) + " x " +
                                     std::to_string(size.y) + " pixels to read the frame from");
        }
        captureSize = size;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, captureFramebuffer);
    renderer->Render(scene, size);
    std::vector<uint8_t> pixels(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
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

void GlWindow::ReleaseCapture()
{
    if (captureFramebuffer)
    {
        glDeleteFramebuffers(1, &captureFramebuffer);
        glDeleteRenderbuffers(2, captureRenderbuffers);
    }
    captureFramebuffer = 0;
    captureSize = glm::ivec2(0);
}

} // namespace velmora
