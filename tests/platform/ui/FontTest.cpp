/*
 * Takes text from font lookup to laid-out glyphs, against the real default font. Font opens a face
 * and shapes a string into glyph indices; GlyphAtlas rasterises an index at a pixel size into one
 * square coverage image; ParseMarkup and LayoutText cut marked-up text into sized spans and place
 * their glyphs in a rectangle. Several expected numbers are proportions of DejaVu Sans Bold, so
 * another default face would fail them. An atlas carries its fill level and dirty area from call
 * to call, so the order of calls within a test matters.
 */
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::ui
{
namespace
{

TEST(FontTest, FontconfigFindsDejaVuSansBold)
{
    const Font& font = Font::Default();
    EXPECT_EQ(font.GetFamily(), "DejaVu Sans");
    EXPECT_NE(font.GetStyle().find("Bold"), std::string::npos) << font.GetStyle();
    EXPECT_NE(font.GetFile().find("DejaVuSans-Bold"), std::string::npos) << font.GetFile();
}

TEST(FontTest, AnUnknownFamilyFallsBackToAnotherFamilyThatTheCallerCanSee)
{
    // The result is used without a null check: a name that matches nothing still has to yield a
    // font, and GetFamily has to report the face opened, not the name asked for.
    const auto font = Font::Open("No Such Family Velmora:bold");
    EXPECT_NE(font->GetFamily(), "No Such Family Velmora");
}

// The atlas holds each glyph's coverage where its entry says, with empty space around it, and keeps
// an entry once rasterised.
TEST(GlyphAtlasTest, AGlyphIsRasterisedOnceIntoItsOwnRegion)
{
    const Font& font = Font::Default();
    GlyphAtlas atlas(font, 256);
    // The atlas is keyed by glyph index, not by character, so the letter is shaped first.
    const uint32_t glyph = font.Shape("H", 40.0f).glyphs.at(0).glyph;
    const AtlasGlyph* plain = atlas.Get(glyph, 40);
    ASSERT_NE(plain, nullptr);
    // DejaVu's capitals stand about 0.73 em tall; the H's stems reach the bitmap's sides.
    EXPECT_NEAR(plain->height, 29, 2);
    // At 40 pixels 0.73 em is 29.2. The top equals the height because an H stands on the baseline
    // with nothing below it.
    EXPECT_NEAR(plain->top, 29, 2);
    EXPECT_GT(plain->width, 20);
    const auto& pixels = atlas.GetPixels();
    // Coverage is one byte per pixel in rows of GetSize() bytes, so (x, y) lies at y * size + x.
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * atlas.GetSize() + x)]; };
    int covered = 0;
    for (int y = plain->y; y < plain->y + plain->height; ++y)
        for (int x = plain->x; x < plain->x + plain->width; ++x)
            covered += at(x, y) > 128;
    EXPECT_GT(covered, plain->width * plain->height / 4);
    // The walk takes in the corners, from one column left of the glyph to one right of it. It
    // needs the atlas to keep glyphs off its outer edge, or x - 1 and y - 1 would leave the image.
    for (int x = plain->x - 1; x <= plain->x + plain->width; ++x)
    {
        EXPECT_EQ(at(x, plain->y - 1), 0);
        EXPECT_EQ(at(x, plain->y + plain->height), 0);
    }

    const int before = atlas.GetRasterisedCount();
    EXPECT_EQ(atlas.Get(glyph, 40), plain);
    EXPECT_EQ(atlas.GetRasterisedCount(), before);

    // The outlined glyph is the plain one grown by the outline on every side.
    const AtlasGlyph* outlined = atlas.Get(glyph, 40, 3);
    ASSERT_NE(outlined, nullptr);
    // An outline of 3 adds 3 on both sides, hence 6 to width and height. Reading plain here relies
    // on its pointer outliving the insertion of a second entry.
    EXPECT_NEAR(outlined->width, plain->width + 6, 1);
    EXPECT_NEAR(outlined->height, plain->height + 6, 1);
    EXPECT_NEAR(outlined->top, plain->top + 3, 1);
    EXPECT_NEAR(outlined->left, plain->left - 3, 1);
}

TEST(GlyphAtlasTest, AFullAtlasSaysSoAndWorksAgainAfterClearing)
{
    const Font& font = Font::Default();
    GlyphAtlas atlas(font, 128);
    const uint32_t glyph = font.Shape("W", 100.0f).glyphs.at(0).glyph;
    // The pixel size is part of the key, so 101 is a new entry that needs its own room, and one W
    // of this size leaves too little of a 128 by 128 atlas.
    ASSERT_NE(atlas.Get(glyph, 100), nullptr);
    EXPECT_EQ(atlas.Get(glyph, 101), nullptr);
    atlas.Clear();
    EXPECT_EQ(atlas.GetDirty().x1, 128);
    EXPECT_EQ(atlas.GetDirty().y1, 128);
    EXPECT_NE(atlas.Get(glyph, 101), nullptr);
}

// A growing atlas keeps every glyph where it was, with its coverage, and asks for a whole upload.
TEST(GlyphAtlasTest, AGrowingAtlasKeepsItsGlyphsAndStopsAtItsLargestSize)
{
    const Font& font = Font::Default();
    GlyphAtlas atlas(font, 64, 256);
    const uint32_t glyph = font.Shape("W", 40.0f).glyphs.at(0).glyph;
    const AtlasGlyph first = *atlas.Get(glyph, 40);
    std::vector<uint8_t> coverage;
    for (int row = 0; row < first.height; ++row)
        for (int column = 0; column < first.width; ++column)
            coverage.push_back(atlas.GetPixels()[static_cast<size_t>((first.y + row) * atlas.GetSize() + first.x + column)]);
    atlas.MarkUploaded();
    // Each new size is a new entry, which fills the 64 by 64 image until one no longer fits and
    // the side doubles.
    int size = 41;
    while (atlas.GetSize() == 64)
        ASSERT_NE(atlas.Get(glyph, size++), nullptr);
    EXPECT_EQ(atlas.GetSize(), 128);
    EXPECT_EQ(atlas.GetDirty().x1, 128);
    EXPECT_EQ(atlas.GetDirty().y1, 128);
    const AtlasGlyph again = *atlas.Get(glyph, 40);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.y, first.y);
    // The row length has changed with the size, so a pixel keeps its coordinates but not its
    // offset: (2, 3) was at 3 * 64 + 2 = 194 and is now at 3 * 128 + 2 = 386.
    size_t i = 0;
    for (int row = 0; row < first.height; ++row)
        for (int column = 0; column < first.width; ++column)
            ASSERT_EQ(atlas.GetPixels()[static_cast<size_t>((first.y + row) * atlas.GetSize() + first.x + column)], coverage[i++]);
    // At its largest it says it is full, as an atlas of fixed size does.
    while (atlas.Get(glyph, size) != nullptr)
        ++size;
    EXPECT_EQ(atlas.GetSize(), 256);
}

TEST(TextLayoutTest, MarkupSplitsSpansAndLines)
{
    struct Case
    {
        std::string text;
        // One inner list per line, with pairs of text and size; an empty line is an empty list.
        std::vector<std::vector<std::pair<std::string, float>>> lines;
    };
    // Tags nest: when the inner one closes, c returns to the 40 around it, and d to the default of
    // 22 once the outer one closes.
    const Case cases[] = {
        {"plain", {{{"plain", 22}}}},
        {"biggest city: <size=\"30\">850</size>          rank: <size=\"30\">#3</size>",
         {{{"biggest city: ", 22}, {"850", 30}, {"          rank: ", 22}, {"#3", 30}}}},
        {"<size=40>a<size=\"10\">b</size>c</size>d", {{{"a", 40}, {"b", 10}, {"c", 40}, {"d", 22}}}},
        {"sound\non", {{{"sound", 22}}, {{"on", 22}}}},
        {"a\n\nb", {{{"a", 22}}, {}, {{"b", 22}}}},
        // What does not parse stays in the text.
        {"<b>x</b>", {{{"<b>x</b>", 22}}}},
        {"<size=\"big\">x", {{{"<size=\"big\">x", 22}}}},
        {"x</size>", {{{"x</size>", 22}}}},
        {"<size=30", {{{"<size=30", 22}}}},
    };
    for (const Case& c : cases)
    {
        const auto lines = ParseMarkup(c.text, 22.0f);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t l = 0; l < lines.size(); ++l)
        {
            ASSERT_EQ(lines[l].size(), c.lines[l].size()) << c.text << " line " << l;
            for (size_t s = 0; s < lines[l].size(); ++s)
            {
                EXPECT_EQ(lines[l][s].text, c.lines[l][s].first) << c.text;
                EXPECT_FLOAT_EQ(lines[l][s].size, c.lines[l][s].second) << c.text;
            }
        }
    }
}

TEST(TextLayoutTest, TheSizeMarkupMakesItsSpanTallerAndWider)
{
    const Font& font = Font::Default();
    const LaidText laid = LayoutText(font, "city: <size=\"30\">850</size>", 22.0f, 1, {900.0f, 160.0f});
    ASSERT_EQ(laid.spanBoxes.size(), 2u);
    EXPECT_NEAR(laid.spanBoxes[1].size.y / laid.spanBoxes[0].size.y, 30.0f / 22.0f, 1e-3f);
    // Both spans stand on one baseline.
    const LaidText plain = LayoutText(font, "850", 30.0f, 0, {900.0f, 160.0f});
    EXPECT_NEAR(laid.spanBoxes[1].size.x, plain.bounds.size.x, 1e-3f);
    // Six glyphs for "city: ", the space included, and three for "850".
    EXPECT_EQ(laid.glyphs.size(), 9u);
    const float baseline = laid.glyphs.front().origin.y;
    for (const LaidGlyph& glyph : laid.glyphs)
        EXPECT_FLOAT_EQ(glyph.origin.y, baseline);
}

// Layout is in canvas units: twice the size is twice as wide, at any alignment the text sits where
// the alignment puts it, and lines stack by the font's line height.
TEST(TextLayoutTest, MetricsAreInCanvasUnitsAndFollowTheAlignment)
{
    const Font& font = Font::Default();
    const glm::vec2 rect{1000.0f, 400.0f};
    const LaidText small = LayoutText(font, "velmora", 40.0f, 1, rect);
    const LaidText large = LayoutText(font, "velmora", 80.0f, 1, rect);
    EXPECT_NEAR(large.bounds.size.x, 2.0f * small.bounds.size.x, 1e-2f);
    EXPECT_NEAR(small.bounds.size.y, font.Metrics(40.0f).ascender - font.Metrics(40.0f).descender, 1e-3f);
    // DejaVu Sans Bold: "velmora" is about 4.3 em wide.
    EXPECT_NEAR(small.bounds.size.x / 40.0f, 4.3f, 0.3f);

    // Alignment 1 centres the text, here at (500, 200); 0 starts at the left edge and 2 ends at
    // the right one, x = 1000.
    EXPECT_NEAR(small.bounds.Center().x, rect.x / 2, 1e-3f);
    EXPECT_NEAR(small.bounds.Center().y, rect.y / 2, 1e-3f);
    EXPECT_NEAR(LayoutText(font, "velmora", 40.0f, 0, rect).bounds.min.x, 0.0f, 1e-3f);
    const LaidText right = LayoutText(font, "velmora", 40.0f, 2, rect);
    EXPECT_NEAR(right.bounds.min.x + right.bounds.size.x, rect.x, 1e-3f);

    const LaidText twoLines = LayoutText(font, "sound\non", 40.0f, 1, rect);
    ASSERT_EQ(twoLines.spanBoxes.size(), 2u);
    // Canvas y grows upwards, so the first line has the larger value and the difference is
    // positive.
    EXPECT_NEAR(twoLines.spanBoxes[0].min.y - twoLines.spanBoxes[1].min.y, font.Metrics(40.0f).lineHeight, 1e-3f);
    EXPECT_NEAR(twoLines.bounds.Center().y, rect.y / 2, 1e-3f);
    EXPECT_TRUE(LayoutText(font, "", 40.0f, 1, rect).glyphs.empty());
}

} // namespace
} // namespace velmora::ui
