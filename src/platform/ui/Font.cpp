/*
 * Opens a font file with both FreeType, for glyph images, and HarfBuzz, for shaping, and keeps
 * rasterised glyphs in a one-channel atlas. Font::Shape turns text into glyph indices and pixel
 * positions; GlyphAtlas::Get takes such an index and tells where its image lies, rasterising it
 * first if needed. Shape reuses one buffer and Get changes the face's pixel size and loaded glyph,
 * so calls on one font must not overlap between threads.
 */
#include "platform/ui/Font.h"

#include "platform/log/Log.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::ui
{

#ifndef __EMSCRIPTEN__
namespace
{
// Returns a copy, because the value belongs to the pattern and goes away with FcPatternDestroy. A
// missing key gives an empty string.
std::string PatternString(FcPattern* pattern, const char* key)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, key, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}
} // namespace
#endif

std::unique_ptr<Font> Font::Open(const std::string& pattern)
{
#ifdef __EMSCRIPTEN__
    // The page has no fontconfig: its data packs the one font the game asks for (web/WebProgram.cmake).
    (void)pattern;
    std::unique_ptr<Font> font(new Font());
    font->file = "/fonts/DejaVuSans-Bold.ttf";
    font->family = "DejaVu Sans";
    font->style = "Bold";
    const int index = 0;
#else
    if (!FcInit())
        throw std::runtime_error("fontconfig cannot start");
    // fontconfig keeps its configuration until told to let it go; the leak checker would report it.
    static const bool releasedAtExit = (std::atexit([] { FcFini(); }), true);
    (void)releasedAtExit;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!wanted)
        throw std::runtime_error("not a font pattern: " + pattern);
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, wanted, &result);
    FcPatternDestroy(wanted);
    if (!match)
        throw std::runtime_error("no font for " + pattern);
    // Owned from here on, so a later throw runs the destructor, which releases just the parts
    // already made.
    std::unique_ptr<Font> font(new Font());
    font->file = PatternString(match, FC_FILE);
    font->family = PatternString(match, FC_FAMILY);
    font->style = PatternString(match, FC_STYLE);
    // Picks the face within a collection file and stays 0 when the pattern names none. FreeType
    // and HarfBuzz must get the same index, or the shaped glyph numbers would mean other glyphs in
    // the atlas.
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    if (font->file.empty())
        throw std::runtime_error("no font file for " + pattern);
#endif

    if (FT_Init_FreeType(&font->library) != 0)
        throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(font->library, font->file.c_str(), index, &font->face) != 0)
        throw std::runtime_error("FreeType cannot open " + font->file);
    font->unitsPerEm = static_cast<float>(font->face->units_per_EM);

    hb_blob_t* blob = hb_blob_create_from_file(font->file.c_str());
    // Each HarfBuzz object holds a reference to the one it is made from, so the local references
    // can be dropped at once.
    hb_face_t* shapingFace = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    font->shaper = hb_font_create(shapingFace);
    hb_face_destroy(shapingFace);
    // Shaping in font units keeps the layout independent of the pixel size it is drawn at.
    hb_font_set_scale(font->shaper, font->face->units_per_EM, font->face->units_per_EM);
    font->buffer = hb_buffer_create();
    return font;
}

Font& Font::Default()
{
    // Opened once, on the first call. fontconfig answers with the nearest font when the wanted one
    // is absent, so the names are checked to notice that; the substitute is used all the same.
    static const std::unique_ptr<Font> font = [] {
        auto opened = Open("DejaVu Sans:bold");
        if (opened->GetFamily() != "DejaVu Sans" || opened->GetStyle().find("Bold") == std::string::npos)
            log::Warning("font: DejaVu Sans Bold is not installed; drawing with " + opened->GetFamily() + " " +
                         opened->GetStyle() + " (install fonts-dejavu-core)");
        return opened;
    }();
    return *font;
}

Font::~Font()
{
    if (buffer)
        hb_buffer_destroy(buffer);
    if (shaper)
        hb_font_destroy(shaper);
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
}

ShapedRun Font::Shape(std::string_view text, float size) const
{
    ShapedRun run;
    hb_buffer_reset(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // Converts font units to pixels: at size 32 with 2048 units per em the scale is 1/64, so an
    // advance of 1280 moves the pen 20 pixels. Offsets shift one glyph without moving the pen.
    // Empty text gives no glyphs and an advance of 0.
    const float scale = size / unitsPerEm;
    float pen = 0.0f;
    run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i)
    {
        run.glyphs.push_back({infos[i].codepoint, pen + static_cast<float>(positions[i].x_offset) * scale,
                              static_cast<float>(positions[i].y_offset) * scale});
        pen += static_cast<float>(positions[i].x_advance) * scale;
    }
    run.advance = pen;
    return run;
}

FontMetrics Font::Metrics(float size) const
{
    const float scale = size / unitsPerEm;
    return {static_cast<float>(face->ascender) * scale, static_cast<float>(face->descender) * scale,
            static_cast<float>(face->height) * scale};
}

GlyphAtlas::GlyphAtlas(const Font& atlasFont, int atlasSize, int largestSize)
    : font(atlasFont), size(atlasSize), maxSize(std::max(atlasSize, largestSize)),
      pixels(static_cast<size_t>(atlasSize) * static_cast<size_t>(atlasSize), 0), dirty{0, 0, atlasSize, atlasSize}
{
    // The stroker is made from the font's FreeType library, so the atlas has to be destroyed
    // before the font.
    FT_Stroker_New(font.GetFace()->glyph->library, &stroker);
}

GlyphAtlas::~GlyphAtlas()
{
    if (stroker)
        FT_Stroker_Done(stroker);
}

// Keeps the atlas size but drops the entries, so pointers that Get returned earlier are no longer
// valid.
void GlyphAtlas::Clear()
{
    entries.clear();
    std::fill(pixels.begin(), pixels.end(), uint8_t{0});
    shelfX = 1;
    shelfY = 1;
    shelfHeight = 0;
    dirty = {0, 0, size, size};
}

void GlyphAtlas::Grow()
{
    const int grown = size * 2;
    std::vector<uint8_t> larger(static_cast<size_t>(grown) * static_cast<size_t>(grown), 0);
    // Rows are copied one by one because their stride changes: going from 256 to 512, row 3 moves
    // from offset 768 to 1536. The pixel coordinates in the entries stay true.
    for (int row = 0; row < size; ++row)
        std::memcpy(&larger[static_cast<size_t>(row) * static_cast<size_t>(grown)],
                    &pixels[static_cast<size_t>(row) * static_cast<size_t>(size)], static_cast<size_t>(size));
    pixels.swap(larger);
    size = grown;
    // A texture of the new size is made and filled whole.
    dirty = {0, 0, size, size};
}

bool GlyphAtlas::Place(int width, int height, int& x, int& y)
{
    // Shelves from the top; one pixel of empty space around each glyph keeps filtering clean. Only
    // when no shelf has room does the atlas grow.
    for (;;)
    {
        // With size 256, shelfX 250 and width 10, the sum 261 passes the edge, so a new shelf
        // opens below the tallest glyph of this one.
        if (shelfX + width + 1 > size)
        {
            shelfY += shelfHeight + 1;
            shelfX = 1;
            shelfHeight = 0;
        }
        // The width test catches a glyph too wide even for an empty shelf, which only growing can
        // help.
        if (width + 2 <= size && shelfY + height + 1 <= size)
            break;
        if (size >= maxSize)
            return false;
        Grow();
    }
    x = shelfX;
    y = shelfY;
    shelfX += width + 1;
    shelfHeight = std::max(shelfHeight, height);
    return true;
}

const AtlasGlyph* GlyphAtlas::Get(uint32_t glyph, int pixelSize, int outlinePixels)
{
    // The key packs the glyph into 32 bits and the size and outline into 16 bits each; clamping
    // keeps one field from spilling into another.
    pixelSize = std::clamp(pixelSize, 1, 0xffff);
    outlinePixels = std::clamp(outlinePixels, 0, 0xffff);
    const uint64_t key =
        uint64_t{glyph} | (uint64_t(pixelSize) << 32) | (uint64_t(outlinePixels) << 48);
    if (auto found = entries.find(key); found != entries.end())
        return &found->second;

    FT_Face face = font.GetFace();
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0 ||
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
        return nullptr;
    FT_Glyph shape = nullptr;
    if (FT_Get_Glyph(face->glyph, &shape) != 0)
        return nullptr;
    if (outlinePixels > 0 && shape->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The radius is in 1/64 pixels, so an outline of 2 passes 128. The stroke then replaces
        // the plain shape, which FreeType frees because of the last argument.
        FT_Stroker_Set(stroker, outlinePixels * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph_Stroke(&shape, stroker, 1);
    }
    if (FT_Glyph_To_Bitmap(&shape, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    {
        FT_Done_Glyph(shape);
        return nullptr;
    }
    const auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(shape);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    AtlasGlyph entry;
    entry.width = static_cast<int>(bitmap.width);
    entry.height = static_cast<int>(bitmap.rows);
    entry.left = bitmapGlyph->left;
    entry.top = bitmapGlyph->top;
    // A glyph without pixels, such as a space, takes no room but is still entered, so it is not
    // loaded again. Failures are not entered and are tried anew on the next call.
    if (entry.width > 0 && entry.height > 0)
    {
        // Place may grow the atlas, replacing pixels and size, so the target offsets are worked
        // out only afterwards.
        if (!Place(entry.width, entry.height, entry.x, entry.y))
        {
            FT_Done_Glyph(shape);
            return nullptr;
        }
        for (int row = 0; row < entry.height; ++row)
            std::memcpy(&pixels[static_cast<size_t>(entry.y + row) * static_cast<size_t>(size) + static_cast<size_t>(entry.x)],
                        bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, static_cast<size_t>(entry.width));
        dirty.Add(entry.x, entry.y, entry.width, entry.height);
    }
    FT_Done_Glyph(shape);
    ++rasterised;
    return &entries.emplace(key, entry).first->second;
}

} // namespace velmora::ui
