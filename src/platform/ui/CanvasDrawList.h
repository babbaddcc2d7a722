#pragma once

// What the user interface draws in a frame, worked out without GL: the canvases' images, partial fills,
// nine-slices and glyph quads as triangles in screen pixels, in drawing order, grouped into batches that
// share a picture texture. The GL pass only uploads and draws this list, and tests read it directly.

#include "platform/render/Picture.h"
#include "platform/scene/Object.h"
#include "platform/ui/Font.h"
#include "platform/ui/Widgets.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora
{
class Scene;
class SceneObject;
} // namespace velmora

namespace velmora::ui
{

// The user interface's pictures by resource path, packed into one RGBA atlas as their background
// decodes arrive. Its first region is a small white square for plain rectangles.
class PictureAtlas
{
public:
    struct Region
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    explicit PictureAtlas(std::filesystem::path assetRoot, int size = 2048);

    // The region of the picture at path; nullptr while it is loading or when it cannot be shown (a
    // missing or broken file is logged once, and draws nothing).
    const Region* Get(const std::string& path);
    // Starts loading a picture before it is first drawn.
    void Request(const std::string& path);
    // Starts loading every picture file under a folder of the assets (recursively).
    void RequestFolder(const std::string& folder);
    // Takes the finished loads into the atlas; true when something changed.
    bool Collect();
    // No load is under way.
    bool IsSettled() const;

    const Region& White() const { return white; }
    int GetSize() const { return size; }
    const std::vector<uint8_t>& GetPixels() const { return pixels; }
    // Changed since the last MarkUploaded; the GL side uploads this part.
    const DirtyRect& GetDirty() const { return dirty; }
    void MarkUploaded() { dirty = {}; }

private:
    struct Entry
    {
        std::shared_ptr<PictureRequest> request;
        bool placed = false;
        bool failed = false;
        Region region;
    };
    bool Place(const Picture& picture, Region& region);

    std::filesystem::path root;
    int size;
    std::vector<uint8_t> pixels;
    std::map<std::string, Entry, std::less<>> entries;
    Region white;
    int shelfX = 0;
    int shelfY = 0;
    int shelfHeight = 0;
    DirtyRect dirty;
};

struct CanvasVertex
{
    glm::vec2 position{0.0f}; // screen pixels, origin at the top left
    glm::vec2 uv{0.0f};
    glm::vec4 color{1.0f};
    float glyph = 0.0f; // 1: coverage from the glyph atlas; 0: colour from the batch's picture
};

// Consecutive triangles that share one picture texture: the atlas (picture nullptr) or a picture set
// at run time (the tutorial's frames). Glyph triangles join whichever batch is open.
struct CanvasBatch
{
    const Picture* picture = nullptr;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};

// Where one graphic was drawn, in screen pixels (origin top left): its whole rectangle, and the part
// actually covered (a partial fill covers less).
struct DrawnGraphic
{
    ObjectId object;
    Rect rect;
    Rect covered;
    bool isText = false;
};

class CanvasDrawList
{
public:
    CanvasDrawList(const Font& font, std::filesystem::path assetRoot);

    // Rebuilds the list for the scene's active canvases on a screen of screenSize pixels.
    void Build(const Scene& scene, glm::vec2 screenSize);

    const std::vector<CanvasVertex>& GetVertices() const { return vertices; }
    const std::vector<CanvasBatch>& GetBatches() const { return batches; }
    const std::vector<DrawnGraphic>& GetDrawn() const { return drawn; }
    // The first drawn graphic of an object, or nullptr when it drew nothing.
    const DrawnGraphic* FindDrawn(ObjectId object) const;
    // The pictures that batches refer to, kept alive until the next Build.
    const std::vector<std::shared_ptr<const Picture>>& GetRuntimePictures() const { return runtimePictures; }

    GlyphAtlas& GetGlyphAtlas() { return glyphs; }
    PictureAtlas& GetPictureAtlas() { return pictures; }

private:
    struct Quad
    {
        Rect rect; // screen pixels, y down
        Rect uv;
    };
    void Walk(const SceneObject& object, glm::vec2 screenSize, const Canvas& canvas, float groupAlpha);
    void AddImage(const Image& image, glm::vec2 screenSize, const Canvas& canvas, float alpha);
    bool AddText(const Text& text, glm::vec2 screenSize, const Canvas& canvas, float alpha);
    void Emit(const Quad& quad, const glm::vec4& color, bool glyph, const Picture* picture);

    const Font& font;
    GlyphAtlas glyphs;
    PictureAtlas pictures;
    std::vector<CanvasVertex> vertices;
    std::vector<CanvasBatch> batches;
    std::vector<DrawnGraphic> drawn;
    std::vector<std::shared_ptr<const Picture>> runtimePictures;
    std::vector<Quad> scratch;
    bool glyphAtlasFull = false;
};

} // namespace velmora::ui
