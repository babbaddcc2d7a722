/*
 * Builds canvases in a headless engine and checks the vertices, batches and rectangles that the
 * draw list makes of them, without a GPU. CanvasFixture holds the scene and the list: a test adds
 * widgets, calls Build and then looks a widget up by its object's id or measures its vertices with
 * VertexBounds. Other tests check the picture atlas on its own, how many glyph sizes an animated
 * scale costs, and that pointer hits agree with the drawn rectangles. Canvas coordinates run
 * upwards while screen coordinates run downwards, so many expected values flip y.
 */
#include "platform/render/Picture.h"
#include "platform/ui/CanvasDrawList.h"
#include "platform/ui/PointerDispatch.h"
#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace velmora::ui
{
namespace
{

// A canvas with one full-screen panel under an alpha group, on a headless engine over the game's assets.
struct CanvasFixture
{
    // The default screen is half the 1080 × 1920 canvas in both directions, so one canvas unit is
    // half a pixel. Tests that want units and pixels to be equal pass {1080, 1920}.
    explicit CanvasFixture(glm::vec2 screen = {540.0f, 960.0f})
        : engine(VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>(1.0f / 60.0f, screen)), screenSize(screen)
    {
        root = &Scene().CreateObject("Canvas");
        canvas = root->AddComponent<Canvas>();
        panel = &Scene().CreateObject("Panel", root);
        auto* rect = panel->AddComponent<RectTransform>();
        // Anchors in opposite corners with a zero sizeDelta make the panel exactly as large as its
        // parent. Any other sizeDelta would be added to that size and shift every widget anchored
        // to an edge.
        rect->anchorMin = {0.0f, 0.0f};
        rect->anchorMax = {1.0f, 1.0f};
        rect->sizeDelta = {0.0f, 0.0f};
        group = panel->AddComponent<CanvasGroup>();
    }

    velmora::Scene& Scene() { return engine.GetScene(); }

    // Without a parent the object goes under the panel, and so under its alpha group. The position
    // is an offset from the parent's middle unless the test changes the anchors afterwards, which
    // it must do before Build.
    template <typename T> T* Add(const std::string& name, glm::vec2 position, glm::vec2 size, SceneObject* parent = nullptr)
    {
        SceneObject& object = Scene().CreateObject(name, parent ? parent : panel);
        auto* rect = object.AddComponent<RectTransform>();
        rect->anchoredPosition = position;
        rect->sizeDelta = size;
        return object.AddComponent<T>();
    }

    // Builds twice: the first build asks for the pictures, which are decoded before the second.
    const CanvasDrawList& Build()
    {
        list.Build(Scene(), screenSize);
        PictureRequest::FinishAll();
        list.Build(Scene(), screenSize);
        return list;
    }

    // The pointers below refer to objects that live in this engine's scene, so they are good only
    // as long as the engine is. The list is declared last and therefore destroyed first.
    Engine engine;
    glm::vec2 screenSize;
    SceneObject* root = nullptr;
    Canvas* canvas = nullptr;
    SceneObject* panel = nullptr;
    CanvasGroup* group = nullptr;
    CanvasDrawList list{Font::Default(), VELMORA_ASSET_DIR};
};

Rect VertexBounds(const CanvasDrawList& list, uint32_t first, uint32_t count)
{
    // Starting from reversed extremes lets the first vertex set both corners. With a count of zero
    // they stay reversed and the size comes out as -2e9, so callers need at least one vertex.
    glm::vec2 low{1e9f};
    glm::vec2 high{-1e9f};
    for (uint32_t i = first; i < first + count; ++i)
    {
        low = glm::min(low, list.GetVertices()[i].position);
        high = glm::max(high, list.GetVertices()[i].position);
    }
    return {low, high - low};
}

TEST(CanvasDrawListTest, APartialFillCoversItsShareFromItsOriginSide)
{
    struct Case
    {
        int origin;
        float fill;
        glm::vec2 coveredMin; // share of the rectangle, screen axes (y down)
        glm::vec2 coveredSize;
    };
    // Origins 0 to 3 are left, right, bottom and top. On the 400 × 50 pixel bar, origin 1 at 0.25
    // covers 100 pixels starting 300 from the left, and origin 2 at 0.4 covers 20 pixels starting
    // 30 below the top. A fill of 1.7 has to be held to the full bar.
    const Case cases[] = {
        {0, 0.25f, {0.0f, 0.0f}, {0.25f, 1.0f}},  {1, 0.25f, {0.75f, 0.0f}, {0.25f, 1.0f}},
        {2, 0.4f, {0.0f, 0.6f}, {1.0f, 0.4f}},    {3, 0.4f, {0.0f, 0.0f}, {1.0f, 0.4f}},
        {0, 1.0f, {0.0f, 0.0f}, {1.0f, 1.0f}},    {0, 1.7f, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        // A fresh fixture for each case keeps the bar the only graphic in the list, so the bounds
        // of all the vertices are the bounds of the bar.
        CanvasFixture fixture;
        Image* image = fixture.Add<Image>("Bar", {0.0f, 0.0f}, {800.0f, 100.0f});
        image->sprite = "Pictures/GaugeFill";
        image->filled = true;
        image->fillOrigin = c.origin;
        image->fillAmount = c.fill;
        const CanvasDrawList& list = fixture.Build();
        const DrawnGraphic* drawn = list.FindDrawn(image->GetSceneObject().GetId());
        ASSERT_NE(drawn, nullptr);
        // 800 × 100 canvas units at half scale, in the middle of a 540 × 960 screen.
        EXPECT_NEAR(drawn->rect.size.x, 400.0f, 1e-3f);
        EXPECT_NEAR(drawn->rect.size.y, 50.0f, 1e-3f);
        const Rect expected{drawn->rect.min + c.coveredMin * drawn->rect.size, c.coveredSize * drawn->rect.size};
        const Rect vertices = VertexBounds(list, 0, static_cast<uint32_t>(list.GetVertices().size()));
        // The rectangle the list reports and the geometry it emits are computed values that could
        // drift apart, so both are held to the same expectation.
        for (const Rect& got : {drawn->covered, vertices})
        {
            EXPECT_NEAR(got.min.x, expected.min.x, 1e-3f) << c.origin << " " << c.fill;
            EXPECT_NEAR(got.min.y, expected.min.y, 1e-3f) << c.origin << " " << c.fill;
            EXPECT_NEAR(got.size.x, expected.size.x, 1e-3f) << c.origin << " " << c.fill;
            EXPECT_NEAR(got.size.y, expected.size.y, 1e-3f) << c.origin << " " << c.fill;
        }
    }
}

TEST(CanvasDrawListTest, AnEmptyFillDrawsNothingButStillCountsAsDrawnForItsRectangle)
{
    CanvasFixture fixture;
    Image* image = fixture.Add<Image>("Bar", {0.0f, 0.0f}, {800.0f, 100.0f});
    image->filled = true;
    // A zero fill is not the same as being hidden: the widget keeps its entry, with a covered
    // width of 0, whereas a zero alpha group or a missing picture leaves no entry at all.
    image->fillAmount = 0.0f;
    const CanvasDrawList& list = fixture.Build();
    EXPECT_TRUE(list.GetVertices().empty());
    ASSERT_NE(list.FindDrawn(image->GetSceneObject().GetId()), nullptr);
    EXPECT_FLOAT_EQ(list.FindDrawn(image->GetSceneObject().GetId())->covered.size.x, 0.0f);
}

TEST(CanvasDrawListTest, AlphaGroupsMultiplyDownTheTreeAndZeroHidesEverythingUnderIt)
{
    struct Case
    {
        float outer;
        float inner;
    };
    // With 0.5 and 0.5 the label ends at alpha 0.25, while the image outside the inner group ends
    // at 0.8 × 0.5 = 0.4. The last two cases set each group to zero in turn, to tell hiding
    // everything from hiding only the inner part.
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 1.0f}, Case{0.5f, 0.5f}, Case{0.0f, 1.0f}, Case{1.0f, 0.0f}})
    {
        CanvasFixture fixture;
        fixture.group->alpha = c.outer;
        Image* outside = fixture.Add<Image>("Back", {0.0f, 0.0f}, {100.0f, 100.0f});
        outside->color = {1.0f, 1.0f, 1.0f, 0.8f};
        SceneObject& innerPanel = fixture.Scene().CreateObject("Inner", fixture.panel);
        innerPanel.AddComponent<RectTransform>();
        innerPanel.AddComponent<CanvasGroup>()->alpha = c.inner;
        Text* label = fixture.Add<Text>("Label", {0.0f, 0.0f}, {400.0f, 100.0f}, &innerPanel);
        label->text = "hello";
        // Without an outline the glyph vertices all carry the text's own colour, so a single
        // expected alpha is enough for them.
        label->outlineWidth = 0.0f;
        const CanvasDrawList& list = fixture.Build();
        const bool outerShown = c.outer > 0.0f;
        const bool innerShown = outerShown && c.inner > 0.0f;
        EXPECT_EQ(list.FindDrawn(outside->GetSceneObject().GetId()) != nullptr, outerShown);
        EXPECT_EQ(list.FindDrawn(label->GetSceneObject().GetId()) != nullptr, innerShown);
        if (!outerShown)
        {
            EXPECT_TRUE(list.GetVertices().empty());
        }
        // The glyph value tells text vertices from picture vertices, which is how one loop can
        // check both. When only the inner group is zero, the image's vertices are still here to be
        // checked.
        for (const CanvasVertex& vertex : list.GetVertices())
            EXPECT_NEAR(vertex.color.a, vertex.glyph > 0.5f ? c.outer * c.inner : 0.8f * c.outer, 1e-5f);
    }
}

TEST(CanvasDrawListTest, AtlasPicturesAndTextShareOneBatchAndARuntimePictureBreaksIt)
{
    CanvasFixture fixture;
    fixture.Add<Image>("Plain", {0.0f, 300.0f}, {100.0f, 100.0f});
    fixture.Add<Image>("Button", {0.0f, 100.0f}, {640.0f, 170.0f})->sprite = "Pictures/ButtonLarge";
    fixture.Add<Text>("Label", {0.0f, 100.0f}, {640.0f, 170.0f})->text = "new <size=\"90\">game</size>";
    fixture.Add<Image>("Card", {0.0f, -200.0f}, {70.0f, 100.0f})->sprite = "Pictures/JokerCard";
    // An image with no sprite, two pictures from the atlas and a text with markup all fit in one
    // batch. A batch of its own for any of them would show here as a higher count.
    EXPECT_EQ(fixture.Build().GetBatches().size(), 1u);

    auto frame = std::make_shared<Picture>();
    frame->width = frame->height = 2;
    // Two by two pixels with four channels make 16 bytes, all 255 for opaque white.
    frame->pixels.assign(16, 255);
    Image* animated = fixture.Add<Image>("Frame", {0.0f, -500.0f}, {200.0f, 200.0f});
    // The picture is set directly instead of being named through sprite, so it stays out of the
    // atlas and needs a texture of its own.
    animated->picture = frame;
    fixture.Add<Text>("After", {0.0f, -700.0f}, {640.0f, 100.0f})->text = "after";
    fixture.Add<Image>("Dot", {0.0f, -800.0f}, {30.0f, 30.0f})->sprite = "Pictures/Dot";
    const CanvasDrawList& list = fixture.Build();
    // Draw order has to be kept, so the later text and dot cannot join the first batch across the
    // runtime picture. They share a third one, and a null picture marks the batches drawn from the
    // atlases.
    ASSERT_EQ(list.GetBatches().size(), 3u);
    EXPECT_EQ(list.GetBatches()[0].picture, nullptr);
    EXPECT_EQ(list.GetBatches()[1].picture, frame.get());
    EXPECT_EQ(list.GetBatches()[2].picture, nullptr);
    // Batches must follow each other without gaps or overlaps and together cover every vertex;
    // otherwise some geometry would be drawn twice or not at all.
    uint32_t total = 0;
    for (const CanvasBatch& batch : list.GetBatches())
    {
        EXPECT_EQ(batch.firstVertex, total);
        total += batch.vertexCount;
    }
    EXPECT_EQ(total, list.GetVertices().size());
}

TEST(CanvasDrawListTest, NineSliceCornersKeepTheirSizeWhileTheMiddleStretches)
{
    // At this size the canvas scale is 1, so borders in canvas units can be compared with pixels
    // directly.
    CanvasFixture fixture({1080.0f, 1920.0f});
    Image* button = fixture.Add<Image>("Button", {0.0f, 0.0f}, {640.0f, 170.0f});
    button->sprite = "Pictures/ButtonLarge";
    button->sliceBorder = {48.0f, 48.0f, 48.0f, 48.0f};
    const CanvasDrawList& list = fixture.Build();
    // Nine slices of two triangles each. The ranges below rely on the corner being slice 0 and the
    // middle slice 4, whose vertices start at 24.
    ASSERT_EQ(list.GetVertices().size(), 9u * 6u);
    const Rect corner = VertexBounds(list, 0, 6);
    EXPECT_NEAR(corner.size.x, 48.0f, 1e-3f);
    EXPECT_NEAR(corner.size.y, 48.0f, 1e-3f);
    const Rect middle = VertexBounds(list, 4 * 6, 6);
    // The two 48 unit borders come off each direction, which leaves a middle of 544 × 74.
    EXPECT_NEAR(middle.size.x, 640.0f - 96.0f, 1e-3f);
    EXPECT_NEAR(middle.size.y, 170.0f - 96.0f, 1e-3f);
    // The corner shows the picture's own corner: 48 of its 128 pixels.
    const float atlas = static_cast<float>(fixture.list.GetPictureAtlas().GetSize());
    // Texture coordinates are fractions of the atlas, so multiplying by its size gives pixels.
    // This relies on the first two vertices being the two ends of the slice's horizontal edge.
    EXPECT_NEAR((list.GetVertices()[1].uv.x - list.GetVertices()[0].uv.x) * atlas, 48.0f, 1e-2f);
}

// The picture atlas is only as large as its pictures need, hands each placed picture over once for
// upload (padded with its edge pixels) and then holds none of their pixels.
TEST(PictureAtlasTest, TheAtlasGrowsToWhatItHoldsAndKeepsNoPixelsOnceUploaded)
{
    Engine engine(VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>());
    PictureAtlas atlas(VELMORA_ASSET_DIR);
    EXPECT_EQ(atlas.GetSize(), PictureAtlas::FIRST_SIZE);
    atlas.RequestFolder("Pictures");
    // The order matters: the folder is requested, its decoding finished, and only then does
    // Collect place the results. Without the wait, some pictures could still be missing when the
    // pending uploads are checked.
    PictureRequest::FinishAll();
    atlas.Collect();
    ASSERT_TRUE(atlas.IsSettled());
    long pictureArea = 0;
    int widest = 0;
    for (const PictureAtlas::Upload& upload : atlas.GetPending())
    {
        // Inside the atlas and apart from every other.
        EXPECT_LE(upload.x + upload.width, atlas.GetSize());
        EXPECT_LE(upload.y + upload.height, atlas.GetSize());
        for (const PictureAtlas::Upload& other : atlas.GetPending())
        {
            if (&other != &upload)
            {
                // Two rectangles are apart if one ends before the other begins in at least one
                // direction. Touching edges are allowed, since each upload already includes its
                // padding.
                EXPECT_TRUE(upload.x + upload.width <= other.x || other.x + other.width <= upload.x ||
                            upload.y + upload.height <= other.y || other.y + other.height <= upload.y);
            }
        }
        pictureArea += static_cast<long>(upload.width) * upload.height;
        widest = std::max(widest, upload.width);
    }
    // A size up from the smallest that could hold them would be too much.
    const long atlasArea = static_cast<long>(atlas.GetSize()) * atlas.GetSize();
    std::printf("picture atlas %d x %d for %ld padded picture pixels\n", atlas.GetSize(), atlas.GetSize(), pictureArea);
    EXPECT_GE(atlasArea, pictureArea);
    // For 300000 padded pixels, a 1024 × 1024 atlas (1048576) passes this limit of 2400000 and a
    // 2048 × 2048 one (4194304) does not.
    EXPECT_LT(atlasArea, pictureArea * 8);
    const PictureAtlas::Region* button = atlas.Get("Pictures/ButtonLarge");
    ASSERT_NE(button, nullptr);
    // The padding repeats the edge: the pixel left of the picture equals its first pixel.
    bool found = false;
    // An upload's corner is that of the padded block, while a region's corner is that of the
    // picture itself, so the two differ by PADDING in each direction.
    for (const PictureAtlas::Upload& upload : atlas.GetPending())
        if (upload.x + PictureAtlas::PADDING == button->x && upload.y + PictureAtlas::PADDING == button->y)
        {
            found = true;
            // The index of the block's first pixel in the picture's top row, past the padding
            // rows. Pixel 0 of that row is padding and pixel PADDING is the picture's own first
            // one.
            const size_t row = static_cast<size_t>(PictureAtlas::PADDING) * static_cast<size_t>(upload.width);
            for (size_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(upload.pixels[(row + 0) * 4 + channel], upload.pixels[(row + PictureAtlas::PADDING) * 4 + channel]);
        }
    EXPECT_TRUE(found);
    atlas.MarkUploaded();
    EXPECT_TRUE(atlas.GetPending().empty());
    // Clearing a vector keeps its memory, so the capacity is checked as well as the size.
    EXPECT_EQ(atlas.GetPending().capacity(), 0u);
    // The region must stay at the same address across the upload, so a pointer obtained earlier
    // remains good.
    EXPECT_EQ(atlas.Get("Pictures/ButtonLarge"), button);
}

TEST(CanvasDrawListTest, GlyphQuadsLieInsideTheirTextAndAMissingPictureDrawsNothing)
{
    CanvasFixture fixture;
    Text* text = fixture.Add<Text>("Label", {100.0f, 200.0f}, {600.0f, 200.0f});
    text->text = "biggest city: <size=\"30\">850</size>\nrank";
    text->fontSize = 60.0f;
    Image* missing = fixture.Add<Image>("Missing", {0.0f, 0.0f}, {100.0f, 100.0f});
    // This image must add no vertices. Otherwise the bounds taken over the whole list below would
    // not be those of the text alone.
    missing->sprite = "Pictures/NoSuchPicture";
    const CanvasDrawList& list = fixture.Build();
    const DrawnGraphic* drawn = list.FindDrawn(text->GetSceneObject().GetId());
    ASSERT_NE(drawn, nullptr);
    ASSERT_FALSE(list.GetVertices().empty());
    const Rect glyphs = VertexBounds(list, 0, static_cast<uint32_t>(list.GetVertices().size()));
    const float slack = 3.0f; // the outline reaches a little past the font's ascender and descender
    EXPECT_GE(glyphs.min.x, drawn->rect.min.x - slack);
    EXPECT_GE(glyphs.min.y, drawn->rect.min.y - slack);
    EXPECT_LE(glyphs.min.x + glyphs.size.x, drawn->rect.min.x + drawn->rect.size.x + slack);
    EXPECT_LE(glyphs.min.y + glyphs.size.y, drawn->rect.min.y + drawn->rect.size.y + slack);
    EXPECT_EQ(list.FindDrawn(missing->GetSceneObject().GetId()), nullptr);
}

// A growing pop-up shows a new size every frame; the atlas keeps a short ladder of sizes, not one a frame,
// and the glyphs still cover the exact size.
TEST(CanvasDrawListTest, TextUnderAnAnimatedScaleReusesAFewRasterisedSizes)
{
    CanvasFixture fixture({1080.0f, 1920.0f});
    Text* text = fixture.Add<Text>("Score", {0.0f, 0.0f}, {300.0f, 90.0f});
    text->text = "120 x 3";
    text->fontSize = 54.0f;
    const int glyphCount = 6; // the spaces draw nothing
    fixture.Build();
    // The first build, at scale 1, has already rasterised some glyphs. Taking the count here
    // leaves only what the animation adds.
    const int before = fixture.list.GetGlyphAtlas().GetRasterisedCount();
    float previousHeight = 0.0f;
    for (int frame = 1; frame <= 200; ++frame)
    {
        // The scale grows from 0.0075 to 1.5, so the 54 unit font ends at 81 pixels.
        const float scale = 1.5f * static_cast<float>(frame) / 200.0f;
        text->GetSceneObject().localScale = glm::vec3(scale);
        const CanvasDrawList& list = fixture.Build();
        // Text below a scale of 0.2, here the first 26 frames, is too small for a useful height
        // comparison. It is still built, so the sizes it asks for count towards the total.
        if (list.GetVertices().empty() || scale < 0.2f)
            continue;
        const Rect glyphs = VertexBounds(list, 0, static_cast<uint32_t>(list.GetVertices().size()));
        // Rungs round the outline to whole pixels, so the height may step back by a little.
        EXPECT_GE(glyphs.size.y, previousHeight * 0.97f - 1.0f) << "the text shrank while its scale grew, at " << scale;
        previousHeight = glyphs.size.y;
    }
    const int rasterised = fixture.list.GetGlyphAtlas().GetRasterisedCount() - before;
    // Outlined and plain, for each of the ladder's rungs up to 81 pixels: well below one size a frame.
    EXPECT_LT(rasterised, 2 * glyphCount * 40);
    // The glyphs must at least reach 56.7 pixels, 70 percent of the final 81. Stopping at a small
    // size would otherwise pass the limit on rasterised glyphs.
    EXPECT_GT(previousHeight, 54.0f * 1.5f * 0.7f);
}

// Drawing and the pointer agree on where the canvas lies, also on screens of another shape than the
// reference canvas, where the canvas stands centred.
TEST(CanvasDrawListTest, APressAtADrawnCentreHitsItsWidgetOnEveryScreenShape)
{
    for (const glm::vec2 screen : {glm::vec2(1080, 1920), glm::vec2(1920, 1080), glm::vec2(720, 1600), glm::vec2(333, 777)})
    {
        CanvasFixture fixture(screen);
        Image* corner = fixture.Add<Image>("Corner", {-40.0f, 60.0f}, {220.0f, 140.0f});
        auto* rect = corner->GetSceneObject().GetComponent<RectTransform>();
        // With y running up, {1, 0} is the bottom-right corner. Anchors and pivot share it, so the
        // position {-40, 60} puts the widget's own corner 40 units left of and 60 above the
        // canvas's.
        rect->anchorMin = rect->anchorMax = rect->pivot = {1.0f, 0.0f};
        const CanvasDrawList& list = fixture.Build();
        const DrawnGraphic* drawn = list.FindDrawn(corner->GetSceneObject().GetId());
        ASSERT_NE(drawn, nullptr);
        struct Quiet final : PointerHandler
        {
            void OnPointerEnter() override {}
            void OnPointerExit() override {}
            void OnPointerDown() override {}
            void OnPointerUp() override {}
        } quiet;
        PointerDispatch dispatch;
        // The dispatch finds only registered widgets. The handler is never called by a hit test,
        // which is why its methods can be empty.
        dispatch.Register(corner->GetSceneObject(), *corner, quiet);
        const SceneObject* target = &corner->GetSceneObject();
        EXPECT_EQ(dispatch.HitTest(fixture.Scene(), drawn->rect.Center(), screen), target) << screen.x << "x" << screen.y;
        const glm::vec2 low = drawn->rect.min;
        const glm::vec2 high = drawn->rect.min + drawn->rect.size;
        // One point two pixels beyond the middle of each side, so a hit area shifted or scaled in
        // any direction shows up.
        for (const glm::vec2 outside : {glm::vec2(low.x - 2, drawn->rect.Center().y), glm::vec2(high.x + 2, drawn->rect.Center().y),
                                        glm::vec2(drawn->rect.Center().x, low.y - 2), glm::vec2(drawn->rect.Center().x, high.y + 2)})
            EXPECT_EQ(dispatch.HitTest(fixture.Scene(), outside, screen), nullptr) << screen.x << "x" << screen.y;
        // The corner stays 40 × 60 canvas units from the canvas's own bottom-right corner.
        const float scale = fixture.canvas->ScaleFor(screen);
        // The canvas runs from {0, 0} at the bottom left to {1080, 1920}. On a screen of another
        // shape its corner is not the screen's corner, so it is converted rather than assumed.
        const glm::vec2 canvasCorner = fixture.canvas->CanvasToScreen(glm::vec2(1080.0f, 0.0f), screen);
        EXPECT_NEAR(high.x, canvasCorner.x - 40.0f * scale, 1e-2f);
        // Screen y runs down, so 60 units up the canvas are subtracted. At 1080 × 1920 the
        // widget's lower right corner lands on (1040, 1860).
        EXPECT_NEAR(high.y, canvasCorner.y - 60.0f * scale, 1e-2f);
    }
}

} // namespace
} // namespace velmora::ui
