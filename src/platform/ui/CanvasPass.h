#pragma once

// The user interface's GL pass: draws the canvas draw list over the world, after the world pass, with
// one shader that takes a picture texture and the glyph atlas together, so a batch breaks only where a
// picture set at run time (a tutorial frame) comes between atlas pictures. It tells the renderer which
// pixels its list changed since the frame last shown, so that an unchanged frame is not drawn again.

#include <glm/vec2.hpp>

namespace velmora
{
class Scene;
}

namespace velmora::render
{
class Renderer;
}

namespace velmora::ui
{

struct CanvasPassStats
{
    int drawCalls = 0;
    int vertices = 0;
    // Pictures and glyph rows uploaded to GL in the frame, in bytes (0 in a steady frame).
    long uploadedBytes = 0;
    // Time the frame spent on pictures: taking decoded ones into the atlas and uploading to GL.
    double pictureMilliseconds = 0.0;
};

class CanvasPass
{
public:
    // Registers the pass with the renderer; every window and offscreen frame then draws the canvases.
    static void Install();
    // What the pass drew in the last frame.
    static const CanvasPassStats& LastStats();
    // Draws the scene's canvases into the current framebuffer of screenSize pixels.
    static void Draw(render::Renderer& renderer, const Scene& scene, glm::vec2 screenSize);
    // The two halves of Draw: builds the frame's draw list, then uploads and draws it.
    static void Prepare(render::Renderer& renderer, const Scene& scene, glm::vec2 screenSize);
    static void DrawPrepared(render::Renderer& renderer, glm::vec2 screenSize);
};

} // namespace velmora::ui
