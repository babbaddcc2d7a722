#include "board/Grid.h"
#include "board/Tile.h"
#include "services/GameState.h"
#include "support/GameHarness.h"
#include "support/LogCapture.h"
#include "ui/AdditionalScore.h"
#include "ui/UI.h"
#include "ui/UIGameOver.h"

#include <any>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

UI& TheUI(test::GameHarness& game)
{
    return *game.GetEngine().GetScene().Find("UI")->GetComponent<UI>();
}

TEST(GameOverScreenTest, CountsUpToThePopulationThenPulsesOnce)
{
    struct Case
    {
        int population;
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
            if (shown.empty() || shown.back() != screen->displayValue)
                shown.push_back(screen->displayValue);
            largestScale = std::max(largestScale, screen->population->GetSceneObject().localScale.x);
        }
        EXPECT_EQ(screen->displayValue, c.population);
        EXPECT_EQ(screen->population->text, std::to_string(c.population));
        if (c.population > 0)
        {
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown[0], c.firstStep);
            EXPECT_EQ(shown.back() - shown[shown.size() - 2], 1); // the last steps are 1
        }
        EXPECT_NEAR(largestScale, UIGameOver::MAX_SCALE_SCORE, 0.05f);
        const float finalScale = screen->population->GetSceneObject().localScale.x;
        EXPECT_GT(finalScale, 1.0f); // no final step to exactly 1
        EXPECT_LT(finalScale, 1.1f);
    }
}

TEST(ScorePopupTest, ShowsTheScoreWithItsIterationAndIsGoneAfterFourSeconds)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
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
        const size_t before = uiObject.GetChildCount();
        manager->eventArgs = {std::any(ObjectRef<Tile>(grid->tiles[12])), std::any(int32_t{c.score}),
                              std::any(int32_t{c.iterations})};
        game.Raise("OnShowAdditionalScore");
        ASSERT_EQ(uiObject.GetChildCount(), before + 1);
        auto* popup = uiObject.GetChild(before)->GetComponent<AdditionalScore>();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->value->text, c.text);
        EXPECT_EQ(popup->transformRect->GetSceneObject().localScale, glm::vec3(0.0f));
    }

    // Exact scales at the ends of growth and settling, at a coarse frame rate too.
    game.App().GetBackend().SetFrameTime(0.3f);
    auto* popup = uiObject.GetChild(uiObject.GetChildCount() - 1)->GetComponent<AdditionalScore>();
    ObjectRef<AdditionalScore> ref(popup);
    std::vector<float> scales;
    for (int frame = 0; frame < 6; ++frame)
    {
        game.Frame();
        scales.push_back(popup->transformRect->GetSceneObject().localScale.x);
    }
    EXPECT_EQ(*std::max_element(scales.begin(), scales.end()), AdditionalScore::MAX_SCALE);
    EXPECT_EQ(scales.back(), 1.0f);
    EXPECT_TRUE(ref);
    game.Run(2.4);
    EXPECT_FALSE(ref);

    // Arguments the handler cannot use are an error and show nothing: the wrong kinds, too few (the
    // main menu's empty arguments), or a tile that is gone.
    test::LogCapture log;
    const size_t before = uiObject.GetChildCount();
    const ObjectRef<Tile> tile(grid->tiles[12]);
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
    game.Frame();
    EXPECT_EQ(uiObject.GetChildCount(), before);
    size_t errors = 0;
    for (const auto& [severity, text] : log.Entries())
        errors += severity == log::Severity::Error && text.starts_with("OnShowAdditionalScore:") ? 1 : 0;
    EXPECT_EQ(errors, unusable.size()) << log.All();
}

} // namespace
} // namespace velmora
