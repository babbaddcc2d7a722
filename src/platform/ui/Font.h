#pragma once

// The user interface's font: found by family through fontconfig, shaped with HarfBuzz, rasterised
// with FreeType into one glyph atlas. Layout works in canvas units (a font size of N is an em of N
// canvas units); rasterisation works in screen pixels, so text stays crisp at any window size.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_StrokerRec_;
struct hb_font_t;
struct hb_buffer_t;

namespace velmora::ui
{

// One shaped glyph, positioned relative to the pen at the start of its run, in canvas units.
struct ShapedGlyph
{
    uint32_t glyph = 0;
    float x = 0.0f;
    float y = 0.0f;
};

struct ShapedRun
{
    std::vector<ShapedGlyph> glyphs;
    float advance = 0.0f; // width of the run in canvas units
};

// Vertical metrics of the font at one size, in canvas units (descender is negative).
struct FontMetrics
{
    float ascender = 0.0f;
    float descender = 0.0f;
    float lineHeight = 0.0f;
};

class Font
{
public:
    // Opens the font that fontconfig finds for the pattern (for example "DejaVu Sans:bold"). Fails
    // with std::runtime_error when no font file matches or FreeType cannot open it.
    static std::unique_ptr<Font> Open(const std::string& pattern);
    // The game's font, DejaVu Sans Bold, opened once; it warns when fontconfig answers with another
    // family, since an unknown family silently falls back.
    static Font& Default();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& GetFamily() const { return family; }
    const std::string& GetStyle() const { return style; }
    const std::string& GetFile() const { return file; }

    // Shapes UTF-8 text on one line at size (canvas units per em).
    ShapedRun Shape(std::string_view text, float size) const;
    FontMetrics Metrics(float size) const;

    FT_FaceRec_* GetFace() const { return face; }

private:
    Font() = default;
    std::string family;
    std::string style;
    std::string file;
    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* face = nullptr;
    hb_font_t* shaper = nullptr;
    hb_buffer_t* buffer = nullptr;
    float unitsPerEm = 1.0f;
};

// The part of an atlas changed since its last upload to GL, in atlas pixels.
struct DirtyRect
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    void Add(int x, int y, int width, int height)
    {
        if (IsEmpty())
            *this = {x, y, x + width, y + height};
        else
            *this = {std::min(x0, x), std::min(y0, y), std::max(x1, x + width), std::max(y1, y + height)};
    }
};

// Where one rasterised glyph lies in the atlas, and how to place it: the bitmap's top-left corner is
// (left, top) pixels from the pen position on the baseline, y pointing up.
struct AtlasGlyph
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// A single-channel coverage atlas of rasterised glyphs, filled on demand with shelf packing. A glyph
// is keyed by its index, its pixel size and its outline width; an outlined entry holds the glyph
// grown by the outline, to be drawn in the outline colour below the plain glyph. It starts at size and
// doubles its side when a glyph does not fit, up to maxSize; every glyph keeps its place.
class GlyphAtlas
{
public:
    GlyphAtlas(const Font& font, int size, int maxSize);
    explicit GlyphAtlas(const Font& font, int size = 1024) : GlyphAtlas(font, size, size) {}
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyph at pixelSize (pixels per em), grown by outlinePixels when above 0; nullptr when the
    // atlas is full (Clear it and draw again) or the font has no such glyph outline.
    const AtlasGlyph* Get(uint32_t glyph, int pixelSize, int outlinePixels = 0);
    // Empties the atlas; every glyph is rasterised again when next asked for.
    void Clear();

    // The side in pixels, which grows as glyphs arrive.
    int GetSize() const { return size; }
    // Coverage, one byte a pixel, rows from the top.
    const std::vector<uint8_t>& GetPixels() const { return pixels; }
    // Changed since the last MarkUploaded; the GL side uploads this part.
    const DirtyRect& GetDirty() const { return dirty; }
    void MarkUploaded() { dirty = {}; }
    // Counts glyphs rasterised since creation (a cache that works stops counting in steady frames).
    int GetRasterisedCount() const { return rasterised; }

private:
    bool Place(int width, int height, int& x, int& y);

    void Grow();

    const Font& font;
    int size;
    int maxSize;
    std::vector<uint8_t> pixels;
    std::unordered_map<uint64_t, AtlasGlyph> entries;
    FT_StrokerRec_* stroker = nullptr;
    int shelfX = 1;
    int shelfY = 1;
    int shelfHeight = 0;
    DirtyRect dirty;
    int rasterised = 0;
};

} // namespace velmora::ui
