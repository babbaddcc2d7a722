/*
 * Turns marked-up text into positioned glyphs in canvas units. LayoutText has ParseMarkup split
 * the text into lines of spans, shapes and measures the spans in a first pass, and places them in
 * a second. Two passes are needed because the top of the first line depends on the height of the
 * whole block, and the start of a line on its full width. Lines break only at newlines: nothing is
 * wrapped or clipped to the rectangle.
 */
#include "platform/ui/TextLayout.h"

#include "platform/FromChars.h"

#include <algorithm>
#include <glm/common.hpp>
#include <charconv>

namespace velmora::ui
{

namespace
{
// Reads a size tag at the start of text ("<size=\"30\">" or "<size=30>"); its length, or 0 if none.
size_t ReadSizeTag(std::string_view text, float& size)
{
    constexpr std::string_view open = "<size=";
    if (!text.starts_with(open))
        return 0;
    const size_t close = text.find('>');
    if (close == std::string_view::npos)
        return 0;
    std::string_view value = text.substr(open.size(), close - open.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    float parsed = 0.0f;
    const auto [end, error] = FromChars(value.data(), value.data() + value.size(), parsed);
    // The number must fill the whole value, so "30px" is rejected, as are an empty value, zero and
    // negative sizes. The caller's size is written only on success; "<size=30>" sets it to 30 and
    // returns 9, the length of the tag.
    if (error != std::errc() || end != value.data() + value.size() || parsed <= 0.0f)
        return 0;
    size = parsed;
    return close + 1;
}
} // namespace

std::vector<std::vector<TextSpan>> ParseMarkup(std::string_view text, float baseSize)
{
    constexpr std::string_view closeTag = "</size>";
    std::vector<std::vector<TextSpan>> lines(1);
    // A stack of sizes with the base size at the bottom, which is never popped: a closing tag
    // without an opening one stays in the text. The stack outlives line breaks, so an open tag
    // carries on into the next line.
    std::vector<float> sizes{baseSize};
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            lines.back().push_back({std::move(current), sizes.back()});
        // A moved-from string has unspecified content, so it is cleared before it collects the
        // next span.
        current.clear();
    };
    size_t i = 0;
    while (i < text.size())
    {
        float size = 0.0f;
        if (const size_t length = ReadSizeTag(text.substr(i), size))
        {
            flush();
            sizes.push_back(size);
            i += length;
        }
        else if (text.substr(i).starts_with(closeTag) && sizes.size() > 1)
        {
            // The pending text is flushed before the stack changes, since flush takes the size on
            // top. With base 40, "a<size=20>b</size>c" gives a at 40, b at 20 and c at 40.
            flush();
            sizes.pop_back();
            i += closeTag.size();
        }
        else if (text[i] == '\n')
        {
            flush();
            lines.emplace_back();
            ++i;
        }
        else
        {
            current += text[i++];
        }
    }
    flush();
    return lines;
}

LaidText LayoutText(const Font& font, std::string_view text, float fontSize, int alignment, glm::vec2 rectSize)
{
    LaidText laid;
    if (text.empty())
        return laid;
    const auto lines = ParseMarkup(text, fontSize);
    struct Line
    {
        std::vector<ShapedRun> runs;
        float width = 0.0f;
        float ascender = 0.0f;
        float descender = 0.0f;
        float height = 0.0f;
    };
    std::vector<Line> shaped(lines.size());
    float total = 0.0f;
    for (size_t l = 0; l < lines.size(); ++l)
    {
        Line& line = shaped[l];
        // An empty line keeps the height of the text's own size.
        FontMetrics tallest = font.Metrics(fontSize);
        for (const TextSpan& span : lines[l])
        {
            line.runs.push_back(font.Shape(span.text, span.size));
            line.width += line.runs.back().advance;
            const FontMetrics metrics = font.Metrics(span.size);
            // The first span replaces the starting metrics even when it is smaller, so a line made
            // only of small text is not held at the height of the base size.
            if (&span == &lines[l].front() || metrics.lineHeight > tallest.lineHeight)
                tallest = metrics;
            line.ascender = std::max(line.ascender, metrics.ascender);
            line.descender = std::min(line.descender, metrics.descender);
        }
        if (lines[l].empty())
        {
            line.ascender = tallest.ascender;
            line.descender = tallest.descender;
        }
        line.height = std::max(tallest.lineHeight, line.ascender - line.descender);
        total += line.height;
    }

    glm::vec2 low{1e30f};
    glm::vec2 high{-1e30f};
    // Y points up, so lines go down from the top of the block. In a rectangle 100 high, a block of
    // 60 starts at 80 and ends at 20; one of 140 starts at 120 and overflows by 20 at both ends.
    float top = rectSize.y * 0.5f + total * 0.5f;
    for (size_t l = 0; l < lines.size(); ++l)
    {
        const Line& line = shaped[l];
        const float baseline = top - line.ascender;
        // Values other than 0 and 2 centre the line. With a rectangle 200 wide and a line of 120,
        // the pen starts at 0, 40 or 80 for left, centre or right; a line wider than the rectangle
        // gives a negative start unless left-aligned.
        float pen = alignment == 0 ? 0.0f : alignment == 2 ? rectSize.x - line.width : (rectSize.x - line.width) * 0.5f;
        for (size_t s = 0; s < lines[l].size(); ++s)
        {
            const ShapedRun& run = line.runs[s];
            const float size = lines[l][s].size;
            const FontMetrics metrics = font.Metrics(size);
            for (const ShapedGlyph& glyph : run.glyphs)
                laid.glyphs.push_back({glyph.glyph, size, {pen + glyph.x, baseline + glyph.y}});
            const Rect box{{pen, baseline + metrics.descender}, {run.advance, metrics.ascender - metrics.descender}};
            laid.spanBoxes.push_back(box);
            low = glm::min(low, box.min);
            high = glm::max(high, box.min + box.size);
            pen += run.advance;
        }
        top -= line.height;
    }
    // Text made only of newlines has no spans, which leaves low and high at their extreme starting
    // values; the bounds then stay empty.
    if (!laid.spanBoxes.empty())
        laid.bounds = {low, high - low};
    return laid;
}

} // namespace velmora::ui
