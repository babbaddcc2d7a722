#pragma once

// The GL renderer. It runs in the frame's render step, reads the scene's drawing components (Camera,
// MeshRenderer, SpriteRenderer, ParticleSystem, PostProcessVolume) and never changes them. It needs a
// current GL 3.3 core or GLES 3.0 context for its whole life (the window backend makes one).
//
// A frame, in this order, each pass as few instanced draws as its batches need:
//   1. clear to the main camera's background colour;
//   2. world pass: opaque meshes (one draw per model), sprites back to front (one draw per run of one
//      texture; the renderer's own shapes share one texture), see-through meshes, particles;
//   3. post pass: the vignette of the first PostProcessVolume with one, over the window but for
//      its clear middle;
//   4. UI pass: the registered UiPass callback, in canvas space.
//
// The seam for the UI pass. The user interface draws itself from its own files by registering a
// callback before or after the renderer exists:
//
//     render::Renderer::SetUiPass([](render::Renderer& renderer, const render::CanvasTransform& canvas) {
//         renderer.DrawQuads(canvas.projection, quads, renderer.GetTexture("Pictures/Button"));
//     });
//
// The callback runs after the post pass with depth testing off and alpha blending on. CanvasTransform
// maps the 1080 x 1920 reference canvas (origin top left, y down) into the window: scaled to fit, centred
// (on a landscape window the canvas stands in the middle). DrawQuads draws unit quads (corners at
// -0.5..0.5, texture v from 0 at the top) placed by each quad's transform; GetTexture and CreateTexture
// give textures, CompileProgram (GlProgram.h) builds further shaders in the one dialect. Every draw made
// through DrawQuads counts in the frame's draw calls.

#include "platform/render/SpriteRenderer.h"

#include <epoxy/gl.h>
#include <filesystem>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora
{
class Scene;
class SceneObject;
class Camera;
class PostProcessVolume;
class ParticleSystem;
} // namespace velmora

namespace velmora::render
{

// Where the reference canvas lies in the window's drawable pixels.
struct CanvasTransform
{
    static constexpr glm::vec2 REFERENCE_SIZE{1080.0f, 1920.0f};

    glm::vec2 drawableSize{REFERENCE_SIZE};
    float scale = 1.0f;          // drawable pixels per canvas unit
    glm::vec2 offset{0.0f};      // drawable pixel of the canvas's top-left corner
    glm::mat4 projection{1.0f};  // canvas units to clip space

    glm::vec2 CanvasToDrawable(glm::vec2 canvasPoint) const { return offset + canvasPoint * scale; }
    glm::vec2 DrawableToCanvas(glm::vec2 drawablePoint) const { return (drawablePoint - offset) / scale; }
};

// The canvas scaled to fit drawableSize and centred.
CanvasTransform FitCanvas(glm::vec2 drawableSize);

// One quad: a unit square placed by transform, tinted by color, cut from the texture by uvRect
// (u0, v0, u1, v1), with the alpha mask of shape (Picture: the texture's own alpha). For Frame,
// frameWidth is the outline's width as a share of the quad.
struct QuadInstance
{
    glm::mat4 transform{1.0f};
    glm::vec4 color{1.0f};
    glm::vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};
    float shape = 0.0f; // a SpriteRenderer::Shape as a number
    float frameWidth = 0.0f;
    float padding[2] = {0.0f, 0.0f};
};

// What the last frame drew.
struct FrameStats
{
    int drawCalls = 0;
    int meshInstances = 0;
    int sprites = 0;
    int particles = 0;
};

class Renderer
{
public:
    using UiPass = std::function<void(Renderer& renderer, const CanvasTransform& canvas)>;

    // Compiles the shaders. Throws std::runtime_error when one fails.
    explicit Renderer(std::filesystem::path assetRoot);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the scene into the current framebuffer of drawableSize pixels.
    void Render(const Scene& scene, glm::ivec2 drawableSize);
    const FrameStats& GetStats() const { return stats; }
    // Number of shader programs the renderer compiled (once, at construction).
    static constexpr int SHADER_COUNT = 3;

    // The registered UI pass, called at the end of each frame; an empty function for none.
    static void SetUiPass(UiPass pass);
    // What the UI pass keeps with this renderer (its GL objects); released with the renderer, while
    // its context is still current.
    std::shared_ptr<void>& GetUiPassState() { return uiPassState; }

    // Draws quads with the quad shader under viewProjection; texture 0 means plain white.
    void DrawQuads(const glm::mat4& viewProjection, std::span<const QuadInstance> quads, GLuint texture);
    // The texture of the picture assets/<path>.png, loaded once; throws std::runtime_error naming the
    // file when it is missing or not a picture.
    GLuint GetTexture(const std::string& path);
    // A new RGBA texture (rows from the top) that the caller owns; pixels may be null.
    GLuint CreateTexture(int width, int height, const unsigned char* pixels, bool smooth = true);

    // A loaded model, uploaded once per resource path; throws ModelError naming the file.
    struct Mesh
    {
        GLuint vertexArray = 0;
        GLuint vertexBuffer = 0;
        GLuint indexBuffer = 0;
        GLsizei indexCount = 0;
    };
    const Mesh& GetMesh(const std::string& path);

private:
    struct MeshItem
    {
        const Mesh* mesh;
        glm::mat4 world;
        glm::vec4 color;
        float depth; // along the view's -z: larger is nearer
    };
    struct SpriteItem
    {
        GLuint texture;
        float depth;
        uint32_t order;
        QuadInstance quad;
    };

    void Gather(const SceneObject& object, const glm::mat4& parentWorld);
    void AddParticles(const ParticleSystem& system, const glm::mat4& world);
    void DrawMeshes(std::vector<MeshItem>& items);
    void DrawVignette(const PostProcessVolume& volume, glm::ivec2 drawableSize);
    void BuildVignetteMesh();
    GLuint SpriteTexture(const SpriteRenderer& sprite);

    std::filesystem::path assetRoot;
    GLuint meshProgram = 0;
    GLuint quadProgram = 0;
    GLuint vignetteProgram = 0;
    GLuint quadVertexArray = 0;
    GLuint quadCornerBuffer = 0;
    GLuint quadInstanceBuffer = 0;
    GLuint meshInstanceBuffer = 0;
    GLuint vignetteVertexArray = 0;
    GLuint vignetteVertexBuffer = 0;
    GLuint vignetteIndexBuffer = 0;
    GLsizei vignetteIndexCount = 0;
    GLuint whiteTexture = 0;
    size_t quadInstanceCapacity = 0;
    size_t meshInstanceCapacity = 0;
    std::unordered_map<std::string, Mesh> meshes;
    std::unordered_map<std::string, GLuint> textures;

    // Per-frame lists, kept between frames so that steady play allocates nothing.
    std::vector<MeshItem> opaqueMeshes;
    std::vector<MeshItem> clearMeshes;
    std::vector<SpriteItem> sprites;
    std::vector<QuadInstance> particles;
    std::vector<QuadInstance> quadScratch;
    std::vector<float> meshScratch;
    const Camera* camera = nullptr;
    const PostProcessVolume* volume = nullptr;
    glm::mat4 viewProjection{1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 billboard{1.0f};
    double now = 0.0;
    FrameStats stats;
    std::shared_ptr<void> uiPassState;
};

} // namespace velmora::render
