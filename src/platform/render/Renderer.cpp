#include "platform/render/Renderer.h"

#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/GlProgram.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Model.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/PostProcessVolume.h"
#include "platform/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stb/stb_image.h>
#include <stdexcept>

namespace velmora::render
{

namespace
{
Renderer::UiPass& RegisteredUiPass()
{
    static Renderer::UiPass pass;
    return pass;
}

// Particles use a soft spark that is not one of the sprite shapes.
constexpr float SPARK_SHAPE = 6.0f;
constexpr size_t MESH_INSTANCE_FLOATS = 20;

// Light comes from the upper left of the screen and a little from the viewer, in view space.
const glm::vec3 LIGHT_IN_VIEW = glm::normalize(glm::vec3(-0.55f, 0.75f, 0.45f));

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
out vec4 shade;
void main()
{
    mat4 model = mat4(model0, model1, model2, model3);
    vec3 worldNormal = normalize(mat3(model) * normal);
    float light = max(dot(worldNormal, lightDirection), 0.0);
    float sky = 0.5 + 0.5 * worldNormal.y;
    shade = vec4(color.rgb * tint.rgb * (0.42 + 0.12 * sky + 0.5 * light), color.a * tint.a);
    gl_Position = viewProjection * model * vec4(position, 1.0);
}
)";

const char* const MESH_FRAGMENT = R"(
in vec4 shade;
out vec4 fragColor;
void main()
{
    fragColor = shade;
}
)";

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

// Shapes: 0 picture, 1 square, 2 disc, 3 frame, 4 glow, 6 spark.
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
    if (shape == 2)
        mask = 1.0 - smoothstep(0.3, 1.0, r);
    else if (shape == 3)
    {
        float edge = 0.5 - max(abs(local.x), abs(local.y));
        float blur = fwidth(edge);
        mask = 1.0 - smoothstep(shapeStyle.y - blur, shapeStyle.y + blur, edge);
    }
    else if (shape == 4)
    {
        float ring = exp(-pow((r - 0.62) * 7.0, 2.0));
        mask = clamp(pow(clamp(1.0 - r, 0.0, 1.0), 1.6) * 0.8 + ring * 0.7, 0.0, 1.0);
    }
    else if (shape == 6)
        mask = clamp((1.0 - r) * 3.0, 0.0, 1.0);
    vec4 texel = texture(picture, uv);
    // No discard: quads never write depth, and a shader without one lets the depth test run before it.
    fragColor = vec4(tint.rgb * texel.rgb, tint.a * texel.a * mask);
}
)";

// The vignette covers the window but for a polygon inside its clear middle, where it would only blend
// nothing: on software GL a blend over the whole window costs more than the rest of the frame. A few
// large triangles keep the rasteriser on its fast path; each fragment finds the falloff itself.
// r is the distance from the centre in window-normalised units, 1 at the corners; below 0.35 it is clear.
constexpr int VIGNETTE_SEGMENTS = 16; // a multiple of 4, so that the window's corners are on the rays
// In clip space the clear middle is a circle of radius 0.35 * sqrt(2); the polygon stays a little inside.
constexpr float VIGNETTE_HOLE = 0.49f;
const char* const VIGNETTE_VERTEX = R"(
layout(location = 0) in vec2 corner; // clip space
out vec2 screen;
void main()
{
    screen = corner * 0.5 + 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

const char* const VIGNETTE_FRAGMENT = R"(
in vec2 screen;
uniform vec4 color;
uniform float intensity;
uniform float smoothness;
out vec4 fragColor;
void main()
{
    float r = length((screen - 0.5) * 2.0) * 0.70710678;
    float edge = smoothstep(0.35, 0.35 + max(smoothness, 0.01) * 1.4, r);
    fragColor = vec4(color.rgb, clamp(edge * intensity * color.a, 0.0, 1.0));
}
)";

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
    constexpr float TINY = 1e-10f;
    return glm::dot(glm::vec3(world[0]), glm::vec3(world[0])) < TINY ||
           glm::dot(glm::vec3(world[1]), glm::vec3(world[1])) < TINY ||
           glm::dot(glm::vec3(world[2]), glm::vec3(world[2])) < TINY;
}

uint32_t Hash(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

float Unit(uint32_t& state)
{
    state = Hash(state + 0x9E3779B9u);
    return static_cast<float>(state >> 8) / 16777216.0f;
}

void PointInstanceAttributes(GLuint firstLocation, GLuint count, GLsizei stride, size_t offset)
{
    for (GLuint i = 0; i < count; ++i)
        glVertexAttribPointer(firstLocation + i, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset + i * sizeof(glm::vec4)));
}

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
    if (bytes > capacity)
        capacity = std::max(bytes, capacity * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}
} // namespace

CanvasTransform FitCanvas(glm::vec2 drawableSize)
{
    CanvasTransform canvas;
    canvas.drawableSize = drawableSize;
    const glm::vec2 reference = CanvasTransform::REFERENCE_SIZE;
    canvas.scale = std::min(drawableSize.x / reference.x, drawableSize.y / reference.y);
    canvas.offset = (drawableSize - reference * canvas.scale) * 0.5f;
    // Canvas units, y down, to clip space of the whole drawable.
    const glm::vec2 topLeft = -canvas.offset / canvas.scale;
    const glm::vec2 bottomRight = topLeft + drawableSize / canvas.scale;
    canvas.projection = glm::ortho(topLeft.x, bottomRight.x, bottomRight.y, topLeft.y, -1.0f, 1.0f);
    return canvas;
}

Renderer::Renderer(std::filesystem::path assets) : assetRoot(std::move(assets))
{
    meshProgram = CompileProgram("mesh", MESH_VERTEX, MESH_FRAGMENT);
    quadProgram = CompileProgram("quad", QUAD_VERTEX, QUAD_FRAGMENT);
    vignetteProgram = CompileProgram("vignette", VIGNETTE_VERTEX, VIGNETTE_FRAGMENT);
    glUseProgram(quadProgram);
    glUniform1i(glGetUniformLocation(quadProgram, "picture"), 0);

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
    EnableInstanceAttributes(1, 7);
    PointInstanceAttributes(1, 7, sizeof(QuadInstance), 0);
    glBindVertexArray(0);
    BuildVignetteMesh();

    const unsigned char white[4] = {255, 255, 255, 255};
    whiteTexture = CreateTexture(1, 1, white, false);

    opaqueMeshes.reserve(256);
    clearMeshes.reserve(64);
    sprites.reserve(256);
    particles.reserve(1024);
    quadScratch.reserve(256);
    meshScratch.reserve(256 * MESH_INSTANCE_FLOATS);
}

Renderer::~Renderer()
{
    for (auto& [path, mesh] : meshes)
    {
        glDeleteVertexArrays(1, &mesh.vertexArray);
        glDeleteBuffers(1, &mesh.vertexBuffer);
        glDeleteBuffers(1, &mesh.indexBuffer);
    }
    for (auto& [path, texture] : textures)
        if (texture != whiteTexture)
            glDeleteTextures(1, &texture);
    glDeleteTextures(1, &whiteTexture);
    glDeleteBuffers(1, &quadCornerBuffer);
    glDeleteBuffers(1, &quadInstanceBuffer);
    glDeleteBuffers(1, &meshInstanceBuffer);
    glDeleteVertexArrays(1, &quadVertexArray);
    glDeleteVertexArrays(1, &vignetteVertexArray);
    glDeleteBuffers(1, &vignetteVertexBuffer);
    glDeleteBuffers(1, &vignetteIndexBuffer);
    glDeleteProgram(meshProgram);
    glDeleteProgram(quadProgram);
    glDeleteProgram(vignetteProgram);
}

void Renderer::BuildVignetteMesh()
{
    // Rays from the centre, each from the hole's edge to the window's border.
    std::vector<float> vertices;
    vertices.reserve(VIGNETTE_SEGMENTS * 4);
    for (int segment = 0; segment < VIGNETTE_SEGMENTS; ++segment)
    {
        const float angle = 6.2831853f * static_cast<float>(segment) / VIGNETTE_SEGMENTS;
        const glm::vec2 ray(std::cos(angle), std::sin(angle));
        const glm::vec2 border = ray / std::max(std::abs(ray.x), std::abs(ray.y));
        vertices.insert(vertices.end(), {ray.x * VIGNETTE_HOLE, ray.y * VIGNETTE_HOLE, border.x, border.y});
    }
    std::vector<uint16_t> indices;
    indices.reserve(VIGNETTE_SEGMENTS * 6);
    for (int segment = 0; segment < VIGNETTE_SEGMENTS; ++segment)
    {
        const auto inner = static_cast<uint16_t>(segment * 2);
        const auto next = static_cast<uint16_t>((segment + 1) % VIGNETTE_SEGMENTS * 2);
        indices.insert(indices.end(), {inner, next, static_cast<uint16_t>(next + 1), inner,
                                       static_cast<uint16_t>(next + 1), static_cast<uint16_t>(inner + 1)});
    }
    vignetteIndexCount = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &vignetteVertexArray);
    glGenBuffers(1, &vignetteVertexBuffer);
    glGenBuffers(1, &vignetteIndexBuffer);
    glBindVertexArray(vignetteVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vignetteVertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vignetteIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
}

void Renderer::SetUiPass(UiPass pass)
{
    RegisteredUiPass() = std::move(pass);
}

GLuint Renderer::CreateTexture(int width, int height, const unsigned char* pixels, bool smooth)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

GLuint Renderer::GetTexture(const std::string& path)
{
    if (const auto found = textures.find(path); found != textures.end())
        return found->second;
    const std::filesystem::path file = assetRoot / (path + ".png");
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (!pixels)
        throw std::runtime_error("the picture " + file.string() + " cannot be read: " + stbi_failure_reason());
    const GLuint texture = CreateTexture(width, height, pixels);
    stbi_image_free(pixels);
    textures.emplace(path, texture);
    return texture;
}

GLuint Renderer::SpriteTexture(const SpriteRenderer& sprite)
{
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
        textures.emplace(sprite.sprite, whiteTexture);
        return whiteTexture;
    }
}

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
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    mesh.indexCount = static_cast<GLsizei>(data.indices.size());
    glBindBuffer(GL_ARRAY_BUFFER, meshInstanceBuffer);
    EnableInstanceAttributes(3, 5);
    PointInstanceAttributes(3, 5, MESH_INSTANCE_FLOATS * sizeof(float), 0);
    glBindVertexArray(0);
    return meshes.emplace(path, mesh).first->second;
}

void Renderer::Gather(const SceneObject& object, const glm::mat4& parentWorld)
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
            if (meshRenderer->model.empty() || IsFlat(world))
                continue;
            glm::vec4 color = meshRenderer->color;
            if (meshRenderer->tintFromSprite)
                if (const auto* sprite = object.GetComponent<SpriteRenderer>())
                    color *= sprite->color;
            if (color.a <= 0.002f)
                continue;
            const Mesh& mesh = GetMesh(meshRenderer->model);
            (color.a < 0.998f ? clearMeshes : opaqueMeshes).push_back({&mesh, world, color, (view * world[3]).z});
        }
        else if (const auto* sprite = dynamic_cast<const SpriteRenderer*>(component.get()))
        {
            if (sprite->shape == SpriteRenderer::Shape::None || sprite->color.a <= 0.002f || IsFlat(world))
                continue;
            SpriteItem item{SpriteTexture(*sprite), (view * world[3]).z, static_cast<uint32_t>(sprites.size()), {}};
            item.quad.transform = glm::scale(world, glm::vec3(sprite->size, 1.0f));
            item.quad.color = sprite->color;
            item.quad.shape = static_cast<float>(sprite->shape);
            item.quad.frameWidth = sprite->frameWidth;
            sprites.push_back(item);
        }
        else if (const auto* system = dynamic_cast<const ParticleSystem*>(component.get()))
            AddParticles(*system, world);
        else if (const auto* post = dynamic_cast<const PostProcessVolume*>(component.get()))
        {
            if (!volume && post->hasVignette)
                volume = post;
        }
    }
    for (const auto& child : object.GetChildren())
        Gather(*child, world);
}

void Renderer::AddParticles(const ParticleSystem& system, const glm::mat4& world)
{
    if (system.GetLastPlayTime() < 0.0 || system.count <= 0 || system.lifetime <= 0.0f)
        return;
    const double elapsed = now - system.GetLastPlayTime();
    if (system.looping ? system.IsStopped() : elapsed > static_cast<double>(system.lifetime))
        return;
    const glm::vec3 origin(world[3]);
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
            cycle = static_cast<uint32_t>(shifted / static_cast<double>(lifetime));
            age = static_cast<float>(shifted - static_cast<double>(cycle) * static_cast<double>(lifetime));
        }
        uint32_t state = seed ^ Hash(static_cast<uint32_t>(i) * 0x632BE5ABu + cycle * 0x85EBCA77u);
        const float a = Unit(state);
        const float b = Unit(state);
        const float c = Unit(state);
        glm::vec3 start(0.0f);
        glm::vec3 velocity(0.0f);
        switch (system.shape)
        {
        case ParticleSystem::Shape::Sphere: {
            const float z = 2.0f * a - 1.0f;
            const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const float angle = 6.2831853f * b;
            velocity = glm::vec3(ring * std::cos(angle), z, ring * std::sin(angle)) * (0.85f + 0.15f * c);
            break;
        }
        case ParticleSystem::Shape::Ring: {
            const float angle = 6.2831853f * (static_cast<float>(i) + 0.6f * a) / static_cast<float>(system.count);
            velocity = glm::vec3(std::cos(angle), 0.35f + 0.4f * b, std::sin(angle)) * (0.55f + 0.45f * c);
            break;
        }
        case ParticleSystem::Shape::Column: {
            const float angle = 6.2831853f * a;
            const float radius = 0.35f * std::sqrt(b);
            start = glm::vec3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
            velocity = glm::vec3(0.0f, 0.5f + 0.5f * c, 0.0f);
            break;
        }
        }
        const glm::vec3 position = origin + start + velocity * system.speed * age +
                                   glm::vec3(0.0f, 0.5f * system.gravity * age * age, 0.0f);
        const float life = age / lifetime;
        QuadInstance quad;
        quad.color = system.colors.empty() ? glm::vec4(1.0f)
                                           : system.colors[static_cast<size_t>(i) % system.colors.size()];
        quad.color.a *= 1.0f - life * life;
        const float size = system.size * (1.0f - 0.5f * life);
        quad.transform = glm::scale(glm::translate(glm::mat4(1.0f), position) * billboard, glm::vec3(size));
        quad.shape = SPARK_SHAPE;
        particles.push_back(quad);
    }
}

void Renderer::DrawMeshes(std::vector<MeshItem>& items)
{
    if (items.empty())
        return;
    // One batch per model; near instances first, so that the depth test spares what they hide.
    std::sort(items.begin(), items.end(), [](const MeshItem& a, const MeshItem& b) {
        return a.mesh < b.mesh || (a.mesh == b.mesh && a.depth > b.depth);
    });
    meshScratch.clear();
    for (const MeshItem& item : items)
    {
        meshScratch.insert(meshScratch.end(), glm::value_ptr(item.world), glm::value_ptr(item.world) + 16);
        meshScratch.insert(meshScratch.end(), glm::value_ptr(item.color), glm::value_ptr(item.color) + 4);
    }
    Upload(meshInstanceBuffer, meshInstanceCapacity, meshScratch.data(), meshScratch.size() * sizeof(float));
    glUseProgram(meshProgram);
    glUniformMatrix4fv(glGetUniformLocation(meshProgram, "viewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
    const glm::vec3 light = glm::normalize(glm::vec3(glm::inverse(view) * glm::vec4(LIGHT_IN_VIEW, 0.0f)));
    glUniform3fv(glGetUniformLocation(meshProgram, "lightDirection"), 1, glm::value_ptr(light));
    size_t first = 0;
    while (first < items.size())
    {
        size_t last = first;
        while (last < items.size() && items[last].mesh == items[first].mesh)
            ++last;
        const Mesh& mesh = *items[first].mesh;
        glBindVertexArray(mesh.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, meshInstanceBuffer);
        PointInstanceAttributes(3, 5, MESH_INSTANCE_FLOATS * sizeof(float), first * MESH_INSTANCE_FLOATS * sizeof(float));
        glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(last - first));
        ++stats.drawCalls;
        stats.meshInstances += static_cast<int>(last - first);
        first = last;
    }
    glBindVertexArray(0);
}

void Renderer::DrawQuads(const glm::mat4& projection, std::span<const QuadInstance> quads, GLuint texture)
{
    if (quads.empty())
        return;
    Upload(quadInstanceBuffer, quadInstanceCapacity, quads.data(), quads.size_bytes());
    glUseProgram(quadProgram);
    glUniformMatrix4fv(glGetUniformLocation(quadProgram, "viewProjection"), 1, GL_FALSE, glm::value_ptr(projection));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture : whiteTexture);
    glBindVertexArray(quadVertexArray);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(quads.size()));
    glBindVertexArray(0);
    ++stats.drawCalls;
}

void Renderer::DrawVignette(const PostProcessVolume& post, glm::ivec2 drawableSize)
{
    (void)drawableSize;
    const Vignette& vignette = post.vignette;
    const float intensity = std::clamp(vignette.intensity, 0.0f, 1.0f);
    if (intensity <= 0.0f)
        return;
    glUseProgram(vignetteProgram);
    glUniform4fv(glGetUniformLocation(vignetteProgram, "color"), 1, glm::value_ptr(vignette.color));
    glUniform1f(glGetUniformLocation(vignetteProgram, "intensity"), intensity);
    glUniform1f(glGetUniformLocation(vignetteProgram, "smoothness"), vignette.smoothness);
    glBindVertexArray(vignetteVertexArray);
    glDrawElements(GL_TRIANGLES, vignetteIndexCount, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    ++stats.drawCalls;
}

void Renderer::Render(const Scene& scene, glm::ivec2 drawableSize)
{
    stats = {};
    now = Time::GameTime();
    camera = Camera::Main();
    const glm::vec2 size(drawableSize);
    glViewport(0, 0, drawableSize.x, drawableSize.y);
    const glm::vec4 background = camera ? camera->backgroundColor : glm::vec4(0.56f, 0.8f, 0.95f, 1.0f);
    glClearColor(background.r, background.g, background.b, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    opaqueMeshes.clear();
    clearMeshes.clear();
    sprites.clear();
    particles.clear();
    volume = nullptr;
    if (camera)
    {
        view = camera->GetViewMatrix();
        viewProjection = camera->GetProjectionMatrix(size) * view;
        billboard = glm::mat4_cast(camera->GetSceneObject().GetWorldRotation());
        for (const auto& root : scene.GetRoots())
            Gather(*root, glm::mat4(1.0f));
    }

    // World pass.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The models are closed and wind their front faces counter-clockwise.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    DrawMeshes(opaqueMeshes);
    glDisable(GL_CULL_FACE);

    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // Far sprites first; the view looks down -z, so the most negative depth is the farthest.
    // Sprites at one depth keep the scene's order; std::stable_sort would allocate a buffer every frame.
    std::sort(sprites.begin(), sprites.end(), [](const SpriteItem& a, const SpriteItem& b) {
        return a.depth < b.depth || (a.depth == b.depth && a.order < b.order);
    });
    stats.sprites = static_cast<int>(sprites.size());
    size_t first = 0;
    while (first < sprites.size())
    {
        quadScratch.clear();
        size_t last = first;
        while (last < sprites.size() && sprites[last].texture == sprites[first].texture)
            quadScratch.push_back(sprites[last++].quad);
        DrawQuads(viewProjection, quadScratch, sprites[first].texture);
        first = last;
    }

    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    DrawMeshes(clearMeshes);
    glDisable(GL_CULL_FACE);

    glDepthMask(GL_FALSE);
    stats.particles = static_cast<int>(particles.size());
    DrawQuads(viewProjection, particles, whiteTexture);

    // Post pass.
    glDisable(GL_DEPTH_TEST);
    if (volume)
        DrawVignette(*volume, drawableSize);

    // UI pass.
    if (const UiPass& pass = RegisteredUiPass())
        pass(*this, FitCanvas(size));
    glDepthMask(GL_TRUE);
}

} // namespace velmora::render
