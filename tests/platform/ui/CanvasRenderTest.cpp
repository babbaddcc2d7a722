// Render tests: the canvas drawn by the GL pass into a hidden window (SDL's offscreen driver on Mesa),
// read back and checked pixel by pixel.
#include "app/Application.h"
#include "platform/Engine.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/Picture.h"
#include "platform/ui/CanvasPass.h"
#include "platform/ui/TextLayout.h"
#include "support/GameHarness.h"
#include "support/TempFolder.h"
#include "ui/SpriteAnimator.h"
#include "ui/UIButton.h"
#include "ui/UITutorial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace velmora::ui
{
namespace
{

// Half the 1080 × 1920 canvas in each direction, so a widget of 800 × 400 units covers 400 × 200
// pixels.
constexpr glm::ivec2 SCREEN{540, 960};

// One frame read back from the window: four bytes a pixel, rows without gaps, and row 0 at the top
// as in screen coordinates.
struct Pixels
{
    glm::ivec2 size{0};
    std::vector<uint8_t> rgba;
    // Pixel (10, 2) of a 540 wide frame starts at byte (2 × 540 + 10) × 4 = 4360. There is no
    // range check, so both coordinates must lie inside size.
    glm::ivec4 At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(size.x) + static_cast<size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    // Pixels that match inside and outside a screen rectangle.
    std::pair<int, int> Count(const std::function<bool(glm::ivec4)>& match, const Rect& rect) const
    {
        // A pixel is judged by its centre, hence the added 0.5 below. Each match then adds to
        // exactly one of the two counts.
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (match(At(x, y)))
                    (rect.Contains({x + 0.5f, y + 0.5f}) ? inside : outside)++;
        return {inside, outside};
    }
};

// The wide gap between the limits leaves blended edge pixels out: red at half strength over black
// is about 128 and matches neither colour. Counts are therefore slightly below the true area.
bool Red(glm::ivec4 p) { return p.r > 200 && p.g < 70 && p.b < 70; }
bool Green(glm::ivec4 p) { return p.g > 200 && p.r < 70 && p.b < 70; }

// A hidden window with the UI pass over a black screen-filling image, and a canvas to put widgets on.
struct RenderFixture
{
    // When no window can be made, this returns early with the reason in unavailable, no engine and
    // null pointers. A test must use REQUIRE_WINDOW before it touches anything else here.
    RenderFixture()
    {
        // The variable has to be set before SDL starts its video driver. The final 1 replaces a
        // value that is already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        CanvasPass::Install();
        try
        {
            auto offscreen = std::make_unique<OffscreenBackend>(VELMORA_ASSET_DIR, SCREEN, 1.0f / 60.0f);
            // The pointer is taken before the backend moves into the engine. Moving a unique_ptr
            // does not move the object it holds, so the window stays where it is and lives as long
            // as the engine.
            window = &offscreen->GetWindow();
            engine.emplace(VELMORA_ASSET_DIR, std::move(offscreen));
        }
        catch (const WindowUnavailable& failure)
        {
            unavailable = failure.what();
            return;
        }
        SceneObject& root = engine->GetScene().CreateObject("Canvas");
        canvas = root.AddComponent<Canvas>();
        // The parent is named here because panel is still null at this point. The backdrop also
        // has to stay outside the panel, so that the panel's alpha group fades widgets against a
        // black that does not fade with them.
        Image* back = Add<Image>("Back", &root, {0, 0}, {0, 0});
        auto* rect = back->GetSceneObject().GetComponent<RectTransform>();
        rect->anchorMin = {0, 0};
        rect->anchorMax = {1, 1};
        back->color = {0, 0, 0, 1};
        // Created after the backdrop, so that its widgets are drawn over the black.
        panel = &engine->GetScene().CreateObject("Panel", &root);
        auto* panelRect = panel->AddComponent<RectTransform>();
        panelRect->anchorMin = {0, 0};
        panelRect->anchorMax = {1, 1};
        panelRect->sizeDelta = {0, 0};
        group = panel->AddComponent<CanvasGroup>();
    }

    template <typename T> T* Add(const std::string& name, SceneObject* parent, glm::vec2 position, glm::vec2 size)
    {
        SceneObject& object = engine->GetScene().CreateObject(name, parent ? parent : panel);
        auto* rect = object.AddComponent<RectTransform>();
        rect->anchoredPosition = position;
        rect->sizeDelta = size;
        return object.AddComponent<T>();
    }

    // Where the layout says the widget is, in screen pixels. The tests compare drawn pixels with
    // this, so it takes nothing from the draw list.
    Rect ScreenRect(const Component& widget) const
    {
        return canvas->CanvasToScreen(widget.GetSceneObject().GetComponent<RectTransform>()->GetCanvasRect(glm::vec2(SCREEN)), glm::vec2(SCREEN));
    }

    // Runs one frame, finishes the decoding it asked for and then reads a frame. A test must set
    // its widgets up first, and needs one call for each state it wants to see.
    Pixels Read()
    {
        // Pictures asked for in the first frame are decoded before the one that is read.
        engine->Frame();
        PictureRequest::FinishAll();
        return {window->GetDrawableSize(), window->ReadFrame(engine->GetScene())};
    }

    std::string unavailable;
    // Optional because making the backend can fail. It owns the scene and the window that the
    // pointers below refer to.
    std::optional<Engine> engine;
    GlWindow* window = nullptr;
    Canvas* canvas = nullptr;
    SceneObject* panel = nullptr;
    CanvasGroup* group = nullptr;
};

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself and not in a helper. Inside a loop it ends the whole test, not just that round.
#define REQUIRE_WINDOW(fixture)                                                                                        \
    if (!(fixture).unavailable.empty())                                                                                \
    GTEST_SKIP() << "no GL window here: " << (fixture).unavailable

TEST(CanvasRenderTest, TextIsDrawnInsideItsRectangleAndNowhereElse)
{
    RenderFixture fixture;
    REQUIRE_WINDOW(fixture);
    // Placed off centre on purpose: the rectangle covers x 45 to 395 and y 280 to 380 on the
    // screen, so text mirrored or flipped about the middle would land outside it.
    Text* text = fixture.Add<Text>("Label", nullptr, {-100, 300}, {700, 200});
    text->text = "velmora\n<size=\"30\">850</size>";
    text->fontSize = 90;
    text->color = {1, 0, 0, 1};
    text->outlineWidth = 0;
    const Pixels pixels = fixture.Read();
    ASSERT_EQ(pixels.size, SCREEN);
    const auto [inside, outside] = pixels.Count(Red, fixture.ScreenRect(*text));
    // A blank frame would also have nothing outside, so enough red must be found inside, here more
    // than 1500 of the 35000 pixels.
    EXPECT_GT(inside, 1500);
    EXPECT_EQ(outside, 0);
}

TEST(CanvasRenderTest, TheOutlineIsDarkAroundLightText)
{
    RenderFixture fixture;
    REQUIRE_WINDOW(fixture);
    // Added before the text, so the text is drawn over it.
    Image* light = fixture.Add<Image>("Light", nullptr, {0, 0}, {900, 300});
    light->color = {0, 1, 0, 1};
    Text* text = fixture.Add<Text>("Label", nullptr, {0, 0}, {900, 300});
    // A single upright stem, so that the middle row crosses the outline, the fill and the outline
    // again exactly once.
    text->text = "I";
    text->fontSize = 200;
    text->color = {1, 0, 0, 1};
    text->outlineColor = {0, 0, 1, 1};
    text->outlineWidth = 6;
    const Pixels pixels = fixture.Read();
    // Along the middle row: green, then the blue outline, then the red stem, then blue again.
    const int y = SCREEN.y / 2;
    std::string runs;
    for (int x = 0; x < SCREEN.x; ++x)
    {
        const glm::ivec4 p = pixels.At(x, y);
        const char kind = Red(p) ? 'r' : Green(p) ? 'g' : (p.b > 200 && p.r < 70 && p.g < 70) ? 'b' : '?';
        // Repeats of a colour collapse into one letter, and blended or black pixels are left out.
        // The pixels g g ? b b r b g thus become "gbrbg".
        if (kind != '?' && (runs.empty() || runs.back() != kind))
            runs += kind;
    }
    EXPECT_NE(runs.find("gbrbg"), std::string::npos) << runs;
}

TEST(CanvasRenderTest, TheSizeMarkupDrawsItsSpanTaller)
{
    RenderFixture fixture;
    REQUIRE_WINDOW(fixture);
    Text* text = fixture.Add<Text>("Label", nullptr, {0, 0}, {1000, 400});
    // The second pair is set at 120 against the text's own 40, which is where the expected ratio
    // of 3 comes from.
    text->text = "HH<size=\"120\">HH</size>";
    text->fontSize = 40;
    // The layout call below is given the same text, font size, alignment and box. If one of them
    // changes here it must change there too, or the split falls in the wrong place.
    text->alignment = 0;
    text->color = {1, 0, 0, 1};
    text->outlineWidth = 0;
    const Pixels pixels = fixture.Read();
    const Rect rect = fixture.ScreenRect(*text);
    // Where the small span ends on the screen, from the layout in canvas units.
    const LaidText laid = LayoutText(Font::Default(), text->text, 40, 0, {1000, 400});
    // The layout measures from the left edge of the text's rectangle in canvas units. Scaling that
    // to pixels and adding the rectangle's left edge gives the x where the first span ends.
    const float split = rect.min.x + (laid.spanBoxes[0].min.x + laid.spanBoxes[0].size.x) * fixture.canvas->ScaleFor(glm::vec2(SCREEN));
    // Height in rows of the red pixels on one side of the split. If there are none, top and bottom
    // keep their starting values and the result is -960, not zero.
    const auto height = [&](bool right) {
        int top = SCREEN.y, bottom = -1;
        for (int y = 0; y < SCREEN.y; ++y)
            for (int x = 0; x < SCREEN.x; ++x)
                if (Red(pixels.At(x, y)) && ((x + 0.5f > split) == right))
                {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    const int small = height(false);
    const int large = height(true);
    // Stops the test before the division when the small letters are missing or only a few rows
    // high.
    ASSERT_GT(small, 5);
    EXPECT_NEAR(static_cast<float>(large) / static_cast<float>(small), 3.0f, 0.25f) << small << " " << large;
}

TEST(CanvasRenderTest, APartlyFilledImageCoversItsShare)
{
    struct Case
    {
        int origin;
        float fill;
    };
    // Each side is tried once, with a different share, so a fill that ignored either value would
    // fail in at least one case.
    for (const Case c : {Case{0, 0.3f}, Case{1, 0.75f}, Case{3, 0.5f}, Case{2, 0.2f}})
    {
            // A new window for each case, so nothing of an earlier bar is left in the frame.
            RenderFixture fixture;
        REQUIRE_WINDOW(fixture);
        Image* bar = fixture.Add<Image>("Bar", nullptr, {0, 0}, {800, 400});
        bar->color = {0, 1, 0, 1};
        bar->filled = true;
        bar->fillOrigin = c.origin;
        bar->fillAmount = c.fill;
        const Pixels pixels = fixture.Read();
        const Rect rect = fixture.ScreenRect(*bar);
        const auto [inside, outside] = pixels.Count(Green, rect);
        EXPECT_EQ(outside, 0);
        // At 0.3 the 400 × 200 pixel bar should show about 24000 of its 80000 pixels in green. The
        // tolerance of 0.01 is four columns or two rows.
        EXPECT_NEAR(static_cast<float>(inside) / (rect.size.x * rect.size.y), c.fill, 0.01f) << c.origin;
        // The covered part starts at the origin's side.
        const glm::ivec2 originPixel = c.origin == 0   ? glm::ivec2(rect.min.x + 2, rect.Center().y)
                                       : c.origin == 1 ? glm::ivec2(rect.min.x + rect.size.x - 2, rect.Center().y)
                                       : c.origin == 2 ? glm::ivec2(rect.Center().x, rect.min.y + rect.size.y - 2)
                                                       : glm::ivec2(rect.Center().x, rect.min.y + 2);
        // The share alone would be right for a bar filled from the wrong side. The point lies two
        // pixels inside the origin's edge, clear of rounding at the border.
        EXPECT_TRUE(Green(pixels.At(originPixel.x, originPixel.y))) << c.origin;
    }
}

TEST(CanvasRenderTest, AnAlphaGroupFadesItsPanelAndAtZeroHidesIt)
{
    for (const float alpha : {1.0f, 0.5f, 0.0f})
    {
            RenderFixture fixture;
        REQUIRE_WINDOW(fixture);
        fixture.group->alpha = alpha;
        Image* image = fixture.Add<Image>("Green", nullptr, {0, 0}, {400, 400});
        image->color = {0, 1, 0, 1};
        const Pixels pixels = fixture.Read();
        const glm::ivec4 centre = pixels.At(SCREEN.x / 2, SCREEN.y / 2);
        // Over black, the green left is simply 255 times the alpha: about 127.5 at one half, and
        // nothing at zero.
        EXPECT_NEAR(centre.g, 255.0f * alpha, 3.0f) << alpha;
        EXPECT_LE(centre.r, 2);
    }
}

// The real game drawn into a hidden window of SCREEN pixels.
struct OffscreenGame
{
    // As in RenderFixture, a missing window leaves only the reason in unavailable. The methods
    // below use runner without checking it, so REQUIRE_WINDOW comes first.
    OffscreenGame()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        AppOptions options;
        options.display = Display::Offscreen;
        options.windowSize = SCREEN;
        options.dataDir = folder.Path();
        options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
        // A fixed seed, so that the game does not start differently from run to run.
        options.seed = 5;
        try
        {
            runner.emplace(options, test::GameHarness::Pictures::WaitEachFrame);
        }
        catch (const WindowUnavailable& failure)
        {
            unavailable = failure.what();
        }
    }
    // The method has the same name as the type, which is why the type is written with its
    // namespace here and in the tests.
    velmora::Engine& Engine() { return runner->GetEngine(); }
    bool RunUntil(const std::function<bool()>& condition) { return runner->RunUntil(condition); }
    bool RunUntilMode(GameAction mode) { return runner->RunUntilMode(mode); }
    void Raise(const std::string& name) { runner->Raise(name); }
    // SCREEN can serve as the size because the window was asked for at that size above.
    Pixels Read() { return {SCREEN, runner->App().GetOffscreenWindow()->ReadFrame(Engine().GetScene())}; }
    Rect ScreenRect(const SceneObject& object)
    {
        // Looks the game's own canvas up on each call, so an object named "UI" that carries a
        // Canvas must exist by then.
        return Engine().GetScene().Find("UI")->GetComponent<Canvas>()->CanvasToScreen(
            object.GetComponent<RectTransform>()->GetCanvasRect(glm::vec2(SCREEN)), glm::vec2(SCREEN));
    }

    // Declared before the runner: the folder exists when the game is given its path, and is
    // destroyed only after the game is gone.
    test::TempFolder folder;
    std::optional<test::GameHarness> runner;
    std::string unavailable;
};

TEST(CanvasRenderTest, ThePressedTintShowsWhilePressedAndTheInGameDisplayTakesFewDrawCalls)
{
    OffscreenGame game;
    REQUIRE_WINDOW(game);
    velmora::Engine& engine = game.Engine();
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));

    // The pressed tint: the face of the new-game button turns yellow while the pointer holds it.
    ASSERT_NE(engine.GetScene().Find("NewGame"), nullptr);
    auto* newGame = engine.GetScene().Find("NewGame")->GetComponent<UIButton>();
    const Rect drawn = game.ScreenRect(newGame->GetSceneObject());
    const glm::ivec2 face(drawn.min.x + drawn.size.x * 0.15f, drawn.Center().y);
    // Each call reads a new frame, so the same line can serve before and during the press.
    const auto faceColour = [&] { return game.Read().At(face.x, face.y); };
    const glm::ivec4 before = faceColour();
    EXPECT_GT(before.b, 200) << "the face is light before the press";
    // The press is only handed to the backend here. The game acts on it in the next Frame, so the
    // colour must not be read before that.
    game.runner->App().GetBackend().PressPointer(PointerDispatch::ScreenCenterOf(newGame->GetSceneObject(), glm::vec2(SCREEN)));
    engine.Frame();
    const glm::ivec4 pressed = faceColour();
    // Yellow has little blue but keeps its red. Checking both tells the tint from a button that
    // merely turned darker.
    EXPECT_LT(pressed.b, before.b - 60) << "no yellow tint while pressed";
    EXPECT_GT(pressed.r, 200);

    // Into a game without the tutorial; the in-game display's frame is a handful of draw calls.
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    // Declines the tutorial, so that the run goes on to the game itself.
    game.Raise("OnTutorialHintNo");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
    for (int frame = 0; frame < 60; ++frame)
        engine.Frame();
    // The counts belong to the last frame drawn. Without this lower limit, a display that draws
    // nothing would satisfy the limit on draw calls.
    EXPECT_GT(CanvasPass::LastStats().vertices, 0);
    EXPECT_GE(CanvasPass::LastStats().drawCalls, 1);
    EXPECT_LE(CanvasPass::LastStats().drawCalls, 10);
}

// The tutorial's pages turn, and each page's animation plays the committed frames once they are loaded.
TEST(CanvasRenderTest, TheTutorialPagesTurnAndAnimateWithTheCommittedFrames)
{
    OffscreenGame game;
    REQUIRE_WINDOW(game);
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Raise("OnNewGame");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    game.Raise("OnTutorialHintYes");
    // The tutorial's object does not exist right after the answer; frames have to run until the
    // scene contains it.
    ASSERT_TRUE(game.RunUntil([&] { return game.Engine().GetScene().Find("UITutorial") != nullptr; }));
    auto* tutorial = game.Engine().GetScene().Find("UITutorial")->GetComponent<UITutorial>();
    ASSERT_NE(tutorial, nullptr);
    ASSERT_EQ(tutorial->pages.size(), 3u);
    // The frames arrive from the background decoder within a few frames, and then play.
    ASSERT_TRUE(game.RunUntil([&] {
        return std::all_of(tutorial->spriteAnimators.begin(), tutorial->spriteAnimators.end(),
                           [](const SpriteAnimator* animator) { return animator->IsCompleteLoading(); });
    }));
    // The colours below are compared with the source frames, so the fade-in has to be over first.
    // A half transparent page would fail the comparison.
    ASSERT_TRUE(game.RunUntil([&] { return tutorial->GetSceneObject().GetComponent<CanvasGroup>()->alpha >= 1.0f; }));

    for (size_t page = 0; page < tutorial->pages.size(); ++page)
    {
        SCOPED_TRACE("page " + std::to_string(page));
        // Pages and animators go together by index, so the list must hold an animator for each
        // page.
        SpriteAnimator* animator = tutorial->spriteAnimators[page];
        EXPECT_TRUE(animator->GetSceneObject().IsActiveInHierarchy());
        // The animator's image shows one of its committed frames, drawn where the image is.
        const auto sameAsFrame = [&](const Pixels& pixels) {
            const auto& picture = animator->image->picture;
            if (!picture)
                return false;
            const Rect rect = game.ScreenRect(animator->image->GetSceneObject());
            int compared = 0, matching = 0;
            // Samples one pixel in every 16 by 16 block, from its middle, instead of comparing the
            // whole picture.
            for (int py = 8; py < picture->height; py += 16)
                for (int px = 8; px < picture->width; px += 16)
                {
                    const uint8_t* source = &picture->pixels[(static_cast<size_t>(py) * picture->width + px) * 4];
                    // Where the frame is not fully opaque, the screen shows a mix with what lies
                    // behind it, so there is no source colour to compare with.
                    if (source[3] < 255)
                        continue;
                    // Maps the centre of a picture pixel to the screen. In a picture 160 wide
                    // drawn 80 pixels wide, px 8 lands 8.5 × 80 / 160 = 4.25 pixels from the left
                    // edge.
                    const glm::ivec4 drawn = pixels.At(static_cast<int>(rect.min.x + (px + 0.5f) * rect.size.x / picture->width),
                                                       static_cast<int>(rect.min.y + (py + 0.5f) * rect.size.y / picture->height));
                    ++compared;
                    // A match counts as one. Each channel may be off by up to 39 levels, because
                    // scaling blends neighbouring pixels.
                    matching += std::abs(drawn.r - source[0]) < 40 && std::abs(drawn.g - source[1]) < 40 && std::abs(drawn.b - source[2]) < 40;
                }
            // More than 20 samples are needed, so a nearly transparent frame cannot pass on a few
            // lucky ones. Nine in ten must match: 27 of 30 is enough, 26 is not.
            return compared > 20 && matching * 10 >= compared * 9;
        };
        // A page that has just opened shows its template's picture until its animator's next change.
        for (int frame = 0; frame < 4; ++frame)
            game.Engine().Frame();
        const Pixels first = game.Read();
        EXPECT_TRUE(sameAsFrame(first));
        // Kept only to compare addresses later; the pixels are never read through it.
        const Picture* firstPicture = animator->image->picture.get();
        const int frameBefore = animator->GetFrameNumber();
        for (int frame = 0; frame < 20; ++frame)
            game.Engine().Frame();
        // The frame number shows that the animator advances, and the picture check further down
        // that its image follows.
        EXPECT_GT(animator->GetFrameNumber(), frameBefore) << "the animation does not move";
        const Pixels later = game.Read();
        EXPECT_TRUE(sameAsFrame(later));
        // Another of its frames is on the screen now (the filmed frames hold still at times, so the
        // pixels may match).
        EXPECT_NE(animator->image->picture.get(), firstPicture);
        // The open page's dot is bright, the others dim.
        for (size_t dot = 0; dot < tutorial->pageIndicator.size(); ++dot)
        {
            // The dots are measured in the later frame, which is already read, so they belong to
            // the same moment as the animation.
            const Rect rect = game.ScreenRect(tutorial->pageIndicator[dot]->GetSceneObject());
            const glm::ivec4 centre = later.At(static_cast<int>(rect.Center().x), static_cast<int>(rect.Center().y));
            if (dot == page)
                EXPECT_GT(centre.r, 230) << "dot " << dot;
            else
                EXPECT_LT(centre.r, 150) << "dot " << dot;
        }
        // Turns to the next page. The four frames at the start of the next round give it time to
        // open before anything is read.
        game.Raise("OnTutorialNext");
    }
}

} // namespace
} // namespace velmora::ui
