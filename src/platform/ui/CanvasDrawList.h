#pragma once

// What the user interface draws in a frame, worked out without GL: the canvases' images, partial fills,
// nine-slices and glyph quads as triangles in screen pixels, in drawing order, grouped into batches that
// share a picture texture. The GL pass only uploads and draws this list, and tests read it directly.

#include "platform/render/Picture.h"
#include "platform/scene/Object.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Widgets.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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
// decodes arrive. Its first region is a small white square for plain rectangles. The atlas holds no
// pixels of its own: each placed picture waits in Pending until the GL side has uploaded it, and is
// then let go. The atlas starts small and doubles its side when a picture does not fit (up to
// MAX_SIZE), keeping every region where it was.
class PictureAtlas
{
public:
    static constexpr int FIRST_SIZE = 256;
    static constexpr int MAX_SIZE = 4096;
    // Empty space around each picture, filled with its edge pixels so that filtering never reaches a
    // neighbour.
    static constexpr int PADDING = 2;

    struct Region
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // A placed picture not yet uploaded: its pixels with the padding, rows from the top, to be copied
    // to (x, y) of the atlas.
    struct Upload
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels;
    };

    explicit PictureAtlas(std::filesystem::path assetRoot);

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
    // The atlas's side in pixels; it grows as pictures arrive.
    int GetSize() const { return size; }
    // Placed since the last MarkUploaded; the GL side uploads these.
    const std::vector<Upload>& GetPending() const { return pending; }
    void MarkUploaded();

private:
    struct Entry
    {
        std::shared_ptr<PictureRequest> request;
        bool placed = false;
        bool failed = false;
        Region region;
    };
    bool Place(const Picture& picture, Region& region);
    bool FindRoom(int width, int height, int& x, int& y);

    std::filesystem::path root;
    int size = FIRST_SIZE;
    std::vector<Upload> pending;
    std::map<std::string, Entry, std::less<>> entries;
    Region white;
    int shelfX = 0;
    int shelfY = 0;
    int shelfHeight = 0;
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
    // The text laid out, shaped once and kept while its text, size, alignment and box stay the same.
    const LaidText& Laid(const Text& text, glm::vec2 box);

    struct LaidEntry
    {
        std::string text;
        float fontSize = 0.0f;
        int alignment = 0;
        glm::vec2 box{0.0f};
        LaidText laid;
        uint32_t lastBuild = 0;
    };

    const Font& font;
    GlyphAtlas glyphs;
    PictureAtlas pictures;
    std::vector<CanvasVertex> vertices;
    std::vector<CanvasBatch> batches;
    std::vector<DrawnGraphic> drawn;
    std::vector<std::shared_ptr<const Picture>> runtimePictures;
    std::vector<Quad> scratch;
    bool glyphAtlasFull = false;
    // By the drawing Text component; an entry whose component drew nothing in a build is dropped.
    std::unordered_map<const Text*, LaidEntry> laidTexts;
    uint32_t builds = 0;
};

} // namespace velmora::ui
