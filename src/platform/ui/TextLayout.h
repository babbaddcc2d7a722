#pragma once

// Text layout: the size markup, line breaks and alignment, in canvas units.

#include "platform/ui/Font.h"
#include "platform/ui/Widgets.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui
{

// A stretch of text drawn at one size.
struct TextSpan
{
    std::string text;
    float size = 0.0f;
};

// The spans of each line. <size="N"> (or <size=N>) starts drawing at size N and </size> returns to the
// size before it; tags nest. Anything else that looks like a tag, and a size tag that does not parse,
// stays in the text as it stands. "\n" breaks the line.
std::vector<std::vector<TextSpan>> ParseMarkup(std::string_view text, float baseSize);

struct LaidGlyph
{
    uint32_t glyph = 0;
    float size = 0.0f;
    glm::vec2 origin{0.0f}; // pen position on the baseline, relative to the rectangle's bottom left, y up
};

struct LaidText
{
    std::vector<LaidGlyph> glyphs;
    // One box per span with text, in reading order, from its descender to its ascender.
    std::vector<Rect> spanBoxes;
    // Everything laid out; empty for an empty text.
    Rect bounds;
};

// Lays text out in a rectangle of rectSize: lines centred vertically as a block, each line aligned
// left (0), centred (1) or right (2).
LaidText LayoutText(const Font& font, std::string_view text, float fontSize, int alignment, glm::vec2 rectSize);

} // namespace velmora::ui
