/*
 * Draws the scene's canvases with GL in two steps: Prepare takes in decoded pictures and rebuilds
 * the draw list, then DrawPrepared uploads what the atlases gained and draws the list batch by
 * batch. Both work on one PassState held in the renderer's slot, so textures and buffers carry
 * over between frames. When the renderer drives the pass through Install, the new list is also
 * compared with the one last marked as shown, and the areas of differing quads are reported as
 * damage.
 */
#include "platform/ui/CanvasPass.h"

#include "platform/render/GlProgram.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Resources.h"
#include "platform/scene/Scene.h"
#include "platform/ui/CanvasDrawList.h"

#include <epoxy/gl.h>

#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace velmora::ui
{

namespace
{
// Maps pixels with y down to clip space with y up. On an 800 by 600 screen, position (200, 150)
// becomes x = 200 / 800 * 2 - 1 = -0.5 and y = 1 - 150 / 600 * 2 = 0.5.
const char* const CANVAS_VERTEX = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uvIn;
layout(location = 2) in vec4 colorIn;
layout(location = 3) in float glyphIn;
uniform vec2 screenSize;
out vec2 uv;
out vec4 tint;
out float glyph;
void main()
{
    uv = uvIn;
    tint = colorIn;
    glyph = glyphIn;
    gl_Position = vec4(position.x / screenSize.x * 2.0 - 1.0, 1.0 - position.y / screenSize.y * 2.0, 0.0, 1.0);
}
)";

// The per-vertex flag picks the texture, so glyph and picture quads can share a draw call. The
// glyph texture has a single red channel: its coverage scales only the alpha and leaves the text
// colour as given.
const char* const CANVAS_FRAGMENT = R"(
in vec2 uv;
in vec4 tint;
in float glyph;
uniform sampler2D pictures;
uniform sampler2D glyphs;
out vec4 fragment;
void main()
{
    if (glyph > 0.5)
        fragment = vec4(tint.rgb, tint.a * texture(glyphs, uv).r);
    else
        fragment = texture(pictures, uv) * tint;
}
)";

// Everything the pass keeps with one renderer: released with it, while its GL context is current.
struct PassState
{
    explicit PassState(std::filesystem::path assetRoot) : list(Font::Default(), std::move(assetRoot))
    {
        program = render::CompileProgram("canvas", CANVAS_VERTEX, CANVAS_FRAGMENT);
        screenSizeLocation = glGetUniformLocation(program, "screenSize");
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "pictures"), 0);
        glUniform1i(glGetUniformLocation(program, "glyphs"), 1);
        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &vertexBuffer);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        // The vertex array remembers this buffer and these offsets, so a frame only refills the
        // same buffer. A change to CanvasVertex has to be matched here and in the vertex shader.
        const auto stride = static_cast<GLsizei>(sizeof(CanvasVertex));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CanvasVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CanvasVertex, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CanvasVertex, color)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CanvasVertex, glyph)));
        glBindVertexArray(0);

        glGenFramebuffers(1, &copyFramebuffer);
        // The pictures the screens use, decoded in the background before they are first shown.
        list.GetPictureAtlas().RequestFolder("Pictures");
    }

    ~PassState()
    {
        for (auto& [picture, texture] : runtimeTextures)
            glDeleteTextures(1, &texture.name);
        glDeleteTextures(1, &pictureTexture);
        glDeleteTextures(1, &glyphTexture);
        glDeleteFramebuffers(1, &copyFramebuffer);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    }

    // Leaves the new texture bound, which RuntimeTexture relies on for its upload. There is a
    // single level, so the minifying filter must be one without mipmaps; GL's default would leave
    // the texture incomplete.
    static GLuint NewTexture(GLint internalFormat, GLenum format, int width, int height)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return texture;
    }

    // Uploads the changed part of the glyph atlas, into a texture made anew when the atlas grew.
    long UploadGlyphs(GlyphAtlas& glyphs)
    {
        const DirtyRect& dirty = glyphs.GetDirty();
        const int size = glyphs.GetSize();
        if (size != glyphTextureSize)
        {
            // The old content needs no copy: the glyph atlas keeps its pixels, and
            // GlyphAtlas::Grow marks all of it dirty, so the new texture is filled below.
            glDeleteTextures(1, &glyphTexture);
            glyphTexture = NewTexture(GL_R8, GL_RED, size, size);
            glyphTextureSize = size;
        }
        if (dirty.IsEmpty())
            return 0;
        glBindTexture(GL_TEXTURE_2D, glyphTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The source pointer is the start of the whole atlas; row length and skips pick out the
        // dirty part. With size 512 and a dirty area from (10, 20) to (30, 25), GL starts at byte
        // 20 * 512 + 10 = 10250 and reads 20 bytes in each of 5 rows, so 100 is returned.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, size);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, dirty.x0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, dirty.y0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0, GL_RED,
                        GL_UNSIGNED_BYTE, glyphs.GetPixels().data());
        // These settings belong to the context, so they go back to GL's defaults; UploadPictures
        // and RuntimeTexture count on no row length or skips being set.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const long bytes = static_cast<long>(dirty.x1 - dirty.x0) * (dirty.y1 - dirty.y0);
        glyphs.MarkUploaded();
        return bytes;
    }

    // Uploads the pictures placed since the last frame. The atlas keeps no pixels, so when it grew,
    // the texture's old content is copied into the larger one on the GPU.
    long UploadPictures(PictureAtlas& pictures)
    {
        const int size = pictures.GetSize();
        if (size != pictureTextureSize)
        {
            const GLuint grown = NewTexture(GL_RGBA8, GL_RGBA, size, size);
            // The first texture has nothing to carry over. Later the old square is copied to the
            // same corner, so regions keep their pixel positions. Growing from 256 to 1024 between
            // two uploads still copies just 256 by 256, and the pending pictures are added
            // afterwards.
            if (pictureTexture)
            {
                GLint reading = 0;
                // The caller may be drawing into an offscreen framebuffer, so the read binding is
                // saved and put back; the draw binding is not touched.
                glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, copyFramebuffer);
                glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pictureTexture, 0);
                glBindTexture(GL_TEXTURE_2D, grown);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, pictureTextureSize, pictureTextureSize);
                // Detached before the delete, because a framebuffer that still refers to the old
                // texture would keep its storage alive.
                glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(reading));
                glDeleteTextures(1, &pictureTexture);
            }
            pictureTexture = grown;
            pictureTextureSize = size;
        }
        long bytes = 0;
        if (pictures.GetPending().empty())
            return 0;
        glBindTexture(GL_TEXTURE_2D, pictureTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const PictureAtlas::Upload& upload : pictures.GetPending())
        {
            glTexSubImage2D(GL_TEXTURE_2D, 0, upload.x, upload.y, upload.width, upload.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            upload.pixels.data());
            bytes += static_cast<long>(upload.pixels.size());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        pictures.MarkUploaded();
        return bytes;
    }

    // Uploads a run-time picture on first use and adds its bytes to uploaded. The map is keyed by
    // address, and a new picture can be allocated where a dead one was; the expired owner reveals
    // that, and the stale texture is replaced. Later changes to a picture's pixels in place would
    // not reach the texture.
    GLuint RuntimeTexture(const std::shared_ptr<const Picture>& picture, long& uploaded)
    {
        auto found = runtimeTextures.find(picture.get());
        if (found != runtimeTextures.end() && !found->second.owner.expired())
            return found->second.name;
        if (found != runtimeTextures.end())
        {
            glDeleteTextures(1, &found->second.name);
            runtimeTextures.erase(found);
        }
        const GLuint texture = NewTexture(GL_RGBA8, GL_RGBA, picture->width, picture->height);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture->width, picture->height, GL_RGBA, GL_UNSIGNED_BYTE, picture->pixels.data());
        uploaded += static_cast<long>(picture->pixels.size());
        runtimeTextures.emplace(picture.get(), RuntimeTextureEntry{picture, texture});
        return texture;
    }

    // Frees the textures of pictures nobody holds any more (a closed tutorial's frames).
    void SweepRuntimeTextures()
    {
        for (auto entry = runtimeTextures.begin(); entry != runtimeTextures.end();)
            if (entry->second.owner.expired())
            {
                glDeleteTextures(1, &entry->second.name);
                entry = runtimeTextures.erase(entry);
            }
            else
            {
                ++entry;
            }
    }

    // The owner is weak so that this cache does not keep pictures alive; its expiry tells
    // SweepRuntimeTextures that the texture can go.
    struct RuntimeTextureEntry
    {
        std::weak_ptr<const Picture> owner;
        GLuint name = 0;
    };

    // What Prepare built, compared with what was last shown, quad by quad (6 vertices a quad).
    void AddChanges(render::Damage& changed, glm::ivec2 drawable) const
    {
        const auto& vertices = list.GetVertices();
        const auto& batches = list.GetBatches();
        // A batch that draws another texture over the same vertices changes its whole quads too.
        const auto pictureOf = [](const std::vector<CanvasBatch>& in, size_t vertex) -> const Picture* {
            for (const CanvasBatch& batch : in)
                if (vertex >= batch.firstVertex && vertex < batch.firstVertex + batch.vertexCount)
                    return batch.picture;
            return nullptr;
        };
        const auto footprint = [&changed, drawable](const CanvasVertex* quad) {
            glm::vec2 low = quad[0].position;
            glm::vec2 high = quad[0].position;
            for (int i = 1; i < 6; ++i)
            {
                low = glm::min(low, quad[i].position);
                high = glm::max(high, quad[i].position);
            }
            changed.AddSpan(low, high, drawable);
        };
        // Quads are matched by their place in the list, and the longer list sets the range. With
        // 18 vertices now and 12 shown, the quads at 0 and 6 are compared and the one at 12 exists
        // only now. A quad inserted at the front shifts the others, so they may count as changed
        // too.
        const size_t count = std::max(vertices.size(), shownVertices.size());
        // Pictures are looked up per quad only when the batch lists differ; otherwise comparing
        // vertices is enough.
        bool picturesDiffer = batches.size() != shownBatches.size();
        for (size_t i = 0; !picturesDiffer && i < batches.size(); ++i)
            picturesDiffer = batches[i].picture != shownBatches[i].picture ||
                             batches[i].firstVertex != shownBatches[i].firstVertex ||
                             batches[i].vertexCount != shownBatches[i].vertexCount;
        for (size_t first = 0; first + 6 <= count; first += 6)
        {
            const bool inNow = first + 6 <= vertices.size();
            const bool inShown = first + 6 <= shownVertices.size();
            // Comparing bytes works because CanvasVertex holds nothing but floats. Padding brought
            // in by a new field could differ at random and mark unchanged quads.
            if (inNow && inShown &&
                std::memcmp(&vertices[first], &shownVertices[first], 6 * sizeof(CanvasVertex)) == 0 &&
                (!picturesDiffer || pictureOf(batches, first) == pictureOf(shownBatches, first)))
                continue;
            // Both places count: the new one has to be drawn, and the old one has to lose what it
            // showed.
            if (inNow)
                footprint(&vertices[first]);
            if (inShown)
                footprint(&shownVertices[first]);
        }
    }

    void MarkShown()
    {
        // A copy, because the next Build rewrites the list and AddChanges still needs what was on
        // screen.
        shownVertices.assign(list.GetVertices().begin(), list.GetVertices().end());
        shownBatches.assign(list.GetBatches().begin(), list.GetBatches().end());
    }

    CanvasDrawList list;
    std::vector<CanvasVertex> shownVertices;
    std::vector<CanvasBatch> shownBatches;
    GLuint program = 0;
    GLint screenSizeLocation = -1;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint pictureTexture = 0;
    int pictureTextureSize = 0;
    GLuint glyphTexture = 0;
    int glyphTextureSize = 0;
    GLuint copyFramebuffer = 0;
    std::unordered_map<const Picture*, RuntimeTextureEntry> runtimeTextures;
};

CanvasPassStats lastStats;
// Carries the time Prepare spent collecting pictures over to DrawPrepared, which adds its upload
// time.
std::chrono::steady_clock::duration preparedPictureTime{};
} // namespace

namespace
{
// Creates the state on first use, so that call needs a current GL context. The slot points to
// void, yet make_shared recorded the real type, so releasing it still runs the PassState
// destructor.
PassState& StateOf(render::Renderer& renderer)
{
    std::shared_ptr<void>& slot = renderer.GetUiPassState();
    if (!slot)
        slot = std::make_shared<PassState>(Resources::Current().GetRoot());
    return *static_cast<PassState*>(slot.get());
}
} // namespace

void CanvasPass::Install()
{
    render::UiPass pass;
    pass.prepare = [](render::Renderer& renderer, const render::CanvasTransform& canvas, render::Damage& changed) {
        const Scene* scene = Scene::CurrentOrNull();
        if (!scene)
            return;
        Prepare(renderer, *scene, canvas.drawableSize);
        StateOf(renderer).AddChanges(changed, glm::ivec2(canvas.drawableSize));
    };
    pass.draw = [](render::Renderer& renderer, const render::CanvasTransform& canvas) {
        if (Scene::CurrentOrNull())
            DrawPrepared(renderer, canvas.drawableSize);
    };
    pass.shown = [](render::Renderer& renderer) {
        // Without this check StateOf would create a whole state just to mark an empty list as
        // shown.
        if (renderer.GetUiPassState())
            StateOf(renderer).MarkShown();
    };
    render::Renderer::SetUiPass(std::move(pass));
}

const CanvasPassStats& CanvasPass::LastStats()
{
    return lastStats;
}

void CanvasPass::Draw(render::Renderer& renderer, const Scene& scene, glm::vec2 screenSize)
{
    Prepare(renderer, scene, screenSize);
    DrawPrepared(renderer, screenSize);
}

void CanvasPass::Prepare(render::Renderer& renderer, const Scene& scene, glm::vec2 screenSize)
{
    PassState& state = StateOf(renderer);
    using Clock = std::chrono::steady_clock;
    const auto collectStart = Clock::now();
    // Comes before Build so that pictures that have finished decoding can already appear in this
    // frame's list.
    state.list.GetPictureAtlas().Collect();
    preparedPictureTime = Clock::now() - collectStart;
    state.list.Build(scene, screenSize);
}

void CanvasPass::DrawPrepared(render::Renderer& renderer, glm::vec2 screenSize)
{
    PassState& state = StateOf(renderer);
    CanvasPassStats stats;
    using Clock = std::chrono::steady_clock;
    Clock::duration pictureTime = preparedPictureTime;
    const auto uploadStart = Clock::now();
    // Uploads come before the check for vertices, so pictures reach GL even in a frame that draws
    // nothing, and a grown atlas has its new texture before the batches bind it.
    stats.uploadedBytes += state.UploadGlyphs(state.list.GetGlyphAtlas());
    stats.uploadedBytes += state.UploadPictures(state.list.GetPictureAtlas());
    pictureTime += Clock::now() - uploadStart;

    const auto& vertices = state.list.GetVertices();
    stats.vertices = static_cast<int>(vertices.size());
    if (!vertices.empty())
    {
        // Without a depth test, the order of the batches alone decides what covers what.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Colour blends by source alpha, while alpha adds up as coverage. A half-transparent quad
        // over an opaque target gives 0.5 * 1 + 1 * 0.5 = 1; with the colour factors it would give
        // 0.25 + 0.5 = 0.75 and leave the frame translucent.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(state.program);
        glUniform2f(state.screenSizeLocation, screenSize.x, screenSize.y);
        glBindVertexArray(state.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, state.vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(CanvasVertex)), vertices.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, state.glyphTexture);
        const auto& runtime = state.list.GetRuntimePictures();
        for (const CanvasBatch& batch : state.list.GetBatches())
        {
            GLuint texture = state.pictureTexture;
            // RuntimeTexture needs the shared pointer to watch the owner, so the batch's raw
            // pointer is looked up among the pictures the list keeps. A batch without a picture
            // draws from the atlas.
            if (batch.picture)
                for (const auto& picture : runtime)
                    if (picture.get() == batch.picture)
                    {
                        const auto start = Clock::now();
                        texture = state.RuntimeTexture(picture, stats.uploadedBytes);
                        pictureTime += Clock::now() - start;
                        break;
                    }
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(batch.firstVertex), static_cast<GLsizei>(batch.vertexCount));
            ++stats.drawCalls;
        }
        glBindVertexArray(0);
        glActiveTexture(GL_TEXTURE0);
    }
    // The list still holds this frame's run-time pictures, so the sweep cannot take a texture that
    // was just drawn.
    state.SweepRuntimeTextures();
    stats.pictureMilliseconds = std::chrono::duration<double, std::milli>(pictureTime).count();
    lastStats = stats;
}

} // namespace velmora::ui
