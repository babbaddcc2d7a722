#pragma once

#include <cstdint>
#include <filesystem>
#include <glm/vec2.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct SDL_Window;

namespace velmora
{

class Scene;
namespace render
{
class Renderer;
}

// No window could be opened (no display, no GL): the text says why.
class WindowUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An SDL window with an OpenGL 3.3 core context (OpenGL ES 3.0 where the platform asks for it, or
// where the desktop profile is refused) and the renderer that draws into it.
class GlWindow
{
public:
    struct Options
    {
        std::string title = "Velmora";
        glm::ivec2 size{540, 960};
        bool hidden = false; // screenshots and tests: never shown
        bool vsync = true;
        std::filesystem::path icon; // a PNG; empty for none
    };

    // Opens the window, makes its context current and compiles the shaders. Throws WindowUnavailable.
    GlWindow(const std::filesystem::path& assetRoot, const Options& options);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Renders the scene and shows it.
    void Present(const Scene& scene);
    // Renders the scene again into a framebuffer of the drawable's size, without showing it, and reads it
    // back: RGBA, rows from the top.
    std::vector<uint8_t> ReadFrame(const Scene& scene);

    // Waits until the GPU has drawn everything asked of it (the offscreen driver's swap flushes nothing).
    void Finish();
    // Size in drawable pixels (larger than the window's size on high-DPI screens).
    glm::ivec2 GetDrawableSize() const;
    // Size in the window system's units, in which pointer events arrive.
    glm::ivec2 GetWindowSize() const;
    void SetSize(glm::ivec2 size);
    render::Renderer& GetRenderer() { return *renderer; }

private:
    void ReleaseCapture();

    SDL_Window* window = nullptr;
    unsigned captureFramebuffer = 0;
    unsigned captureRenderbuffers[2] = {0, 0};
    glm::ivec2 captureSize{0};
    void* context = nullptr;
    std::unique_ptr<render::Renderer> renderer;
};

} // namespace velmora
