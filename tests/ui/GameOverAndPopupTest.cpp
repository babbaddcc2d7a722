/*
 * Checks the game over screen and the score pop-ups by running the game frame by frame and
 * sampling what they show. The game over tests write the population straight into the shared
 * state, start the screen's process and watch its text and scale until the process ends. The
 * pop-up tests raise events or tap a tile, then find the new pop-ups among the children of the UI
 * object. Pop-ups that may vanish during a test are held through ObjectRef, which turns false once
 * its target is gone.
 */
#include "board/Grid.h"
#include "board/Tile.h"
#include "rules/BoardRules.h"
#include "rules/SavedGame.h"
#include "services/GameState.h"
#include "support/GameHarness.h"
#include "support/LogCapture.h"
#include "ui/AdditionalScore.h"
#include "ui/UI.h"
#include "ui/UIGameOver.h"

#include <algorithm>
#include <any>
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// Nothing is checked on the way, so the scene must already hold the "UI" object; the tests call
// this after the main menu is reached.
UI& TheUI(test::GameHarness& game)
{
    return *game.GetEngine().GetScene().Find("UI")->GetComponent<UI>();
}

TEST(GameOverScreenTest, CountsUpToThePopulationThenPulsesOnce)
{
    struct Case
    {
        int population;
        // The first value shown once the count starts, 250 for a population of 6000. It is not
        // checked when the population is 0, as there is nothing to count.
        int firstStep;
    };
    for (const Case c : {Case{6000, 250}, Case{0, 0}})
    {
        test::GameHarness game;
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        game.Shared().populationScore = c.population;
        UI& ui = TheUI(game);
        ProcessHandle show = ui.StartProcess(ui.Show<UIGameOver>(0.0f));
        auto* screen = game.GetEngine().GetScene().Find("UIGameOver")->GetComponent<UIGameOver>();
        EXPECT_EQ(screen->population->text, "0");
        game.Run(0.5);
        // The fade has ended: the count starts.
        std::vector<int> shown;
        float largestScale = 1.0f;
        while (show.IsRunning())
        {
            game.Frame();
            // Only changes are recorded, so neighbouring values differ and the last difference is
            // the size of the final step.
            if (shown.empty() || shown.back() != screen->displayValue)
                shown.push_back(screen->displayValue);
            largestScale = std::max(largestScale, screen->population->GetSceneObject().localScale.x);
        }
        EXPECT_EQ(screen->displayValue, c.population);
        EXPECT_EQ(screen->population->text, std::to_string(c.population));
        if (c.population > 0)
        {
            // Guards the indexing below, which reads the first value and the last two.
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown[0], c.firstStep);
            EXPECT_EQ(shown.back() - shown[shown.size() - 2], 1); // the last steps are 1
        }
        // The scale is sampled once a frame, so the true peak may fall between two samples; hence
        // the tolerance. The pulse is expected for a population of 0 as well.
        EXPECT_NEAR(largestScale, UIGameOver::MAX_SCALE_SCORE, 0.05f);
        const float finalScale = screen->population->GetSceneObject().localScale.x;
        EXPECT_GT(finalScale, 1.0f); // no final step to exactly 1
        EXPECT_LT(finalScale, 1.1f);
    }
}

// Beside the final population the screen shows the best known, and marks a new best; a long number
// stays on the card at the top of its pulse, measured with the font the game draws.
TEST(GameOverScreenTest, ShowsTheBestOrMarksANewOneAndKeepsLongNumbersOnTheCard)
{
    struct Case
    {
        int population;
        int storedBest; // negative: none stored yet
        const char* bestLine;
    };
    // 900 stays under the stored 5000 and shows the old best, while 6000 beats it. With nothing
    // stored, 6000 is a new best but 0 is not: it reads "best 0".
    for (const Case c : {Case{900, 5000, "best 5000"}, Case{6000, 5000, "new best!"}, Case{6000, -1, "new best!"},
                         Case{1234567, 999, "new best!"}, Case{0, -1, "best 0"}})
    {
        SCOPED_TRACE(c.population);
        test::GameHarness game;
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        // Stored before the screen is shown, so that the comparison can see it. A negative value
        // skips the call and leaves no best at all.
        if (c.storedBest >= 0)
            GameState::SaveHighscore("", c.storedBest, -1);
        game.Shared().populationScore = c.population;
        UI& ui = TheUI(game);
        ProcessHandle show = ui.StartProcess(ui.Show<UIGameOver>(0.0f));
        SceneObject& panel = *game.GetEngine().GetScene().Find("UIGameOver");
        auto* screen = panel.GetComponent<UIGameOver>();
        ASSERT_NE(screen->best, nullptr);
        float widest = 0.0f;
        while (show.IsRunning())
        {
            game.Frame();
            // The box is 2000 wide so that the number keeps its natural width on one line. The
            // layout knows nothing of the pulse, so the width is multiplied by the current scale.
            const ui::LaidText laid = ui::LayoutText(ui::Font::Default(), screen->population->text,
                                                     screen->population->fontSize, 1, {2000.0f, 400.0f});
            widest = std::max(widest, laid.bounds.size.x * screen->population->GetSceneObject().localScale.x);
        }
        EXPECT_EQ(screen->best->text, c.bestLine);
        const float card = panel.FindByPath("Backdrop")->GetComponent<ui::RectTransform>()->sizeDelta.x;
        // Even at its widest the number must leave more than 40 units of the card free in total.
        EXPECT_LT(widest, card - 40.0f) << screen->population->text << " at " << screen->population->fontSize;
    }
}

TEST(ScorePopupTest, ShowsTheScoreWithItsIterationAndIsGoneAfterFourSeconds)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // Without this a new game would stop at the tutorial hint first.
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    Grid* grid = game.GetGrid();
    ASSERT_NE(grid, nullptr);
    SceneObject& uiObject = TheUI(game).GetSceneObject();
    auto* manager = game.GetEngine().GetScene().Find("GameEventManager")->GetComponent<GameEventManager>();

    struct Case
    {
        int score;
        int iterations;
        const char* text;
    };
    const Case cases[] = {{40, 1, "40"}, {40, 2, "40 x 2"}, {120, 3, "120 x 3"}, {0, 0, "0"}};
    for (const Case& c : cases)
    {
        // A new pop-up is appended as the last child, so the old count is also its index.
        const size_t before = uiObject.GetChildCount();
        // The handler expects tile, score and iterations in this order. std::any matches exact
        // types only, so the tile goes in as an ObjectRef and the numbers as int32_t.
        manager->eventArgs = {std::any(ObjectRef<Tile>(grid->tiles[12])), std::any(int32_t{c.score}),
                              std::any(int32_t{c.iterations})};
        game.Raise("OnShowAdditionalScore");
        ASSERT_EQ(uiObject.GetChildCount(), before + 1);
        auto* popup = uiObject.GetChild(before)->GetComponent<AdditionalScore>();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->value->text, c.text);
        // No frame has run since the event: the pop-up already exists with its text but starts at
        // scale zero and has yet to grow.
        EXPECT_EQ(popup->transformRect->GetSceneObject().localScale, glm::vec3(0.0f));
    }

    // Exact scales at the ends of growth and settling, at a coarse frame rate too.
    game.App().GetBackend().SetFrameTime(0.3f);
    auto* popup = uiObject.GetChild(uiObject.GetChildCount() - 1)->GetComponent<AdditionalScore>();
    // Tells later whether the pop-up is gone, when the plain pointer can no longer be used.
    ObjectRef<AdditionalScore> ref(popup);
    std::vector<float> scales;
    // Six frames of 0.3 make 1.8 seconds, enough for growth and settling to end.
    for (int frame = 0; frame < 6; ++frame)
    {
        game.Frame();
        scales.push_back(popup->transformRect->GetSceneObject().localScale.x);
    }
    // Exact equality is meant: even with steps this coarse, a frame must land on the maximum and
    // not pass it.
    EXPECT_EQ(*std::max_element(scales.begin(), scales.end()), AdditionalScore::MAX_SCALE);
    EXPECT_EQ(scales.back(), 1.0f);
    EXPECT_TRUE(ref);
    // 1.8 and 2.4 seconds add up to 4.2, just past the pop-up's four.
    game.Run(2.4);
    EXPECT_FALSE(ref);

    // Arguments the handler cannot use are an error and show nothing: the wrong kinds, too few (the
    // main menu's empty arguments), or a tile that is gone.
    test::LogCapture log;
    const size_t before = uiObject.GetChildCount();
    const ObjectRef<Tile> tile(grid->tiles[12]);
    // The fourth row passes a living tile as a plain pointer, which is a different type to
    // std::any than ObjectRef. The last row's empty reference stands for a tile that is gone.
    const std::vector<std::vector<std::any>> unusable = {
        {std::any(int32_t{1}), std::any(int32_t{2}), std::any(int32_t{3})},
        {},
        {std::any(tile), std::any(int32_t{2})},
        {std::any(grid->tiles[12]), std::any(int32_t{2}), std::any(int32_t{3})},
        {std::any(ObjectRef<Tile>()), std::any(int32_t{2}), std::any(int32_t{3})},
    };
    for (const std::vector<std::any>& args : unusable)
    {
        manager->eventArgs = args;
        game.Raise("OnShowAdditionalScore");
    }
    // Gives anything created late a frame to appear before the children are counted.
    game.Frame();
    EXPECT_EQ(uiObject.GetChildCount(), before);
    size_t errors = 0;
    // Only errors with the handler's own prefix count, and there must be exactly one for each
    // unusable set.
    for (const auto& [severity, text] : log.Entries())
        errors += severity == log::Severity::Error && text.starts_with("OnShowAdditionalScore:") ? 1 : 0;
    EXPECT_EQ(errors, unusable.size()) << log.All();
}

// The pop-ups of the real game's four-pass chain, as the player sees them frame by frame: each new one
// stands above the ones before it, none overlaps another while both can be read, all stay below the
// population display, and the last is the chain's total.
TEST(ScorePopupTest, AChainsPopupsStackInTheirOrderAndEndWithTheTotal)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // Tent on (2, 2): two tents left, two cottages right, two houses below, two townhouses above.
    SavedGame saved;
    saved.tiles.fill(rules::EMPTY);
    const auto put = [&saved](int x, int y, int type) { saved.tiles[static_cast<size_t>(rules::TileIndex(x, y))] = type; };
    // The merging tile meets a pair of the next type in each pass: three tents make a cottage,
    // which joins two cottages, and so on up to the townhouses. (2, 2) itself stays empty for the
    // tap.
    put(1, 2, 0), put(0, 2, 0), put(3, 2, 1), put(4, 2, 1), put(2, 1, 2), put(2, 0, 2), put(2, 3, 3), put(2, 4, 3);
    // Only tents are queued, so the tap places type 0, which starts the chain.
    saved.queue = {0, 0, 0};
    GameState::SaveGame(saved);
    GameState::SetHasSeenTutorialHint();
    game.Raise("OnContinueGame");
    // The mode alone may change while the board is still moving, so the view must be idle too.
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle() && game.Mode() == GameAction::HighscoreGame; }));
    game.Run(5.0); // the start's own pop-ups are gone
    SceneObject& uiObject = TheUI(game).GetSceneObject();
    const int before = game.Shared().populationScore;

    game.TapTile(2, 2);
    // A pop-up that ends during the loop reads as null here, while its index still records its
    // place in the order.
    std::vector<ObjectRef<AdditionalScore>> seen; // in the order they appeared
    std::vector<std::string> texts;
    bool overlapped = false, outOfOrder = false, tooHigh = false;
    for (int frame = 0; frame < 6 * 60; ++frame)
    {
        for (const auto& child : uiObject.GetChildren())
            if (auto* popup = child->GetComponent<AdditionalScore>())
                if (std::none_of(seen.begin(), seen.end(), [popup](const auto& ref) { return ref.Get() == popup; }))
                {
                    // Added on first sight only, so the text is the one the pop-up started with.
                    seen.emplace_back(popup);
                    texts.push_back(popup->value->text);
                }
        for (size_t i = 0; i < seen.size(); ++i)
        {
            AdditionalScore* lower = seen[i].Get();
            // Below a quarter of its opacity a number no longer counts as readable, and a later
            // one may cover it.
            if (!lower || lower->value->color.a < 0.25f)
                continue;
            // A number's glyphs stand about three quarters of its size high.
            const auto height = [](AdditionalScore* p) {
                return 0.75f * p->value->fontSize * p->transformRect->GetSceneObject().localScale.y;
            };
            // Canvas y grows upwards, so this is the number's top edge, which must stay at or
            // below 1920 - 330 = 1590.
            if (lower->CanvasPosition().y + 0.5f * height(lower) > 1920.0f - 330.0f)
                tooHigh = true;
            for (size_t j = i + 1; j < seen.size(); ++j)
            {
                AdditionalScore* upper = seen[j].Get();
                // A pop-up that has not begun to grow shows nothing yet, so it cannot overlap.
                if (!upper || upper->transformRect->GetSceneObject().localScale.y <= 0.0f)
                    continue;
                const float gap = upper->CanvasPosition().y - lower->CanvasPosition().y;
                outOfOrder |= gap <= 0.0f;
                // Positions are centres, so two numbers are clear of each other once the gap
                // reaches half the sum of their heights: 60 and 90 high need at least 75.
                overlapped |= gap < 0.5f * (height(lower) + height(upper));
            }
        }
        game.Frame();
    }
    const int gained = game.Shared().populationScore - before;
    // Each text pairs a pass's score with its multiplier, which is left out when it is 1. "4" is a
    // single pop-up of its own, and the sum 1 + 4 + 30 + 150 + 600 makes the last one "total 785".
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "4", "15 x 2", "50 x 3", "150 x 4",
                                               "total " + std::to_string(gained)}));
    EXPECT_EQ(gained, 1 + 4 + 15 * 2 + 50 * 3 + 150 * 4);
    EXPECT_FALSE(outOfOrder);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(tooHigh);
}

} // namespace
} // namespace velmora
