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

    // Shows the scene: draws only what changed since the frame shown last (under a scissor) and
    // swaps, or, when nothing changed, draws and swaps nothing, so that the window keeps its picture.
    // True when it drew. With VELMORA_WHOLE_FRAMES=1 in the environment every frame is drawn whole;
    // with VELMORA_FRAME_IN_FRAMEBUFFER=1 the frame is kept in a framebuffer even where the surface
    // would keep it (the way of every driver but the offscreen one).
    bool Present(const Scene& scene);
    // Renders the scene again into a framebuffer of the drawable's size, without showing it, and reads it
    // back: RGBA, rows from the top.
    std::vector<uint8_t> ReadFrame(const Scene& scene);
    // Reads back what the window's surface holds now (under the offscreen driver: the frame Present
    // drew last), as ReadFrame does.
    std::vector<uint8_t> ReadShown();
    // The surface keeps its pixels from one swap to the next (SDL's offscreen driver draws into one
    // buffer), so changes are drawn into it directly; otherwise the frame is kept in a framebuffer of
    // its own and copied to the surface before each swap.
    bool KeepsFrame() const { return keepsFrame; }

    // Waits until the GPU has drawn everything asked of it (the offscreen driver's swap flushes nothing).
    void Finish();
    // Size in drawable pixels (larger than the window's size on high-DPI screens).
    glm::ivec2 GetDrawableSize() const;
    // Size in the window system's units, in which pointer events arrive.
    glm::ivec2 GetWindowSize() const;
    void SetSize(glm::ivec2 size);
    SDL_Window* GetSdlWindow() const { return window; }
    render::Renderer& GetRenderer() { return *renderer; }

private:
    // A framebuffer of a colour and a depth renderbuffer.
    struct Target
    {
        unsigned framebuffer = 0;
        unsigned renderbuffers[2] = {0, 0};
        glm::ivec2 size{0};
        // Made anew when size differs; true when it was. Throws std::runtime_error.
        bool Fit(glm::ivec2 wanted);
        void Release();
    };
    std::vector<uint8_t> ReadPixels(glm::ivec2 size) const;

    SDL_Window* window = nullptr;
    Target capture;
    Target kept;              // the frame on screen, where the surface does not keep it
    glm::ivec2 shownSize{0};  // the drawable's size in the frame shown last
    bool keepsFrame = false;
    bool wholeFrames = false;
    void* lastFrameDone = nullptr; // the fence after the last frame's commands (a GLsync)
    void* context = nullptr;
    std::unique_ptr<render::Renderer> renderer;
};

} // namespace velmora
