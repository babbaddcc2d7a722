/*
 * Draws a scene with OpenGL. Gather walks the object tree into flat, sorted lists of meshes,
 * sprites and particles, and DrawFrame turns them into instanced draw calls, followed by the
 * registered UI pass. Render draws the whole window at once. Prepare instead compares the new
 * lists with those last shown and plans which rectangles to redraw, and DrawPrepared carries that
 * plan out and swaps the lists, so the two must be called in turn. Textures and models are loaded
 * on first use and cached by path. A GL context must be current throughout.
 */
#include "platform/render/Renderer.h"

#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/GlProgram.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Model.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Picture.h"
#include "platform/render/PostProcessVolume.h"
#include "platform/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stdexcept>

namespace velmora::render
{

namespace
{
// One pass shared by all renderers. As a local static it is built on first use, so SetUiPass works
// however early it is called.
UiPass& RegisteredUiPass()
{
    static UiPass pass;
    return pass;
}

// Sixteen floats of world matrix, then four of colour: 80 bytes an instance. DrawMeshes packs them
// in this order, and the mesh shader reads them at locations 3 to 7.
constexpr size_t MESH_INSTANCE_FLOATS = 20;
// A frame whose changes cover more of the window than this is drawn whole: the scissor saves nothing.
constexpr double MOST_OF_THE_WINDOW = 0.6;

// Light comes from the upper left of the screen and a little from the viewer, in view space.
const glm::vec3 LIGHT_IN_VIEW = glm::normalize(glm::vec3(-0.55f, 0.75f, 0.45f));

// What the world's fragment shaders share: the vignette, worked out from the pixel's place in the
// window (r is the distance from the centre in window-normalised units, 1 at the corners; below 0.35 it
// is clear), and the soft disc's falloff, which the disc sprites and the ground fog both use. Applied
// to a blended fragment's colour before blending, the vignette gives what it would give over the
// blended result, so no layer over the window is needed.
const char* const WORLD_SHADING = R"(
uniform vec4 vignetteColor; // alpha: the strength at the edge, 0 for none
uniform vec3 vignetteShape; // 1 / width, 1 / height, smoothness
vec3 ApplyVignette(vec3 color)
{
    vec2 screen = gl_FragCoord.xy * vignetteShape.xy;
    float r = length((screen - 0.5) * 2.0) * 0.70710678;
    float edge = smoothstep(0.35, 0.35 + max(vignetteShape.z, 0.01) * 1.4, r);
    return mix(color, vignetteColor.rgb, clamp(edge * vignetteColor.a, 0.0, 1.0));
}
// point: in a unit quad's space, corners at -0.5..0.5.
float DiscMask(vec2 point)
{
    return 1.0 - smoothstep(0.3, 1.0, length(point) * 2.0);
}
)";

// Light is worked out per vertex. A face turned down and away from the light keeps 0.42 of its
// colour; one that faces the light and the sky comes close to 0.42 + 0.12 + 0.5 = 1.04. fogPoint
// is the vertex in the fog disc's own space, where the disc lies in the plane z = 0.
const char* const MESH_VERTEX = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;
layout(location = 7) in vec4 tint;
uniform mat4 viewProjection;
uniform vec3 lightDirection;
uniform mat4 worldToFog;
out vec4 shade;
out vec3 fogPoint;
void main()
{
    mat4 model = mat4(model0, model1, model2, model3);
    vec3 worldNormal = normalize(mat3(model) * normal);
    float light = max(dot(worldNormal, lightDirection), 0.0);
    float sky = 0.5 + 0.5 * worldNormal.y;
    shade = vec4(color.rgb * tint.rgb * (0.42 + 0.12 * sky + 0.5 * light), color.a * tint.a);
    vec4 world = model * vec4(position, 1.0);
    fogPoint = (worldToFog * world).xyz;
    gl_Position = viewProjection * world;
}
)";

// A fragment under the fog's plane is seen through the fog: the disc is met where the line of sight
// from the fragment to the eye (fogEye, homogeneous: a point, or a direction for an orthographic view)
// crosses the plane.
const char* const MESH_FRAGMENT = R"(
in vec4 shade;
in vec3 fogPoint;
uniform vec4 fogEye;
uniform vec4 fogColor;
out vec4 fragColor;
void main()
{
    vec3 color = shade.rgb;
    if (fogColor.a > 0.0 && fogPoint.z < 0.0)
    {
        vec3 towardEye = fogEye.xyz - fogPoint * fogEye.w;
        vec2 crossing = fogPoint.xy - towardEye.xy * (fogPoint.z / towardEye.z);
        color = mix(color, fogColor.rgb, fogColor.a * DiscMask(crossing));
    }
    fragColor = vec4(ApplyVignette(color), shade.a);
}
)";

// Places a unit quad per instance. The vertical texture coordinate is flipped because picture rows
// run from the top: corner (-0.5, 0.5) takes uvRect.xy, and corner (0.5, -0.5) takes uvRect.zw.
const char* const QUAD_VERTEX = R"(
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 transform0;
layout(location = 2) in vec4 transform1;
layout(location = 3) in vec4 transform2;
layout(location = 4) in vec4 transform3;
layout(location = 5) in vec4 color;
layout(location = 6) in vec4 uvRect;
layout(location = 7) in vec4 style;
uniform mat4 viewProjection;
out vec2 local;
out vec2 uv;
out vec4 tint;
out vec2 shapeStyle;
void main()
{
    mat4 transform = mat4(transform0, transform1, transform2, transform3);
    local = corner;
    uv = mix(uvRect.xy, uvRect.zw, vec2(corner.x + 0.5, 0.5 - corner.y));
    tint = color;
    shapeStyle = style.xy;
    gl_Position = viewProjection * transform * vec4(corner, 0.0, 1.0);
}
)";

// The mask shapes the quad's alpha; picture and square keep it at 1. For a frame, edge is the
// distance to the nearest side, 0 at the side and 0.5 in the middle, so the mask is solid up to
// the frame's width and blurred by about a pixel. A glow adds a ring at r = 0.62 to a fading disc,
// there about 0.17 + 0.7 = 0.87. A spark is solid out to r = 2/3 and gone at 1.
const char* const QUAD_FRAGMENT = R"(
in vec2 local;
in vec2 uv;
in vec4 tint;
in vec2 shapeStyle;
uniform sampler2D picture;
out vec4 fragColor;
void main()
{
    int shape = int(shapeStyle.x + 0.5);
    float r = length(local) * 2.0;
    float mask = 1.0;
    if (shape == SHAPE_DISC)
        mask = DiscMask(local);
    else if (shape == SHAPE_FRAME)
    {
        float edge = 0.5 - max(abs(local.x), abs(local.y));
        float blur = fwidth(edge);
        mask = 1.0 - smoothstep(shapeStyle.y - blur, shapeStyle.y + blur, edge);
    }
    else if (shape == SHAPE_GLOW)
    {
        float ring = exp(-pow((r - 0.62) * 7.0, 2.0));
        mask = clamp(pow(clamp(1.0 - r, 0.0, 1.0), 1.6) * 0.8 + ring * 0.7, 0.0, 1.0);
    }
    else if (shape == SHAPE_SPARK)
        mask = clamp((1.0 - r) * 3.0, 0.0, 1.0);
    vec4 texel = texture(picture, uv);
    // No discard: quads never write depth, and a shader without one lets the depth test run before it.
    fragColor = vec4(ApplyVignette(tint.rgb * texel.rgb), tint.a * texel.a * mask);
}
)";

// The background: one triangle over the window at the far depth, drawn after the opaque meshes, so
// that the depth test leaves out the pixels they cover. Each corner carries the near and far ends of
// its line of sight in the fog's space; with w = 1 at every corner they interpolate linearly.
const char* const BACKGROUND_VERTEX = R"(
uniform mat4 clipToFog;
out vec4 nearPoint;
out vec4 farPoint;
void main()
{
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    nearPoint = clipToFog * vec4(corner, -1.0, 1.0);
    farPoint = clipToFog * vec4(corner, 1.0, 1.0);
    gl_Position = vec4(corner, 1.0, 1.0);
}
)";

// Finds where the line of sight crosses the fog's plane z = 0. With near.z = 3 and far.z = -1, t
// is 3 / 4, three quarters of the way along. A t outside 0 to 1 means the plane is not crossed
// within the visible depth, and the plain background stays.
const char* const BACKGROUND_FRAGMENT = R"(
in vec4 nearPoint;
in vec4 farPoint;
uniform vec4 background;
uniform vec4 fogColor;
out vec4 fragColor;
void main()
{
    vec3 color = background.rgb;
    if (fogColor.a > 0.0)
    {
        vec3 near = nearPoint.xyz / nearPoint.w;
        vec3 far = farPoint.xyz / farPoint.w;
        float t = near.z / (near.z - far.z);
        if (t >= 0.0 && t <= 1.0)
            color = mix(color, fogColor.rgb, fogColor.a * DiscMask(mix(near.xy, far.xy, t)));
    }
    fragColor = vec4(ApplyVignette(color), 1.0);
}
)";

// The order matters: GLSL needs the shape numbers and the shared functions declared before the
// body that uses them.
std::string WorldFragment(const char* body)
{
    return QuadShapeDefines() + WORLD_SHADING + body;
}

// Translation times rotation times scale. Scaling the rotation's columns equals multiplying by a
// scale matrix on the right, and the last column is the position.
glm::mat4 LocalMatrix(const SceneObject& object)
{
    glm::mat4 local = glm::mat4_cast(object.localRotation);
    local[0] *= object.localScale.x;
    local[1] *= object.localScale.y;
    local[2] *= object.localScale.z;
    local[3] = glm::vec4(object.localPosition, 1.0f);
    return local;
}

// A flattened object (a queue building at scale 0) draws nothing.
bool IsFlat(const glm::mat4& world)
{
    // Compared with squared lengths, so an axis counts as flat when shorter than 0.00001.
    constexpr float TINY = 1e-10f;
    return glm::dot(glm::vec3(world[0]), glm::vec3(world[0])) < TINY ||
           glm::dot(glm::vec3(world[1]), glm::vec3(world[1])) < TINY ||
           glm::dot(glm::vec3(world[2]), glm::vec3(world[2])) < TINY;
}

// Mixes the bits so that neighbouring inputs give unrelated outputs, the same on every run. Zero
// maps to zero, so callers that may pass it need something added.
uint32_t Hash(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// Advances state and returns a number from 0 up to but not including 1. The top 24 bits fit a
// float exactly, so rounding cannot produce 1; a state of 0x80000000 gives 0.5.
float Unit(uint32_t& state)
{
    state = Hash(state + 0x9E3779B9u);
    return static_cast<float>(state >> 8) / 16777216.0f;
}

// Points consecutive vec4 attributes at the buffer bound to GL_ARRAY_BUFFER, in the vertex array
// bound now, so both must be bound first. A matrix takes four locations, one for each column. The
// offset lets a batch begin in the middle of the buffer.
void PointInstanceAttributes(GLuint firstLocation, GLuint count, GLsizei stride, size_t offset)
{
    for (GLuint i = 0; i < count; ++i)
        glVertexAttribPointer(firstLocation + i, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset + i * sizeof(glm::vec4)));
}

// A divisor of 1 moves the attribute on once per instance instead of once per vertex.
void EnableInstanceAttributes(GLuint firstLocation, GLuint count)
{
    for (GLuint i = 0; i < count; ++i)
    {
        glEnableVertexAttribArray(firstLocation + i);
        glVertexAttribDivisor(firstLocation + i, 1);
    }
}

// Grows a GL buffer to hold bytes and fills it, orphaning the old storage so the driver never waits.
void Upload(GLuint buffer, size_t& capacity, const void* data, size_t bytes)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Grows at least twofold, so a slowly rising count seldom needs a new size: 1100 bytes into a
    // capacity of 1000 gives 2000. The capacity must stay paired with its buffer and does not
    // shrink.
    if (bytes > capacity)
        capacity = std::max(bytes, capacity * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}
} // namespace

// Writes the QuadShape values as shader defines, so C++ and GLSL share one set of numbers. A new
// shape has to be added to the list here before the shader can name it.
const std::string& QuadShapeDefines()
{
    static const std::string defines = [] {
        const std::pair<const char*, QuadShape> shapes[] = {
            {"PICTURE", QuadShape::Picture}, {"SQUARE", QuadShape::Square}, {"DISC", QuadShape::Disc},
            {"FRAME", QuadShape::Frame},     {"GLOW", QuadShape::Glow},     {"SPARK", QuadShape::Spark},
        };
        std::string text;
        for (const auto& [name, shape] : shapes)
            text += "#define SHAPE_" + std::string(name) + " " + std::to_string(static_cast<int>(shape)) + "\n";
        return text;
    }();
    return defines;
}

CanvasTransform FitCanvas(glm::vec2 drawableSize)
{
    CanvasTransform canvas;
    canvas.drawableSize = drawableSize;
    const CanvasFit fit = CanvasFit::Of(CanvasTransform::REFERENCE_SIZE, drawableSize);
    canvas.scale = fit.scale;
    canvas.offset = fit.offset;
    // Canvas units, y down, to clip space of the whole drawable.
    const glm::vec2 topLeft = -canvas.offset / canvas.scale;
    // The drawable's corners in canvas units: with offset 100, scale 2 and a width of 1000 pixels,
    // the left edge is at -50 and the right at 450. Passing the larger y as the bottom makes y run
    // down.
    const glm::vec2 bottomRight = topLeft + drawableSize / canvas.scale;
    canvas.projection = glm::ortho(topLeft.x, bottomRight.x, bottomRight.y, topLeft.y, -1.0f, 1.0f);
    return canvas;
}

// Rounds outwards and adds a pixel on each side, so that softened edges are covered too: 10.3 to
// 20.2 becomes 9 to 22, the end being exclusive. Clamping then collapses a span outside the window
// to no width or no height.
void PixelRegion::AddSpan(glm::vec2 low, glm::vec2 high, glm::ivec2 drawable)
{
    PixelRegion span{static_cast<int>(std::floor(low.x)) - 1, static_cast<int>(std::floor(low.y)) - 1,
                     static_cast<int>(std::ceil(high.x)) + 1, static_cast<int>(std::ceil(high.y)) + 1};
    span.ClampTo(drawable);
    Add(span);
}

// Empty regions are left out on either side, because their corners would otherwise stretch the box
// to wherever they happen to lie.
void PixelRegion::Add(const PixelRegion& other)
{
    if (other.IsEmpty())
        return;
    if (IsEmpty())
    {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

void PixelRegion::ClampTo(glm::ivec2 drawable)
{
    x0 = std::clamp(x0, 0, drawable.x);
    x1 = std::clamp(x1, 0, drawable.x);
    y0 = std::clamp(y0, 0, drawable.y);
    y1 = std::clamp(y1, 0, drawable.y);
}

namespace
{
// Rectangles closer than this are drawn as one: a scissor of its own costs the frame's draw calls again.
constexpr int DAMAGE_GAP = 16;

PixelRegion Union(PixelRegion a, const PixelRegion& b)
{
    a.Add(b);
    return a;
}

// True when the gap is at most DAMAGE_GAP on both axes, and so for overlapping boxes as well: a
// box ending at x = 100 is near one starting at 116 but not one starting at 117.
bool Near(const PixelRegion& a, const PixelRegion& b)
{
    return a.x0 <= b.x1 + DAMAGE_GAP && b.x0 <= a.x1 + DAMAGE_GAP && a.y0 <= b.y1 + DAMAGE_GAP && b.y0 <= a.y1 + DAMAGE_GAP;
}
} // namespace

// Fills the freed slot with the last rectangle, so the order changes. The kept index must be the
// lower one: if it were the last, its box would move into the other's slot and the index would
// point past the end.
void Damage::MergeInto(int kept, int gone)
{
    rects[static_cast<size_t>(kept)].Add(rects[static_cast<size_t>(gone)]);
    rects[static_cast<size_t>(gone)] = rects[static_cast<size_t>(count - 1)];
    --count;
}

void Damage::Add(const PixelRegion& region)
{
    if (region.IsEmpty())
        return;
    // For a moment there may be MAX_RECTS + 1 rectangles, so the array needs that extra slot; the
    // merge at the end brings the count back.
    rects[static_cast<size_t>(count++)] = region;
    // The new rectangle swallows its neighbours, and the grown one its own, until none is near.
    int grown = count - 1;
    // The scan starts over after each merge, since the larger box may now be near one already
    // passed. Every merge lowers the count, so the loop ends.
    for (bool merged = true; merged;)
    {
        merged = false;
        for (int other = 0; other < count; ++other)
            if (other != grown && Near(rects[static_cast<size_t>(grown)], rects[static_cast<size_t>(other)]))
            {
                const int low = std::min(grown, other);
                MergeInto(low, std::max(grown, other));
                grown = low;
                merged = true;
                break;
            }
    }
    if (count <= MAX_RECTS)
        return;
    // Too many boxes remain, so the pair is merged whose common box adds the fewest pixels. Two 10
    // x 10 boxes in one row, 20 apart, would give 40 x 10 = 400 pixels, a growth of 200.
    long leastGrowth = std::numeric_limits<long>::max();
    int best[2] = {0, 1};
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
        {
            const auto& first = rects[static_cast<size_t>(a)];
            const auto& second = rects[static_cast<size_t>(b)];
            const long growth = Union(first, second).Area() - first.Area() - second.Area();
            if (growth < leastGrowth)
            {
                leastGrowth = growth;
                best[0] = a;
                best[1] = b;
            }
        }
    MergeInto(best[0], best[1]);
}

void Damage::AddSpan(glm::vec2 low, glm::vec2 high, glm::ivec2 drawable)
{
    PixelRegion span;
    span.AddSpan(low, high, drawable);
    Add(span);
}

void Damage::SetWhole(glm::ivec2 drawable)
{
    // The earlier boxes are dropped first; the whole window covers them.
    count = 0;
    Add(PixelRegion::Whole(drawable));
}

// Adds up box by box, so pixels shared by two overlapping boxes count twice.
long Damage::Area() const
{
    long area = 0;
    for (const PixelRegion& rect : Rects())
        area += rect.Area();
    return area;
}

// The low edges belong to a box and the high edges do not, as in the spans AddSpan makes.
bool Damage::Contains(glm::vec2 pixel) const
{
    for (const PixelRegion& rect : Rects())
        if (pixel.x >= static_cast<float>(rect.x0) && pixel.x < static_cast<float>(rect.x1) &&
            pixel.y >= static_cast<float>(rect.y0) && pixel.y < static_cast<float>(rect.y1))
            return true;
    return false;
}

// The vectors keep their storage, so a steady scene gathers without allocating. The globals are
// left alone; Gather resets them.
void Renderer::FrameLists::Clear()
{
    opaqueMeshes.clear();
    clearMeshes.clear();
    sprites.clear();
    particles.clear();
}

Renderer::Renderer(std::filesystem::path assets) : assetRoot(std::move(assets))
{
    meshProgram = CompileProgram("mesh", MESH_VERTEX, WorldFragment(MESH_FRAGMENT));
    quadProgram = CompileProgram("quad", QUAD_VERTEX, WorldFragment(QUAD_FRAGMENT));
    backgroundProgram = CompileProgram("background", BACKGROUND_VERTEX, WorldFragment(BACKGROUND_FRAGMENT));
    const auto location = [](GLuint program, const char* name) { return glGetUniformLocation(program, name); };
    meshUniforms = {location(meshProgram, "viewProjection"), location(meshProgram, "lightDirection"),
                    location(meshProgram, "worldToFog"),     location(meshProgram, "fogEye"),
                    location(meshProgram, "fogColor"),       location(meshProgram, "vignetteColor"),
                    location(meshProgram, "vignetteShape")};
    quadUniforms = {location(quadProgram, "viewProjection"), location(quadProgram, "vignetteColor"),
                    location(quadProgram, "vignetteShape")};
    backgroundUniforms = {location(backgroundProgram, "clipToFog"), location(backgroundProgram, "background"),
                          location(backgroundProgram, "fogColor"), location(backgroundProgram, "vignetteColor"),
                          location(backgroundProgram, "vignetteShape")};
    // The sampler is tied to texture unit 0 once, as a program keeps its uniform values. DrawQuads
    // binds its texture to that unit.
    glUseProgram(quadProgram);
    glUniform1i(location(quadProgram, "picture"), 0);

    // In triangle strip order: the second triangle shares the last two corners of the first.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenVertexArrays(1, &quadVertexArray);
    glGenBuffers(1, &quadCornerBuffer);
    glGenBuffers(1, &quadInstanceBuffer);
    glGenBuffers(1, &meshInstanceBuffer);
    glBindVertexArray(quadVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, quadCornerBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, quadInstanceBuffer);
    // Locations 1 to 7 are the four matrix columns, colour, uvRect and style, so QuadInstance must
    // hold them in this order without gaps. The vertex array remembers the buffer's name, so these
    // pointers outlast Upload giving that buffer new storage.
    EnableInstanceAttributes(1, 7);
    PointInstanceAttributes(1, 7, sizeof(QuadInstance), 0);
    glBindVertexArray(0);
    // The background's triangle comes from the vertex index alone; a core context still wants an array.
    glGenVertexArrays(1, &backgroundVertexArray);

    const unsigned char white[4] = {255, 255, 255, 255};
    // Multiplying by white changes nothing, so plain shapes go through the same shader as
    // pictures.
    whiteTexture = CreateTexture(1, 1, white, false);

    // Both sets need the room, because DrawPrepared swaps them.
    for (FrameLists* lists : {&frame, &shown})
    {
        lists->opaqueMeshes.reserve(256);
        lists->clearMeshes.reserve(64);
        lists->sprites.reserve(256);
        lists->particles.reserve(1024);
    }
    quadScratch.reserve(256);
    meshScratch.reserve(256 * MESH_INSTANCE_FLOATS);
}

// Needs the GL context to be current still.
Renderer::~Renderer()
{
    for (auto& [path, mesh] : meshes)
    {
        glDeleteVertexArrays(1, &mesh.vertexArray);
        glDeleteBuffers(1, &mesh.vertexBuffer);
        glDeleteBuffers(1, &mesh.indexBuffer);
    }
    // The cache may hold the white texture under the paths of pictures that failed to load, so it
    // is passed over here and deleted once below.
    for (auto& [path, texture] : textures)
        if (texture != whiteTexture)
            glDeleteTextures(1, &texture);
    glDeleteTextures(1, &whiteTexture);
    glDeleteBuffers(1, &quadCornerBuffer);
    glDeleteBuffers(1, &quadInstanceBuffer);
    glDeleteBuffers(1, &meshInstanceBuffer);
    glDeleteVertexArrays(1, &quadVertexArray);
    glDeleteVertexArrays(1, &backgroundVertexArray);
    glDeleteProgram(meshProgram);
    glDeleteProgram(quadProgram);
    glDeleteProgram(backgroundProgram);
}

void Renderer::SetUiPass(UiPass pass)
{
    RegisteredUiPass() = std::move(pass);
}

// The caller owns the returned texture, which is left bound.
GLuint Renderer::CreateTexture(int width, int height, const unsigned char* pixels, bool smooth)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are packed without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // No mipmaps are made, so the minifying filter must be one that does without them; otherwise
    // the texture would be incomplete.
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping keeps linear filtering from blending in the opposite edge at the border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// Decodes on the calling thread the first time a path is asked for. A failure throws and caches
// nothing, but a path for which SpriteTexture has already stored the white texture returns that
// one.
GLuint Renderer::GetTexture(const std::string& path)
{
    if (const auto found = textures.find(path); found != textures.end())
        return found->second;
    const std::filesystem::path file = assetRoot / (path + ".png");
    PictureOutcome outcome = PictureOutcome::Loaded;
    const std::shared_ptr<const Picture> picture = DecodePictureFile(file, outcome);
    if (!picture)
        throw std::runtime_error("the picture " + file.string() +
                                 (outcome == PictureOutcome::Missing ? " is missing" : " cannot be read as a picture"));
    const GLuint texture = CreateTexture(picture->width, picture->height, picture->pixels.data());
    textures.emplace(path, texture);
    return texture;
}

GLuint Renderer::SpriteTexture(const SpriteRenderer& sprite)
{
    // Drawn shapes, and sprites that name no picture, need no file.
    if (sprite.shape != SpriteRenderer::Shape::Picture || sprite.sprite.empty())
        return whiteTexture;
    if (const auto found = textures.find(sprite.sprite); found != textures.end())
        return found->second;
    try
    {
        return GetTexture(sprite.sprite);
    }
    catch (const std::runtime_error& failure)
    {
        // A missing picture draws as a plain square, once warned about.
        log::Warning(std::string(failure.what()) + "; drawing a plain square instead");
        // Cached under the picture's path, so later frames neither try the file nor warn again.
        textures.emplace(sprite.sprite, whiteTexture);
        return whiteTexture;
    }
}

// The frame lists keep pointers to the returned mesh, those in shown even into the next frame, so
// the container must not move its entries when it grows.
const Renderer::Mesh& Renderer::GetMesh(const std::string& path)
{
    if (const auto found = meshes.find(path); found != meshes.end())
        return found->second;
    const ModelData data = LoadModelData(assetRoot / (path + ".gltf"));
    Mesh mesh;
    glGenVertexArrays(1, &mesh.vertexArray);
    glGenBuffers(1, &mesh.vertexBuffer);
    glGenBuffers(1, &mesh.indexBuffer);
    glBindVertexArray(mesh.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(ModelVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ModelVertex),
                          reinterpret_cast<const void*>(offsetof(ModelVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(ModelVertex),
                          reinterpret_cast<const void*>(offsetof(ModelVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ModelVertex),
                          reinterpret_cast<const void*>(offsetof(ModelVertex, color)));
    // The index buffer's binding is stored in the vertex array, so it must be made while that
    // array is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    mesh.indexCount = static_cast<GLsizei>(data.indices.size());
    mesh.boundsMin = data.boundsMin;
    mesh.boundsMax = data.boundsMax;
    // All models share one instance buffer. These pointers start at its beginning, and DrawMeshes
    // moves them for each batch.
    glBindBuffer(GL_ARRAY_BUFFER, meshInstanceBuffer);
    EnableInstanceAttributes(3, 5);
    PointInstanceAttributes(3, 5, MESH_INSTANCE_FLOATS * sizeof(float), 0);
    glBindVertexArray(0);
    return meshes.emplace(path, mesh).first->second;
}

// Fills frame from the scene and resets what the last frame left behind. Without a camera nothing
// is gathered, and only the background, in a default colour, and the UI remain to be drawn.
void Renderer::Gather(const Scene& scene, glm::ivec2 drawableSize)
{
    now = Time::GameTime();
    camera = Camera::Main();
    frame.Clear();
    volume = nullptr;
    fogFound = false;
    FrameGlobals& globals = frame.globals;
    globals = {};
    globals.drawableSize = drawableSize;
    globals.background = camera ? camera->backgroundColor : glm::vec4(0.56f, 0.8f, 0.95f, 1.0f);
    if (camera)
    {
        view = camera->GetViewMatrix();
        globals.viewProjection = camera->GetProjectionMatrix(glm::vec2(drawableSize)) * view;
        // The camera's own rotation, given to each particle quad so that it faces the view.
        billboard = glm::mat4_cast(camera->GetSceneObject().GetWorldRotation());
        for (const auto& root : scene.GetRoots())
            GatherObject(*root, glm::mat4(1.0f));
    }
    if (volume)
    {
        const Vignette& vignette = volume->vignette;
        // Alpha carries the strength the shaders use: intensity 0.5 with a colour alpha of 0.8
        // gives 0.4.
        globals.vignetteColor = glm::vec4(glm::vec3(vignette.color),
                                          std::clamp(vignette.intensity, 0.0f, 1.0f) * vignette.color.a);
        globals.vignetteSmoothness = vignette.smoothness;
        // A vignette that does nothing is made all zero, so a change of its unseen colour does not
        // make the globals differ and force a whole redraw.
        if (globals.vignetteColor.a <= 0.0f)
            globals.vignetteColor = glm::vec4(0.0f);
    }

    // One batch per model; near instances first, so that the depth test spares what they hide.
    const auto byModel = [](const MeshItem& a, const MeshItem& b) {
        return a.mesh < b.mesh || (a.mesh == b.mesh && a.depth > b.depth);
    };
    // Instances of one model must lie side by side, because DrawMeshes makes one draw call per run
    // of equal meshes.
    std::sort(frame.opaqueMeshes.begin(), frame.opaqueMeshes.end(), byModel);
    std::sort(frame.clearMeshes.begin(), frame.clearMeshes.end(), byModel);
    // Far sprites first; the view looks down -z, so the most negative depth is the farthest.
    // Sprites at one depth keep the scene's order; std::stable_sort would allocate a buffer every frame.
    std::sort(frame.sprites.begin(), frame.sprites.end(), [](const SpriteItem& a, const SpriteItem& b) {
        return a.depth < b.depth || (a.depth == b.depth && a.order < b.order);
    });
}

// Visits the tree depth first, passing the world matrix down. An inactive object hides its whole
// subtree, while a disabled component is skipped alone.
void Renderer::GatherObject(const SceneObject& object, const glm::mat4& parentWorld)
{
    if (!object.IsActiveSelf())
        return;
    const glm::mat4 world = parentWorld * LocalMatrix(object);
    for (const auto& component : object.GetComponents())
    {
        if (!component->enabled)
            continue;
        if (const auto* meshRenderer = dynamic_cast<const MeshRenderer*>(component.get()))
        {
            // Skips this component only; the object's other components and its children are still
            // visited.
            if (meshRenderer->model.empty() || IsFlat(world))
                continue;
            glm::vec4 color = meshRenderer->color;
            // The tint applies whether or not that sprite is itself enabled.
            if (meshRenderer->tintFromSprite)
                if (const auto* sprite = object.GetComponent<SpriteRenderer>())
                    color *= sprite->color;
            // An alpha of 0.002 shifts an 8-bit channel by about half a step at most, so nothing
            // would be seen.
            if (color.a <= 0.002f)
                continue;
            // An alpha within about half an 8-bit step of 1 counts as opaque, which keeps the mesh
            // out of the blended pass. The last value is the depth in view space, where nearer
            // means larger.
            const Mesh& mesh = GetMesh(meshRenderer->model);
            (color.a < 0.998f ? frame.clearMeshes : frame.opaqueMeshes)
                .push_back({&mesh, world, color, (view * world[3]).z});
        }
        else if (const auto* sprite = dynamic_cast<const SpriteRenderer*>(component.get()))
        {
            if (sprite->shape == SpriteRenderer::Shape::None || sprite->color.a <= 0.002f || IsFlat(world))
                continue;
            // The size scales the quad alone; children inherit world without it.
            const glm::mat4 transform = glm::scale(world, glm::vec3(sprite->size, 1.0f));
            // The first background disc found becomes the fog. Any later one falls through and is
            // drawn as an ordinary sprite.
            if (sprite->background && sprite->shape == SpriteRenderer::Shape::Disc && !fogFound)
            {
                // Drawn by the background's and the meshes' shaders, not as a layer of its own.
                fogFound = true;
                // The inverse takes a world point into the disc's unit quad space, where the
                // shaders look for the plane z = 0 and apply DiscMask.
                frame.globals.fog = {glm::inverse(transform), sprite->color};
                continue;
            }
            // The list's length serves as the order number, which settles ties in the depth sort.
            SpriteItem item{SpriteTexture(*sprite), (view * world[3]).z, static_cast<uint32_t>(frame.sprites.size()), {}};
            item.quad.transform = transform;
            item.quad.color = sprite->color;
            // Instance attributes are floats; the shader adds 0.5 and truncates to get the whole
            // number back.
            item.quad.shape = static_cast<float>(sprite->shape);
            item.quad.frameWidth = sprite->frameWidth;
            frame.sprites.push_back(item);
        }
        else if (const auto* system = dynamic_cast<const ParticleSystem*>(component.get()))
            AddParticles(*system, world);
        else if (const auto* post = dynamic_cast<const PostProcessVolume*>(component.get()))
        {
            // The first enabled volume with a vignette wins, in the order the tree is visited.
            if (!volume && post->hasVignette)
                volume = post;
        }
    }
    for (const auto& child : object.GetChildren())
        GatherObject(*child, world);
}
// Works out each particle from the time since the last play, with nothing stored between frames.
// The same time and play count give the same picture, so an unchanged clock needs no redraw.
void Renderer::AddParticles(const ParticleSystem& system, const glm::mat4& world)
{
    // A negative time means no play yet. The other two tests also protect the divisions by count
    // and lifetime below.
    if (system.GetLastPlayTime() < 0.0 || system.count <= 0 || system.lifetime <= 0.0f)
        return;
    const double elapsed = now - system.GetLastPlayTime();
    // A looping system vanishes as soon as it is stopped. The particles of a single play live out
    // their lifetime even after Stop, and duration plays no part here.
    if (system.looping ? system.IsStopped() : elapsed > static_cast<double>(system.lifetime))
        return;
    const glm::vec3 origin(world[3]);
    // The component's id sets emitters apart, and the play count sets apart the plays of one
    // emitter.
    const uint32_t seed = Hash(system.GetId().index * 0x9E3779B1u) ^ Hash(system.GetPlayCount() + 17u);
    const float lifetime = system.lifetime;
    for (int i = 0; i < system.count; ++i)
    {
        float age = static_cast<float>(elapsed);
        uint32_t cycle = 0;
        if (system.looping)
        {
            // Looping particles are spread over one lifetime and each is reborn at a new place.
            const double shifted = elapsed + static_cast<double>(lifetime) * i / system.count;
            // With lifetime 0.8, four particles and elapsed 1.0, particle 2 is shifted by 0.4 to
            // 1.4: it is in cycle 1 at age 0.6.
            cycle = static_cast<uint32_t>(shifted / static_cast<double>(lifetime));
            age = static_cast<float>(shifted - static_cast<double>(cycle) * static_cast<double>(lifetime));
        }
        // Depends on the particle and its cycle but not on the time, so a, b and c stay fixed for
        // as long as the particle lives.
        uint32_t state = seed ^ Hash(static_cast<uint32_t>(i) * 0x632BE5ABu + cycle * 0x85EBCA77u);
        const float a = Unit(state);
        const float b = Unit(state);
        const float c = Unit(state);
        glm::vec3 start(0.0f);
        glm::vec3 velocity(0.0f);
        switch (system.shape)
        {
        case ParticleSystem::Shape::Sphere: {
            // An even choice of height spreads directions evenly over the sphere: a = 0.5 gives z
            // = 0 and a ring of radius 1, the equator. The max keeps rounding from putting a
            // negative number under the root.
            const float z = 2.0f * a - 1.0f;
            const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const float angle = 6.2831853f * b;
            velocity = glm::vec3(ring * std::cos(angle), z, ring * std::sin(angle)) * (0.85f + 0.15f * c);
            break;
        }
        case ParticleSystem::Shape::Ring: {
            // Each particle has its own slot around the circle and strays by up to 0.6 of it: with
            // 24 particles the slots are 15 degrees wide and the stray is below 9.
            const float angle = 6.2831853f * (static_cast<float>(i) + 0.6f * a) / static_cast<float>(system.count);
            velocity = glm::vec3(std::cos(angle), 0.35f + 0.4f * b, std::sin(angle)) * (0.55f + 0.45f * c);
            break;
        }
        case ParticleSystem::Shape::Column: {
            const float angle = 6.2831853f * a;
            // The root spreads the points evenly over the disc's area instead of crowding them in
            // the middle: b = 0.25 gives half the full radius, 0.175.
            const float radius = 0.35f * std::sqrt(b);
            start = glm::vec3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
            velocity = glm::vec3(0.0f, 0.5f + 0.5f * c, 0.0f);
            break;
        }
        }
        // The path under constant gravity in closed form: gravity -2 at age 0.5 adds -0.25 to y.
        // Only the emitter's world position counts; its rotation and scale do not, and particles
        // already out move along with it.
        const glm::vec3 position = origin + start + velocity * system.speed * age +
                                   glm::vec3(0.0f, 0.5f * system.gravity * age * age, 0.0f);
        const float life = age / lifetime;
        QuadInstance quad;
        quad.color = system.colors.empty() ? glm::vec4(1.0f)
                                           : system.colors[static_cast<size_t>(i) % system.colors.size()];
        // Fades slowly at first and fully at the end: halfway through its life a particle keeps
        // 0.75 of its alpha and, by the next line, 0.75 of its size.
        quad.color.a *= 1.0f - life * life;
        const float size = system.size * (1.0f - 0.5f * life);
        quad.transform = glm::scale(glm::translate(glm::mat4(1.0f), position) * billboard, glm::vec3(size));
        quad.SetShape(QuadShape::Spark);
        frame.particles.push_back(quad);
    }
}

// Sets uniforms of the program in use, so glUseProgram must come first. The UI draws through the
// same quad program, so outside the world pass the strength is sent as 0. The max avoids a
// division by zero for a window without size.
void Renderer::SetVignetteUniforms(GLint color, GLint shape) const
{
    const FrameGlobals& globals = frame.globals;
    const glm::vec4 off(0.0f);
    glUniform4fv(color, 1, glm::value_ptr(inWorldPass ? globals.vignetteColor : off));
    glUniform3f(shape, 1.0f / static_cast<float>(std::max(globals.drawableSize.x, 1)),
                1.0f / static_cast<float>(std::max(globals.drawableSize.y, 1)), globals.vignetteSmoothness);
}

// Expects items sorted by mesh. All instances are uploaded once in list order, so each model's
// batch is one stretch of the buffer.
void Renderer::DrawMeshes(std::vector<MeshItem>& items)
{
    if (items.empty())
        return;
    meshScratch.clear();
    for (const MeshItem& item : items)
    {
        meshScratch.insert(meshScratch.end(), glm::value_ptr(item.world), glm::value_ptr(item.world) + 16);
        meshScratch.insert(meshScratch.end(), glm::value_ptr(item.color), glm::value_ptr(item.color) + 4);
    }
    Upload(meshInstanceBuffer, meshInstanceCapacity, meshScratch.data(), meshScratch.size() * sizeof(float));
    const FrameGlobals& globals = frame.globals;
    glUseProgram(meshProgram);
    glUniformMatrix4fv(meshUniforms.viewProjection, 1, GL_FALSE, glm::value_ptr(globals.viewProjection));
    // The light is fixed to the view, so it is turned into world space each frame. The 0 in w
    // keeps the camera's position out of it.
    const glm::vec3 light = glm::normalize(glm::vec3(glm::inverse(view) * glm::vec4(LIGHT_IN_VIEW, 0.0f)));
    glUniform3fv(meshUniforms.lightDirection, 1, glm::value_ptr(light));
    glUniformMatrix4fv(meshUniforms.worldToFog, 1, GL_FALSE, glm::value_ptr(globals.fog.worldToDisc));
    // The eye, homogeneous, in the fog's space: clip space's (0, 0, 1, 0) is the eye's point for a
    // perspective view and the viewing direction for an orthographic one.
    const glm::vec4 eye = globals.fog.worldToDisc * glm::inverse(globals.viewProjection) * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    glUniform4fv(meshUniforms.fogEye, 1, glm::value_ptr(eye));
    glUniform4fv(meshUniforms.fogColor, 1, glm::value_ptr(globals.fog.color));
    SetVignetteUniforms(meshUniforms.vignetteColor, meshUniforms.vignetteShape);
    size_t first = 0;
    while (first < items.size())
    {
        size_t last = first;
        while (last < items.size() && items[last].mesh == items[first].mesh)
            ++last;
        const Mesh& mesh = *items[first].mesh;
        glBindVertexArray(mesh.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, meshInstanceBuffer);
        // The pointers are moved to the batch's first instance: one that starts at item 3 begins
        // at byte 3 * 20 * 4 = 240. The model's vertex array and the instance buffer must both be
        // bound here.
        PointInstanceAttributes(3, 5, MESH_INSTANCE_FLOATS * sizeof(float), first * MESH_INSTANCE_FLOATS * sizeof(float));
        glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(last - first));
        ++stats.drawCalls;
        stats.meshInstances += static_cast<int>(last - first);
        first = last;
    }
    glBindVertexArray(0);
}

// Draws the whole span in one call and in its order, which blending depends on, so all its quads
// share a texture. A texture of 0 means white.
void Renderer::DrawQuads(const glm::mat4& projection, std::span<const QuadInstance> quads, GLuint texture)
{
    if (quads.empty())
        return;
    // Upload takes fresh storage each time, so several calls in one frame do not overwrite quads
    // that the GPU has yet to read.
    Upload(quadInstanceBuffer, quadInstanceCapacity, quads.data(), quads.size_bytes());
    glUseProgram(quadProgram);
    glUniformMatrix4fv(quadUniforms.viewProjection, 1, GL_FALSE, glm::value_ptr(projection));
    SetVignetteUniforms(quadUniforms.vignetteColor, quadUniforms.vignetteShape);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture : whiteTexture);
    glBindVertexArray(quadVertexArray);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(quads.size()));
    glBindVertexArray(0);
    ++stats.drawCalls;
}

void Renderer::DrawBackground()
{
    const FrameGlobals& globals = frame.globals;
    glUseProgram(backgroundProgram);
    const glm::mat4 clipToFog = globals.fog.worldToDisc * glm::inverse(globals.viewProjection);
    glUniformMatrix4fv(backgroundUniforms.clipToFog, 1, GL_FALSE, glm::value_ptr(clipToFog));
    glUniform4fv(backgroundUniforms.background, 1, glm::value_ptr(globals.background));
    // Without a camera no view was worked out for this frame, so the fog is switched off.
    glUniform4fv(backgroundUniforms.fogColor, 1, glm::value_ptr(camera ? globals.fog.color : glm::vec4(0.0f)));
    SetVignetteUniforms(backgroundUniforms.vignetteColor, backgroundUniforms.vignetteShape);
    glBindVertexArray(backgroundVertexArray);
    // The shader makes the corners (-1, -1), (3, -1) and (-1, 3) from the vertex index; this one
    // triangle covers the window.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    ++stats.drawCalls;
}

// Draws opaque meshes, background, sprites, clear meshes, particles and then the UI, setting the
// GL state that each step needs. Under a scissor it redraws just that rectangle, the depth clear
// included, so DrawPrepared can call it once per rectangle.
void Renderer::DrawFrame()
{
    const glm::ivec2 drawableSize = frame.globals.drawableSize;
    glViewport(0, 0, drawableSize.x, drawableSize.y);
    // Every pixel is drawn: by an opaque mesh or else by the background, so only depth is cleared.
    glDepthMask(GL_TRUE);
    // The depth mask also governs clearing, so it has to be on before this.
    glClear(GL_DEPTH_BUFFER_BIT);

    // World pass.
    inWorldPass = true;
    glEnable(GL_DEPTH_TEST);
    // The background lies at depth 1, the very value the clear leaves, so an equal depth has to
    // pass.
    glDepthFunc(GL_LEQUAL);
    // The models are closed and wind their front faces counter-clockwise.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    DrawMeshes(frame.opaqueMeshes);
    glDisable(GL_CULL_FACE);
    // From here on the background and sprites are tested against the meshes' depth but leave none
    // of their own.
    glDepthMask(GL_FALSE);
    DrawBackground();

    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque window stays opaque: a layer of 0.5 over 1 gives
    // 0.5 + 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    stats.sprites = static_cast<int>(frame.sprites.size());
    const glm::mat4& viewProjection = frame.globals.viewProjection;
    size_t first = 0;
    while (first < frame.sprites.size())
    {
        quadScratch.clear();
        size_t last = first;
        // Only neighbours are joined, because the list runs from far to near: textures A, A, B, A
        // take three draws.
        while (last < frame.sprites.size() && frame.sprites[last].texture == frame.sprites[first].texture)
            quadScratch.push_back(frame.sprites[last++].quad);
        DrawQuads(viewProjection, quadScratch, frame.sprites[first].texture);
        first = last;
    }

    // Clear meshes write depth, so the particles drawn after them are hidden where they lie behind
    // one.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    DrawMeshes(frame.clearMeshes);
    glDisable(GL_CULL_FACE);

    glDepthMask(GL_FALSE);
    stats.particles = static_cast<int>(frame.particles.size());
    DrawQuads(viewProjection, frame.particles, whiteTexture);
    // Cleared before the UI pass, so that the vignette does not darken the UI.
    inWorldPass = false;

    // UI pass.
    glDisable(GL_DEPTH_TEST);
    if (const UiPass& pass = RegisteredUiPass(); pass.draw)
        pass.draw(*this, FitCanvas(glm::vec2(drawableSize)));
    glDepthMask(GL_TRUE);
}

void Renderer::AddFootprint(Damage& damage, const glm::mat4& toClip, std::span<const glm::vec3> points) const
{
    // The limits start out reversed, so the first point replaces both.
    glm::vec2 screenLow(std::numeric_limits<float>::max());
    glm::vec2 screenHigh(std::numeric_limits<float>::lowest());
    const glm::vec2 size(frame.globals.drawableSize);
    for (const glm::vec3& point : points)
    {
        const glm::vec4 clip = toClip * glm::vec4(point, 1.0f);
        if (clip.w <= 1e-6f)
        {
            // Behind a perspective eye: the footprint is no box on the screen.
            damage.SetWhole(frame.globals.drawableSize);
            return;
        }
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        // Pixel rows count from the top while clip space's y runs up, hence the flip: in an 800 x
        // 600 window, (0.5, 1) lands on pixel (600, 0).
        const glm::vec2 pixel((ndc.x * 0.5f + 0.5f) * size.x, (0.5f - ndc.y * 0.5f) * size.y);
        screenLow = glm::min(screenLow, pixel);
        screenHigh = glm::max(screenHigh, pixel);
    }
    damage.AddSpan(screenLow, screenHigh, frame.globals.drawableSize);
}

void Renderer::AddFootprint(Damage& damage, const MeshItem& item) const
{
    const glm::vec3 low = item.mesh->boundsMin;
    const glm::vec3 high = item.mesh->boundsMax;
    glm::vec3 corners[8];
    // Each bit of corner picks the low or high side of one axis: 5, binary 101, is high x, low y,
    // high z. The projected corners enclose the model because its bounds do.
    for (int corner = 0; corner < 8; ++corner)
        corners[corner] = {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
    AddFootprint(damage, frame.globals.viewProjection * item.world, corners);
}

void Renderer::AddFootprint(Damage& damage, const QuadInstance& quad) const
{
    // The same unit square that the quad vertex buffer holds.
    static constexpr glm::vec3 CORNERS[4] = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
    AddFootprint(damage, frame.globals.viewProjection * quad.transform, CORNERS);
}

void Renderer::AddChanges(Damage& region) const
{
    // Lists compared place by place: where an entry differs, both its old and its new footprint
    // change; outside every such footprint each pixel is drawn by the same entries in the same order.
    // The old footprints are worked out under this frame's globals, which equal the shown frame's.
    const auto compare = [](const auto& now, const auto& before, const auto& same, const auto& footprint) {
        // The longer list sets the count, so entries added or dropped at the end are covered. An
        // entry inserted in the middle shifts those after it, which then mostly count as changed:
        // more is redrawn, but nothing is missed.
        const size_t count = std::max(now.size(), before.size());
        for (size_t i = 0; i < count; ++i)
        {
            if (i < now.size() && i < before.size() && same(now[i], before[i]))
                continue;
            if (i < now.size())
                footprint(now[i]);
            if (i < before.size())
                footprint(before[i]);
        }
    };
    const auto sameMesh = [](const MeshItem& a, const MeshItem& b) { return a.SameAs(b); };
    const auto meshFootprint = [this, &region](const MeshItem& item) { AddFootprint(region, item); };
    const auto sameQuad = [](const QuadInstance& a, const QuadInstance& b) {
        // Comparing bytes may call equal quads different, as with 0 and -0, which costs a redraw;
        // it cannot miss a change.
        return std::memcmp(&a, &b, sizeof(QuadInstance)) == 0;
    };
    const auto quadFootprint = [this, &region](const QuadInstance& quad) { AddFootprint(region, quad); };
    compare(frame.opaqueMeshes, shown.opaqueMeshes, sameMesh, meshFootprint);
    compare(frame.clearMeshes, shown.clearMeshes, sameMesh, meshFootprint);
    compare(
        frame.sprites, shown.sprites,
        [&sameQuad](const SpriteItem& a, const SpriteItem& b) { return a.texture == b.texture && sameQuad(a.quad, b.quad); },
        [&quadFootprint](const SpriteItem& item) { quadFootprint(item.quad); });
    compare(frame.particles, shown.particles, sameQuad, quadFootprint);
}

// Gathers the new frame and decides how much of it needs drawing, but draws no world content
// itself. keepsFrame says that the target still holds the last picture, without which drawing only
// a region would leave the rest undefined.
FramePlan Renderer::Prepare(const Scene& scene, glm::ivec2 drawableSize, bool keepsFrame)
{
    Gather(scene, drawableSize);
    const UiPass& pass = RegisteredUiPass();
    FramePlan plan;
    // A pass that can draw but not report its changes makes the whole window count as damaged.
    if (pass.prepare)
        pass.prepare(*this, FitCanvas(glm::vec2(drawableSize)), plan.damage);
    else if (pass.draw)
        plan.damage.SetWhole(drawableSize);
    // Nothing has been shown yet, or a value that touches every pixel has changed, such as the
    // view, the window's size, the background, the fog or the vignette. Comparing entries would be
    // no use then.
    if (!shownValid || frame.globals != shown.globals)
        return plan;
    AddChanges(plan.damage);
    // Region needs the damage to be small enough: in a 1000 x 1000 window, up to 600,000 pixels.
    // No damage gives Nothing whatever keepsFrame says.
    const double window = static_cast<double>(drawableSize.x) * static_cast<double>(drawableSize.y);
    if (plan.damage.IsEmpty())
        plan.redraw = FramePlan::Redraw::Nothing;
    else if (keepsFrame && static_cast<double>(plan.damage.Area()) <= MOST_OF_THE_WINDOW * window)
        plan.redraw = FramePlan::Redraw::Region;
    return plan;
}

// Must follow the Prepare that made the plan, since it draws the lists gathered there. The draw
// counts in stats add up over the rectangles, as each one runs a whole DrawFrame.
void Renderer::DrawPrepared(const FramePlan& plan)
{
    stats = {};
    stats.redraw = plan.redraw;
    const glm::ivec2 size = frame.globals.drawableSize;
    if (plan.redraw == FramePlan::Redraw::Whole)
    {
        DrawFrame();
        stats.damage.SetWhole(size);
    }
    else if (plan.redraw == FramePlan::Redraw::Region)
    {
        glEnable(GL_SCISSOR_TEST);
        for (const PixelRegion& rect : plan.damage.Rects())
        {
            // GL counts rows from the bottom.
            glScissor(rect.x0, size.y - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
            DrawFrame();
        }
        glDisable(GL_SCISSOR_TEST);
        stats.damage = plan.damage;
    }
    // When nothing was redrawn the damage is still empty, and this is 0.
    stats.drawnPixels = stats.damage.Area();
    // The lists swap rather than copy, so that both keep their storage.
    std::swap(frame, shown);
    shownValid = true;
    // Called after the swap, and also when nothing had to be drawn, so that the UI pass can tell
    // that its prepared state is now the shown one.
    if (const UiPass& pass = RegisteredUiPass(); pass.shown)
        pass.shown(*this);
}

// Draws everything without a plan. The lists are not swapped, so the next Prepare still compares
// with the last frame that went through DrawPrepared.
void Renderer::Render(const Scene& scene, glm::ivec2 drawableSize)
{
    Gather(scene, drawableSize);
    if (const UiPass& pass = RegisteredUiPass(); pass.prepare)
    {
        // The UI pass still has to prepare before it draws; its damage does not matter when the
        // whole window is drawn.
        Damage ignored;
        pass.prepare(*this, FitCanvas(glm::vec2(drawableSize)), ignored);
    }
    stats = {};
    DrawFrame();
    stats.drawnPixels = PixelRegion::Whole(drawableSize).Area();
}

} // namespace velmora::render
