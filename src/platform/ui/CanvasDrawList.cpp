/*
 * Turns the active canvases of a scene into one vertex list, split into batches by texture, and
 * keeps the pictures and text layouts this needs. Build collects the loaded pictures, then walks
 * the scene from each root; every image or text it meets becomes quads that Emit appends in
 * drawing order, so later ones cover earlier ones. PictureAtlas packs pictures into one square and
 * leaves their padded pixels in a pending list until MarkUploaded. Its regions are in pixels and
 * become texture coordinates only when a quad is built.
 */
#include "platform/ui/CanvasDrawList.h"

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <glm/common.hpp>
#include <cmath>
#include <cstring>

namespace velmora::ui
{

namespace
{
constexpr int PICTURE_PADDING = PictureAtlas::PADDING;
constexpr int WHITE_SIZE = 4;
// The glyph atlas starts small and grows with the sizes of text on screen.
constexpr int GLYPH_ATLAS_FIRST_SIZE = 256;
constexpr int GLYPH_ATLAS_MAX_SIZE = 2048;

// The nearest of a ladder of pixel sizes about 8 % apart (every size up to 12 pixels).
int LadderSize(float pixelSize)
{
    // The ladder starts at 12 and each rung is 1.08 times the last. A size of 25 gives
    // log(25/12)/log(1.08) = 9.54, so rung 10, which is 25.9 and rounds to 26; a size of 26 lands
    // on the same rung.
    constexpr float STEP = 1.08f;
    if (pixelSize <= 12.0f)
        return std::max(1, static_cast<int>(std::lround(pixelSize)));
    const float rung = std::round(std::log(pixelSize / 12.0f) / std::log(STEP));
    return static_cast<int>(std::lround(12.0f * std::pow(STEP, rung)));
}

// Rectangles that do not overlap give a size of zero, never a negative one, so callers need only
// test for an empty result.
Rect Intersect(const Rect& a, const Rect& b)
{
    const glm::vec2 low = glm::max(a.min, b.min);
    const glm::vec2 high = glm::min(a.min + a.size, b.min + b.size);
    return {low, glm::max(high - low, glm::vec2(0.0f))};
}
} // namespace

PictureAtlas::PictureAtlas(std::filesystem::path assetRoot) : root(std::move(assetRoot))
{
    Picture square;
    square.width = square.height = WHITE_SIZE;
    square.pixels.assign(WHITE_SIZE * WHITE_SIZE * 4, 255);
    Place(square, white);
}

// Finds a position but does not reserve it: Place moves shelfX on and raises shelfHeight
// afterwards. Only the current shelf is tried, and the space left on closed shelves is not used
// again.
bool PictureAtlas::FindRoom(int width, int height, int& x, int& y)
{
    // Only when no shelf has room does the atlas grow.
    for (;;)
    {
        // With a size of 256, shelfX at 200 and a width of 80, the end would be 280, so a new
        // shelf starts below the tallest picture of this one.
        if (shelfX + width > size)
        {
            shelfY += shelfHeight;
            shelfX = 0;
            shelfHeight = 0;
        }
        if (width <= size && shelfY + height <= size)
        {
            x = shelfX;
            y = shelfY;
            return true;
        }
        if (size >= MAX_SIZE)
            return false;
        // Growing moves nothing: regions already handed out keep their pixel positions, and only
        // the divisor that turns them into texture coordinates changes.
        size *= 2;
    }
}

// Copies the picture into an upload block with a border of PICTURE_PADDING pixels on every side,
// filled by repeating the nearest edge pixel. Filtering at the picture's edge then blends with its
// own colour and not with a neighbour's. The region excludes the border. The picture must be at
// least one pixel wide and high, since its last row and last pixel are read.
bool PictureAtlas::Place(const Picture& picture, Region& region)
{
    const int width = picture.width + 2 * PICTURE_PADDING;
    const int height = picture.height + 2 * PICTURE_PADDING;
    int x = 0;
    int y = 0;
    if (!FindRoom(width, height, x, y))
        return false;
    region = {x + PICTURE_PADDING, y + PICTURE_PADDING, picture.width, picture.height};
    Upload upload{x, y, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    for (int row = 0; row < height; ++row)
    {
        // Clamping makes the rows above the picture repeat its first row and the rows below repeat
        // its last. The side loop then widens each row, which fills the corners as well.
        const uint8_t* source = &picture.pixels[static_cast<size_t>(std::clamp(row - PICTURE_PADDING, 0, picture.height - 1)) * rowBytes];
        uint8_t* target = &upload.pixels[(static_cast<size_t>(row) * static_cast<size_t>(width) + PICTURE_PADDING) * 4];
        std::memcpy(target, source, rowBytes);
        for (int pad = 1; pad <= PICTURE_PADDING; ++pad)
        {
            std::memcpy(target - pad * 4, source, 4);
            std::memcpy(target + rowBytes + static_cast<size_t>(pad - 1) * 4, source + rowBytes - 4, 4);
        }
    }
    pending.push_back(std::move(upload));
    shelfX += width;
    shelfHeight = std::max(shelfHeight, height);
    return true;
}

void PictureAtlas::MarkUploaded()
{
    // Let the pixels go: the atlas lives on in GL only.
    pending.clear();
    pending.shrink_to_fit();
}

// A path is asked for once: a failed or finished entry stays in the map, so a missing file is
// neither loaded nor logged again each frame.
void PictureAtlas::Request(const std::string& path)
{
    if (entries.find(path) != entries.end())
        return;
    Entry entry;
    entry.request = PictureRequest::Start(root, path);
    entries.emplace(path, std::move(entry));
}

void PictureAtlas::RequestFolder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path base = root / folder;
    if (!std::filesystem::is_directory(base, error))
        return;
    for (const auto& file : std::filesystem::recursive_directory_iterator(base, error))
        if (file.is_regular_file() && file.path().extension() == ".png")
        {
            // Keys are relative to the root, without extension and with forward slashes: for the
            // folder "ui", the file ui/hud/coin.png becomes "ui/hud/coin". An image's sprite must
            // be spelt the same way to find it.
            std::filesystem::path relative = std::filesystem::relative(file.path(), root, error);
            relative.replace_extension();
            Request(relative.generic_string());
        }
}

// Handles each finished request once and then drops it, whether the picture was placed or failed.
// IsSettled relies on this, as it looks only for requests still held. The result is true only when
// a new picture entered the atlas.
bool PictureAtlas::Collect()
{
    bool changed = false;
    for (auto& [path, entry] : entries)
    {
        if (entry.placed || entry.failed || !entry.request || !entry.request->IsDone())
            continue;
        const auto picture = entry.request->GetPicture();
        if (!picture)
        {
            log::Error("picture " + path + (entry.request->GetOutcome() == PictureOutcome::Missing
                                                ? ": no such file"
                                                : ": not a picture"));
            entry.failed = true;
        }
        else if (!Place(*picture, entry.region))
        {
            log::Error("picture " + path + ": the user interface's atlas is full");
            entry.failed = true;
        }
        else
        {
            entry.placed = true;
            changed = true;
        }
        entry.request.reset();
    }
    return changed;
}

bool PictureAtlas::IsSettled() const
{
    return std::all_of(entries.begin(), entries.end(), [](const auto& item) { return !item.second.request; });
}

// Null means "not drawable now": just requested, still loading, or failed for good. A request that
// finished since the last Collect is placed here, so the picture can appear in the same frame.
const PictureAtlas::Region* PictureAtlas::Get(const std::string& path)
{
    auto found = entries.find(path);
    if (found == entries.end())
    {
        Request(path);
        return nullptr;
    }
    if (found->second.request && found->second.request->IsDone())
        Collect();
    return found->second.placed ? &found->second.region : nullptr;
}

CanvasDrawList::CanvasDrawList(const Font& drawFont, std::filesystem::path assetRoot)
    : font(drawFont), glyphs(drawFont, GLYPH_ATLAS_FIRST_SIZE, GLYPH_ATLAS_MAX_SIZE), pictures(std::move(assetRoot))
{
}

// An object with both an image and a text has two entries, and the one drawn first is returned.
// The pointer lasts only until the next Build, which refills the list.
const DrawnGraphic* CanvasDrawList::FindDrawn(ObjectId object) const
{
    for (const DrawnGraphic& graphic : drawn)
        if (graphic.object == object)
            return &graphic;
    return nullptr;
}

const LaidText& CanvasDrawList::Laid(const Text& text, glm::vec2 box)
{
    LaidEntry& entry = laidTexts[&text];
    // Entries are keyed by the component's address, so these comparisons also catch a new text
    // that took the address of a destroyed one. Colour and position are left out, so fading or
    // moving a text does not lay it out again.
    if (entry.lastBuild == 0 || entry.text != text.text || entry.fontSize != text.fontSize ||
        entry.alignment != text.alignment || entry.box != box)
    {
        entry.text = text.text;
        entry.fontSize = text.fontSize;
        entry.alignment = text.alignment;
        entry.box = box;
        entry.laid = LayoutText(font, text.text, text.fontSize, text.alignment, box);
    }
    entry.lastBuild = builds;
    return entry.laid;
}

void CanvasDrawList::Build(const Scene& scene, glm::vec2 screenSize)
{
    // Laid stamps each layout it hands out with this number, and the clean-up at the end drops
    // those with an older stamp.
    ++builds;
    pictures.Collect();
    // A full glyph atlas does not stop the walk; the pass finishes and its lists are thrown away.
    // The second pass finds the layouts already made, so mainly the glyphs are rasterised again.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        vertices.clear();
        batches.clear();
        drawn.clear();
        runtimePictures.clear();
        glyphAtlasFull = false;
        struct Canvases
        {
            static void Walk(CanvasDrawList& list, const SceneObject& object, glm::vec2 size)
            {
                if (!object.IsActiveSelf())
                    return;
                // The first canvas on the way down takes its whole subtree, so a canvas nested
                // inside it is drawn with the outer one's scale.
                if (const auto* canvas = object.GetComponent<Canvas>())
                {
                    list.Walk(object, size, *canvas, 1.0f);
                    return;
                }
                for (const auto& child : object.GetChildren())
                    Walk(list, *child, size);
            }
        };
        for (const auto& root : scene.GetRoots())
            Canvases::Walk(*this, *root, screenSize);
        if (!glyphAtlasFull)
            break;
        // Text at many sizes filled the atlas: start it again with only what this frame draws.
        glyphs.Clear();
    }
    // Texts gone from the screen (a pop-up's score) let their layout go.
    std::erase_if(laidTexts, [this](const auto& item) { return item.second.lastBuild != builds; });
}

// Draws an object's own components before its children, so children lie on top. Group alphas
// multiply on the way down: 0.5 inside 0.4 gives 0.2. At zero the whole subtree is skipped, and
// its objects are then absent from the drawn list as well.
void CanvasDrawList::Walk(const SceneObject& object, glm::vec2 screenSize, const Canvas& canvas, float groupAlpha)
{
    if (!object.IsActiveSelf())
        return;
    if (const auto* group = object.GetComponent<CanvasGroup>())
        groupAlpha *= group->alpha;
    if (groupAlpha <= 0.0f)
        return;
    for (const auto& component : object.GetComponents())
    {
        if (!component->enabled)
            continue;
        if (const auto* image = dynamic_cast<const Image*>(component.get()))
            AddImage(*image, screenSize, canvas, groupAlpha);
        else if (const auto* text = dynamic_cast<const Text*>(component.get()))
            AddText(*text, screenSize, canvas, groupAlpha);
    }
    for (const auto& child : object.GetChildren())
        Walk(*child, screenSize, canvas, groupAlpha);
}

void CanvasDrawList::Emit(const Quad& quad, const glm::vec4& color, bool glyph, const Picture* picture)
{
    if (quad.rect.size.x <= 0.0f || quad.rect.size.y <= 0.0f)
        return;
    // A null picture stands for the atlas. Glyphs join whatever batch is open, because the kind in
    // each vertex tells them apart: a run-time picture, a text and the same picture again make one
    // batch, while an atlas picture in between would split it.
    if (batches.empty() || (!glyph && batches.back().picture != picture))
        batches.push_back({glyph ? nullptr : picture, static_cast<uint32_t>(vertices.size()), 0});
    const glm::vec2 p0 = quad.rect.min;
    const glm::vec2 p1 = quad.rect.min + quad.rect.size;
    const glm::vec2 t0 = quad.uv.min;
    const glm::vec2 t1 = quad.uv.min + quad.uv.size;
    const float kind = glyph ? 1.0f : 0.0f;
    const CanvasVertex corners[4] = {
        {{p0.x, p0.y}, {t0.x, t0.y}, color, kind},
        {{p1.x, p0.y}, {t1.x, t0.y}, color, kind},
        {{p1.x, p1.y}, {t1.x, t1.y}, color, kind},
        {{p0.x, p1.y}, {t0.x, t1.y}, color, kind},
    };
    // Two triangles share the diagonal from corner 0 to corner 2. The corners are written out in
    // full, hence six vertices a quad.
    for (int index : {0, 1, 2, 0, 2, 3})
        vertices.push_back(corners[index]);
    batches.back().vertexCount += 6;
}

void CanvasDrawList::AddImage(const Image& image, glm::vec2 screenSize, const Canvas& canvas, float alpha)
{
    const auto* transform = image.GetSceneObject().GetComponent<RectTransform>();
    if (!transform)
        return;
    glm::vec4 color = image.color;
    color.a *= alpha;
    const float canvasScale = canvas.ScaleFor(screenSize);
    Rect rect = canvas.CanvasToScreen(transform->GetCanvasRect(screenSize), screenSize);
    if (color.a <= 0.0f || rect.size.x <= 0.0f || rect.size.y <= 0.0f)
        return;

    // The picture: one set at run time, the template's by path, or plain white.
    const Picture* runtime = nullptr;
    Rect uv;
    glm::vec2 pictureSize{1.0f};
    bool sliced = false;
    if (image.picture)
    {
        // The batch stores only a raw pointer, so the handle is kept beside it until the next pass
        // clears both lists.
        runtimePictures.push_back(image.picture);
        runtime = image.picture.get();
        uv = {{0.0f, 0.0f}, {1.0f, 1.0f}};
        pictureSize = {static_cast<float>(runtime->width), static_cast<float>(runtime->height)};
    }
    else
    {
        const PictureAtlas::Region* region = image.sprite.empty() ? &pictures.White() : pictures.Get(image.sprite);
        // A picture not in the atlas yet is left out entirely, with no placeholder and no entry in
        // the drawn list.
        if (!region)
            return;
        const float atlas = static_cast<float>(pictures.GetSize());
        if (region == &pictures.White())
        {
            // The middle of the white square, so that filtering stays inside it.
            uv = {{(region->x + 1.0f) / atlas, (region->y + 1.0f) / atlas}, {(region->width - 2.0f) / atlas, (region->height - 2.0f) / atlas}};
        }
        else
        {
            uv = {{region->x / atlas, region->y / atlas}, {region->width / atlas, region->height / atlas}};
            pictureSize = {static_cast<float>(region->width), static_cast<float>(region->height)};
            sliced = image.sliceBorder != glm::vec4(0.0f);
        }
    }

    if (image.preserveAspect && !sliced)
    {
        // The smaller ratio makes the whole picture fit, centred. A 200 by 100 picture in a 100 by
        // 100 rectangle gives min(0.5, 1) = 0.5, so it is drawn 100 by 50 with 25 pixels free
        // above and below.
        const float fit = std::min(rect.size.x / pictureSize.x, rect.size.y / pictureSize.y);
        const glm::vec2 size = pictureSize * fit;
        rect = {rect.min + (rect.size - size) * 0.5f, size};
    }

    scratch.clear();
    if (sliced)
    {
        // Borders: left, bottom, right, top in picture pixels; on screen at one canvas unit a pixel,
        // shrunk together when the rectangle is smaller than the corners.
        const glm::vec4 border = image.sliceBorder;
        const glm::vec2 objectScale = transform->GetCanvasScale(screenSize);
        glm::vec4 screenBorder = border * glm::vec4(objectScale.x, objectScale.y, objectScale.x, objectScale.y) * canvasScale;
        // Left and right borders of 20 in a rectangle 30 wide give 30 / 40 = 0.75, so each becomes
        // 15 and the middle column has no width. The lower limit keeps a picture without borders
        // on this axis from dividing by zero.
        const float shrinkX = std::min(1.0f, rect.size.x / std::max(screenBorder.x + screenBorder.z, 1e-6f));
        const float shrinkY = std::min(1.0f, rect.size.y / std::max(screenBorder.y + screenBorder.w, 1e-6f));
        screenBorder *= glm::vec4(shrinkX, shrinkY, shrinkX, shrinkY);
        // Screen y grows downwards, so the top border comes first.
        const float xs[4] = {rect.min.x, rect.min.x + screenBorder.x, rect.min.x + rect.size.x - screenBorder.z, rect.min.x + rect.size.x};
        const float ys[4] = {rect.min.y, rect.min.y + screenBorder.w, rect.min.y + rect.size.y - screenBorder.y, rect.min.y + rect.size.y};
        // Texture cuts use the unshrunk borders in picture pixels, so a shrunk corner shows its
        // whole artwork squeezed and not cropped.
        const float us[4] = {uv.min.x, uv.min.x + uv.size.x * border.x / pictureSize.x,
                             uv.min.x + uv.size.x * (1.0f - border.z / pictureSize.x), uv.min.x + uv.size.x};
        const float vs[4] = {uv.min.y, uv.min.y + uv.size.y * border.w / pictureSize.y,
                             uv.min.y + uv.size.y * (1.0f - border.y / pictureSize.y), uv.min.y + uv.size.y};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                scratch.push_back({{{xs[column], ys[row]}, {xs[column + 1] - xs[column], ys[row + 1] - ys[row]}},
                                   {{us[column], vs[row]}, {us[column + 1] - us[column], vs[row + 1] - vs[row]}}});
    }
    else
    {
        scratch.push_back({rect, uv});
    }

    // A partial fill keeps the part of the rectangle from its origin side.
    Rect covered = rect;
    if (image.filled)
    {
        // Origin 1 fills from the right, 2 from the bottom, 3 from the top and any other value
        // from the left. For a rectangle at x = 100 that is 200 wide, a fill of 0.25 from the
        // right covers x = 250 to 300.
        const float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
        switch (image.fillOrigin)
        {
        case 1: covered = {{rect.min.x + rect.size.x * (1.0f - fill), rect.min.y}, {rect.size.x * fill, rect.size.y}}; break;
        case 2: covered = {{rect.min.x, rect.min.y + rect.size.y * (1.0f - fill)}, {rect.size.x, rect.size.y * fill}}; break;
        case 3: covered = {rect.min, {rect.size.x, rect.size.y * fill}}; break;
        default: covered = {rect.min, {rect.size.x * fill, rect.size.y}}; break;
        }
    }
    // Recorded even when the fill is zero, so the object can still be found with its full
    // rectangle and an empty covered part.
    drawn.push_back({image.GetSceneObject().GetId(), rect, covered, false});
    for (const Quad& quad : scratch)
    {
        const Rect kept = Intersect(quad.rect, covered);
        // This also drops quads that had no size to begin with, such as the middle of a shrunk
        // sliced picture, so the divisions below never meet a zero.
        if (kept.size.x <= 0.0f || kept.size.y <= 0.0f)
            continue;
        // The texture coordinates follow the cut linearly.
        const glm::vec2 from = (kept.min - quad.rect.min) / quad.rect.size;
        // For a quad 100 wide with u from 0 to 0.5, keeping the left 25 gives from = 0 and to =
        // 0.25, so u runs from 0 to 0.125.
        const glm::vec2 to = (kept.min + kept.size - quad.rect.min) / quad.rect.size;
        const Rect keptUv{quad.uv.min + from * quad.uv.size, (to - from) * quad.uv.size};
        Emit({kept, keptUv}, color, false, runtime);
    }
}

// False means only that the glyph atlas had no room, which Build learns through glyphAtlasFull. A
// text with nothing to show returns true.
bool CanvasDrawList::AddText(const Text& text, glm::vec2 screenSize, const Canvas& canvas, float alpha)
{
    const auto* transform = text.GetSceneObject().GetComponent<RectTransform>();
    if (!transform || text.text.empty())
        return true;
    glm::vec4 color = text.color;
    color.a *= alpha;
    const glm::vec2 objectScale = transform->GetCanvasScale(screenSize);
    if (color.a <= 0.0f || objectScale.x <= 0.0f || objectScale.y <= 0.0f)
        return true;
    const Rect canvasRect = transform->GetCanvasRect(screenSize);
    // Dividing by the object's scale gives the box in the text's own units, so line breaks do not
    // shift while a text grows or shrinks.
    const LaidText& laid = Laid(text, canvasRect.size / objectScale);
    // Screen pixels per unit of the text's own layout; glyphs are rasterised at their size on screen.
    const float pixels = canvas.ScaleFor(screenSize) * objectScale.y;
    // NOTE: text under a scale (a pop-up growing, a pressed button) changes size from frame to frame. It
    // is rasterised at the nearest size of a short ladder and its quads are stretched to the exact size,
    // so that an animation does not fill the atlas with sizes it shows once.
    const bool scaled = std::abs(objectScale.y - 1.0f) > 1e-3f;
    glm::vec4 outlineColor = text.outlineColor;
    // The text's alpha already includes the groups' alpha, so the outline fades with the fill: 0.5
    // on a text at 0.4 gives 0.2.
    outlineColor.a *= color.a;

    const Rect screenRect = canvas.CanvasToScreen(canvasRect, screenSize);
    const Rect bounds = canvas.CanvasToScreen(Rect{canvasRect.min + laid.bounds.min * objectScale, laid.bounds.size * objectScale}, screenSize);
    drawn.push_back({text.GetSceneObject().GetId(), screenRect, bounds, true});

    const float atlas = static_cast<float>(glyphs.GetSize());
    // Outlines first, so that no outline covers a neighbouring glyph's fill.
    for (const bool outlinePass : {true, false})
    {
        if (outlinePass && text.outlineWidth <= 0.0f)
            continue;
        for (const LaidGlyph& glyph : laid.glyphs)
        {
            const float exact = glyph.size * pixels;
            const int pixelSize = scaled ? LadderSize(exact) : static_cast<int>(std::lround(exact));
            if (exact < 0.5f || pixelSize < 1)
                continue;
            // An exact size of 25 rasterised at 26 is drawn at 25/26, about 0.96 of its bitmap.
            // The outline width below is divided by this factor so that it has the right thickness
            // after stretching; a pass of 0 asks for the plain fill.
            const float stretch = scaled ? exact / static_cast<float>(pixelSize) : 1.0f;
            const int pass =
                outlinePass ? std::max(1, static_cast<int>(std::lround(text.outlineWidth * pixels / stretch))) : 0;
            const AtlasGlyph* entry = glyphs.Get(glyph.glyph, pixelSize, pass);
            if (!entry)
            {
                glyphAtlasFull = true;
                return false;
            }
            if (entry->width == 0)
                continue;
            const glm::vec2 canvasOrigin = canvasRect.min + glyph.origin * objectScale;
            // Rounding the origin to a whole pixel lets the bitmap of an unscaled glyph fall
            // exactly on screen pixels, which keeps small text sharp.
            const glm::vec2 origin = glm::round(canvas.CanvasToScreen(canvasOrigin, screenSize));
            // The bitmap's top is measured upwards from the origin while screen y grows downwards,
            // hence the minus: an origin at y = 100 with a top of 14 starts the quad at 86.
            const Rect quad{{origin.x + static_cast<float>(entry->left) * stretch, origin.y - static_cast<float>(entry->top) * stretch},
                            {static_cast<float>(entry->width) * stretch, static_cast<float>(entry->height) * stretch}};
            const Rect quadUv{{entry->x / atlas, entry->y / atlas}, {entry->width / atlas, entry->height / atlas}};
            Emit({quad, quadUv}, pass > 0 ? outlineColor : color, true, nullptr);
        }
    }
    return true;
}

} // namespace velmora::ui
