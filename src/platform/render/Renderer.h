#pragma once

// The GL renderer. It runs in the frame's render step, reads the scene's drawing components (Camera,
// MeshRenderer, SpriteRenderer, ParticleSystem, PostProcessVolume) and never changes them. It needs a
// current GL 3.3 core or GLES 3.0 context for its whole life (the window backend makes one).
//
// A frame, in this order, each pass as few instanced draws as its batches need:
//   1. world pass: opaque meshes, then the background (the camera's colour, the ground fog and the
//      vignette, worked out per pixel where no mesh stands), sprites back to front (one draw per run
//      of one texture; the renderer's own shapes share one texture), see-through meshes, particles.
//      The vignette and the fog are folded into these shaders through the pixel's position, so no
//      layer is blended over the whole window;
//   2. UI pass: the registered UiPass, in canvas space.
//
// Drawing on demand: Prepare gathers the frame and compares it with the frame last shown; only what
// differs (as one rectangle of drawable pixels) is drawn again, under a scissor, and nothing at all when
// nothing differs. Render draws the whole frame and leaves what was shown alone (screenshots, tests).
//
// The seam for the UI pass. The user interface draws itself from its own files by registering a pass
// before or after the renderer exists. The simplest is a draw function, drawn in every frame:
//
//     render::Renderer::SetUiPass([](render::Renderer& renderer, const render::CanvasTransform& canvas) {
//         renderer.DrawQuads(canvas.projection, quads, renderer.GetTexture("Pictures/Button"));
//     });
//
// A pass that can tell what it changed sets prepare and shown too (see UiPass). The draw runs after the
// world pass with depth testing off and alpha blending on. CanvasTransform maps the reference canvas
// (origin top left, y down) into the window: scaled to fit, centred (on a landscape window the canvas
// stands in the middle). DrawQuads draws unit quads (corners at -0.5..0.5, texture v from 0 at the top)
// placed by each quad's transform; GetTexture and CreateTexture give textures, CompileProgram
// (GlProgram.h) builds further shaders in the one dialect. Every draw made through DrawQuads counts in
// the frame's draw calls.

#include "platform/frame/ReferenceCanvas.h"
#include "platform/render/SpriteRenderer.h"

#include <array>
#include <epoxy/gl.h>
#include <filesystem>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
    static constexpr glm::vec2 REFERENCE_SIZE = REFERENCE_CANVAS;

    glm::vec2 drawableSize{REFERENCE_SIZE};
    float scale = 1.0f;          // drawable pixels per canvas unit
    glm::vec2 offset{0.0f};      // drawable pixel of the canvas's top-left corner
    glm::mat4 projection{1.0f};  // canvas units to clip space

    glm::vec2 CanvasToDrawable(glm::vec2 canvasPoint) const { return offset + canvasPoint * scale; }
    glm::vec2 DrawableToCanvas(glm::vec2 drawablePoint) const { return (drawablePoint - offset) / scale; }
};

// The canvas scaled to fit drawableSize and centred.
CanvasTransform FitCanvas(glm::vec2 drawableSize);

// The quad shader's masks: the sprite shapes, and the particles' soft spark after them. The shader
// reads the same numbers from QuadShapeDefines().
enum class QuadShape : int
{
    Picture = static_cast<int>(SpriteRenderer::Shape::Picture),
    Square = static_cast<int>(SpriteRenderer::Shape::Square),
    Disc = static_cast<int>(SpriteRenderer::Shape::Disc),
    Frame = static_cast<int>(SpriteRenderer::Shape::Frame),
    Glow = static_cast<int>(SpriteRenderer::Shape::Glow),
    Spark = static_cast<int>(SpriteRenderer::Shape::None) + 1,
};
// "#define SHAPE_DISC 2" and so on, one line a shape, for shaders that draw quads.
const std::string& QuadShapeDefines();

// One quad: a unit square placed by transform, tinted by color, cut from the texture by uvRect
// (u0, v0, u1, v1), with the alpha mask of shape (Picture: the texture's own alpha). For Frame,
// frameWidth is the outline's width as a share of the quad.
struct QuadInstance
{
    glm::mat4 transform{1.0f};
    glm::vec4 color{1.0f};
    glm::vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};
    float shape = 0.0f; // a QuadShape as a number
    float frameWidth = 0.0f;
    float padding[2] = {0.0f, 0.0f};

    void SetShape(QuadShape value) { shape = static_cast<float>(value); }
};

// A rectangle of drawable pixels, origin at the top left, x1 and y1 past its last pixel.
struct PixelRegion
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    long Area() const { return IsEmpty() ? 0 : static_cast<long>(x1 - x0) * (y1 - y0); }
    // Grows to cover the points from low to high (floating pixels), widened by a pixel for the
    // rasteriser's rounding and clamped to the drawable.
    void AddSpan(glm::vec2 low, glm::vec2 high, glm::ivec2 drawable);
    void Add(const PixelRegion& other);
    void ClampTo(glm::ivec2 drawable);
    static PixelRegion Whole(glm::ivec2 drawable) { return {0, 0, drawable.x, drawable.y}; }
};

// Changed pixels as a few rectangles, each drawn again under a scissor of its own. A rectangle that
// touches or nearly touches another is merged with it; beyond MAX_RECTS the two whose merge adds the
// fewest pixels are merged. (One box around two far changes, say the score and the queue head, would
// draw the board between them again.)
class Damage
{
public:
    static constexpr int MAX_RECTS = 6;

    void Add(const PixelRegion& region);
    // Grows by the box of the points from low to high, as PixelRegion::AddSpan.
    void AddSpan(glm::vec2 low, glm::vec2 high, glm::ivec2 drawable);
    void SetWhole(glm::ivec2 drawable);
    void Clear() { count = 0; }

    bool IsEmpty() const { return count == 0; }
    // The pixels of all the rectangles (where two overlap, counted twice).
    long Area() const;
    std::span<const PixelRegion> Rects() const { return {rects.data(), static_cast<size_t>(count)}; }
    bool Contains(glm::vec2 pixel) const;

private:
    void MergeInto(int kept, int gone);

    std::array<PixelRegion, MAX_RECTS + 1> rects{};
    int count = 0;
};

// What the next frame must draw, as worked out by Renderer::Prepare.
struct FramePlan
{
    enum class Redraw
    {
        Nothing, // the frame shown is still right
        Region,  // only damage differs
        Whole,
    };
    Redraw redraw = Redraw::Whole;
    Damage damage;
};

// What the last frame drew.
struct FrameStats
{
    int drawCalls = 0;
    int meshInstances = 0;
    int sprites = 0;
    int particles = 0;
    FramePlan::Redraw redraw = FramePlan::Redraw::Whole;
    Damage damage;        // what a Region frame drew
    long drawnPixels = 0; // the pixels the frame drew again (0 when nothing was drawn)
};

class Renderer;

// The UI pass. draw draws the frame's user interface; prepare, when set, works out before the frame
// what draw will draw and adds to changed the drawable pixels where that differs from what was last
// shown; shown says that the frame prepared last is now on screen. Without prepare, the pass counts as
// changed everywhere in every frame.
struct UiPass
{
    using Draw = std::function<void(Renderer& renderer, const CanvasTransform& canvas)>;
    using Prepare = std::function<void(Renderer& renderer, const CanvasTransform& canvas, Damage& changed)>;

    UiPass() = default;
    template <typename DrawFunction>
        requires std::is_invocable_v<DrawFunction&, Renderer&, const CanvasTransform&>
    UiPass(DrawFunction function) : draw(std::move(function))
    {
    }

    Prepare prepare;
    Draw draw;
    std::function<void(Renderer& renderer)> shown;
};

class Renderer
{
public:
    // Compiles the shaders. Throws std::runtime_error when one fails.
    explicit Renderer(std::filesystem::path assetRoot);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the whole scene into the current framebuffer of drawableSize pixels; what was shown stays
    // as it was for Prepare.
    void Render(const Scene& scene, glm::ivec2 drawableSize);
    // Gathers the scene's frame and compares it with the frame last shown. keepsFrame: the target still
    // holds the frame last shown (otherwise every frame that draws, draws whole).
    FramePlan Prepare(const Scene& scene, glm::ivec2 drawableSize, bool keepsFrame);
    // Draws what the plan says into the current framebuffer, and takes the frame as shown.
    void DrawPrepared(const FramePlan& plan);
    // The next Prepare draws the whole frame (the target lost its pixels: a resize, a new surface).
    void ForgetShown() { shownValid = false; }

    const FrameStats& GetStats() const { return stats; }
    // Number of shader programs the renderer compiled (once, at construction).
    static constexpr int SHADER_COUNT = 3;

    // The registered UI pass, drawn at the end of each frame; UiPass{} for none.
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
        glm::vec3 boundsMin{0.0f};
        glm::vec3 boundsMax{0.0f};
    };
    const Mesh& GetMesh(const std::string& path);

private:
    struct MeshItem
    {
        const Mesh* mesh;
        glm::mat4 world;
        glm::vec4 color;
        float depth; // along the view's -z: larger is nearer
        bool SameAs(const MeshItem& other) const
        {
            return mesh == other.mesh && world == other.world && color == other.color;
        }
    };
    struct SpriteItem
    {
        GLuint texture;
        float depth;
        uint32_t order;
        QuadInstance quad;
    };
    // The ground fog: a soft disc lying under the scene, seen wherever no mesh stands above it.
    struct Fog
    {
        glm::mat4 worldToDisc{1.0f}; // world to the disc's quad space (corners at -0.5..0.5, z up)
        glm::vec4 color{0.0f};       // alpha 0: no fog
        bool operator==(const Fog&) const = default;
    };
    // Everything of a frame that is the same for the whole window: when it changes, all is drawn.
    struct FrameGlobals
    {
        glm::ivec2 drawableSize{0};
        glm::mat4 viewProjection{1.0f};
        glm::vec4 background{0.0f};
        glm::vec4 vignetteColor{0.0f}; // alpha: the strength at the edge (0: none)
        float vignetteSmoothness = 0.0f;
        Fog fog;
        bool operator==(const FrameGlobals&) const = default;
    };
    // One frame's lists, in drawing order.
    struct FrameLists
    {
        FrameGlobals globals;
        std::vector<MeshItem> opaqueMeshes;
        std::vector<MeshItem> clearMeshes;
        std::vector<SpriteItem> sprites;
        std::vector<QuadInstance> particles;
        void Clear();
    };
    struct MeshUniforms
    {
        GLint viewProjection = -1;
        GLint lightDirection = -1;
        GLint worldToFog = -1;
        GLint fogEye = -1;
        GLint fogColor = -1;
        GLint vignetteColor = -1;
        GLint vignetteShape = -1;
    };
    struct QuadUniforms
    {
        GLint viewProjection = -1;
        GLint vignetteColor = -1;
        GLint vignetteShape = -1;
    };
    struct BackgroundUniforms
    {
        GLint clipToFog = -1;
        GLint background = -1;
        GLint fogColor = -1;
        GLint vignetteColor = -1;
        GLint vignetteShape = -1;
    };

    void Gather(const Scene& scene, glm::ivec2 drawableSize);
    void GatherObject(const SceneObject& object, const glm::mat4& parentWorld);
    void AddParticles(const ParticleSystem& system, const glm::mat4& world);
    void DrawFrame();
    void DrawMeshes(std::vector<MeshItem>& items);
    void DrawBackground();
    GLuint SpriteTexture(const SpriteRenderer& sprite);
    // Adds to damage the drawable pixels where the frame gathered last differs from the frame shown.
    void AddChanges(Damage& damage) const;
    // Adds the screen box of points (under toClip), of a mesh's bounds or of a world quad.
    void AddFootprint(Damage& damage, const glm::mat4& toClip, std::span<const glm::vec3> points) const;
    void AddFootprint(Damage& damage, const MeshItem& item) const;
    void AddFootprint(Damage& damage, const QuadInstance& quad) const;
    void SetVignetteUniforms(GLint color, GLint shape) const;

    std::filesystem::path assetRoot;
    GLuint meshProgram = 0;
    GLuint quadProgram = 0;
    GLuint backgroundProgram = 0;
    MeshUniforms meshUniforms;
    QuadUniforms quadUniforms;
    BackgroundUniforms backgroundUniforms;
    GLuint quadVertexArray = 0;
    GLuint quadCornerBuffer = 0;
    GLuint quadInstanceBuffer = 0;
    GLuint meshInstanceBuffer = 0;
    GLuint backgroundVertexArray = 0;
    GLuint whiteTexture = 0;
    size_t quadInstanceCapacity = 0;
    size_t meshInstanceCapacity = 0;
    std::unordered_map<std::string, Mesh> meshes;
    std::unordered_map<std::string, GLuint> textures;

    // The frame gathered last and the frame on screen, kept between frames so that steady play
    // allocates nothing.
    FrameLists frame;
    FrameLists shown;
    bool shownValid = false;
    bool inWorldPass = false;
    std::vector<QuadInstance> quadScratch;
    std::vector<float> meshScratch;
    const Camera* camera = nullptr;
    const PostProcessVolume* volume = nullptr;
    bool fogFound = false;
    glm::mat4 view{1.0f};
    glm::mat4 billboard{1.0f};
    double now = 0.0;
    FrameStats stats;
    std::shared_ptr<void> uiPassState;
};

} // namespace velmora::render
