/*
 * Boots the game once for each row of a table, steers it to the row's screen and presses on and
 * around one button. The expected position comes from the draw list, so the test compares what the
 * player sees with what the pointer dispatch hits. Raised events reach the test through the Trace
 * hook, which appends their names to a shared list that is cleared before each press. The screen
 * helpers build on one another, each starting from the screen that the one before it reached.
 */
#include "core/Trace.h"
#include "platform/render/Picture.h"
#include "platform/store/SettingsStore.h"
#include "platform/ui/CanvasDrawList.h"
#include "support/GameHarness.h"
#include "ui/UIButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// Kept at file scope because Record captures nothing and needs somewhere to write.
std::vector<std::string> raised;
void Record(std::string_view name)
{
    raised.emplace_back(name);
}

bool Raised(const std::string& name)
{
    return std::find(raised.begin(), raised.end(), name) != raised.end();
}

// Brings a freshly booted game to one screen and waits until the named panel accepts input.
using Reach = std::function<void(test::GameHarness&)>;

// The helpers return void because the ASSERT_ macros can only be used in functions that do.
void ToMenu(test::GameHarness& game)
{
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
}
void ToHint(test::GameHarness& game)
{
    ToMenu(game);
    game.Raise("OnNewGame");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
}
// Reaching the mode is not enough here: the wait goes on until the grid is ready, and the helpers
// that start from the game screen rely on that.
void ToGame(test::GameHarness& game)
{
    ToHint(game);
    game.Raise("OnTutorialHintNo");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
    ASSERT_TRUE(game.RunUntil([&game] { return game.Shared().isGridReady; }));
}
void ToJokerMenu(test::GameHarness& game)
{
    ToGame(game);
    game.Raise("OnJokerMenu");
    ASSERT_TRUE(game.RunUntilMode(GameAction::JokerMenu));
}
void ToTutorial(test::GameHarness& game)
{
    ToGame(game);
    game.Raise("OnTutorial");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
}
// Waits for the screen's object to appear in the scene, not for a mode as the other helpers do.
void ToGameOver(test::GameHarness& game)
{
    ToGame(game);
    game.Raise("OnGameOver");
    ASSERT_TRUE(game.RunUntil([&game] { return game.GetEngine().GetScene().Find("UIGameOver") != nullptr; }));
}

// Gives false while the panel does not exist or has no CanvasGroup, so it can be polled before the
// screen has been built.
bool Interactive(test::GameHarness& game, const std::string& panel)
{
    const SceneObject* object = game.GetEngine().GetScene().Find(panel);
    const auto* group = object ? object->GetComponent<ui::CanvasGroup>() : nullptr;
    return group && group->interactable;
}

struct Case
{
    std::string screen;
    Reach reach;
    std::string panel;
    std::string button;
    std::string event; // the click event that only this button raises
    // When true, a saved game is marked in the settings before the game boots.
    bool savedGame = false;
};

// Every button on every screen: a press at the centre of what it draws clicks it (unless it is
// disabled), and a press just outside what it draws reaches neither it nor its events.
TEST(ButtonHitTest, APressAtTheDrawnCentreClicksAndJustOutsideDoesNot)
{
    const std::vector<Case> cases = {
        {"menu", ToMenu, "UIMainMenu", "NewGame", "OnNewGame"},
        {"menu", ToMenu, "UIMainMenu", "Continue", "OnContinueGame"},
        {"menu, saved game", ToMenu, "UIMainMenu", "Continue", "OnContinueGame", true},
        {"menu", ToMenu, "UIMainMenu", "Sound", "OnSwitchSound"},
        {"hint", ToHint, "UITutorialHint", "Yes", "OnTutorialHintYes"},
        {"hint", ToHint, "UITutorialHint", "No", "OnTutorialHintNo"},
        {"game", ToGame, "UIHighscoreGame", "Pause", "OnPauseGame"},
        {"game", ToGame, "UIHighscoreGame", "Tutorial", "OnTutorial"},
        {"game", ToGame, "UIHighscoreGame", "Joker", "OnJokerMenu"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "JokerBuilding0", "OnPlaceJokerBuilding"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "JokerBuilding1", "OnPlaceJokerBuilding"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "JokerBuilding2", "OnPlaceJokerBuilding"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "JokerBuilding3", "OnPlaceJokerBuilding"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "JokerBuilding4", "OnPlaceJokerBuilding"},
        {"joker menu", ToJokerMenu, "UIJokerMenu", "Cancel", "OnJokerMenuCancel"},
        {"tutorial", ToTutorial, "UITutorial", "Previous", "OnTutorialPrevious"},
        {"tutorial", ToTutorial, "UITutorial", "Next", "OnTutorialNext"},
        {"tutorial", ToTutorial, "UITutorial", "Close", "OnTutorialClose"},
        {"game over", ToGameOver, "UIGameOver", "BackToMenu", "OnHighscoreGameFinished"},
    };
    // The hook is global, so it is set once for all rows and taken out again after the loop.
    Trace::onEvent = Record;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.screen + ": " + c.button);
        test::TempFolder folder;
        if (c.savedGame)
        {
            // The store lives only in this block, so it is flushed and gone before the game boots
            // on the same folder.
            auto store = SettingsStore::Open(folder.Path() / "settings.db");
            store->SetInt("IsGameSaved", 1);
            store->Flush();
        }
        test::GameHarness game({.dataFolder = &folder});
        c.reach(game);
        // A screen can be reached before its panel takes input, and a press made then would prove
        // nothing about the button.
        ASSERT_TRUE(game.RunUntil([&] { return Interactive(game, c.panel); }, 10.0));
        SceneObject* object = game.GetEngine().GetScene().Find(c.button);
        ASSERT_NE(object, nullptr);
        auto* button = object->GetComponent<UIButton>();
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->image, nullptr);

        // What the button draws: its picture's rectangle in this frame's draw list.
        const glm::vec2 screen = game.GetEngine().GetScreenSize();
        ui::CanvasDrawList list(ui::Font::Default(), VELMORA_ASSET_DIR);
        // The first build gets the pictures requested, FinishAll completes those requests, and the
        // second build lays out the list with the pictures available. A single build could miss a
        // picture that was still loading.
        list.Build(game.GetEngine().GetScene(), screen);
        PictureRequest::FinishAll();
        list.Build(game.GetEngine().GetScene(), screen);
        const ui::DrawnGraphic* drawn = list.FindDrawn(button->image->GetSceneObject().GetId());
        ASSERT_NE(drawn, nullptr) << "the button draws nothing";
        // A tiny rectangle would put the centre and the outside points almost on the same spot,
        // and the checks below would mean little.
        ASSERT_GT(drawn->rect.size.x, 20.0f);
        ASSERT_GT(drawn->rect.size.y, 20.0f);

        auto& dispatch = game.GetEngine().GetPointerDispatch();
        const glm::vec2 centre = drawn->rect.Center();
        // The hit is expected for a disabled button too; being disabled only stops the click,
        // which is checked further down.
        EXPECT_EQ(dispatch.HitTest(game.GetEngine().GetScene(), centre, screen), object);
        // The outside points lie 3 units beyond each edge, level with the centre on the other
        // axis. For a rectangle from 100 with size 80, they are at 97 and 183, and the centre is
        // at 140.
        const glm::vec2 low = drawn->rect.min - 3.0f;
        const glm::vec2 high = drawn->rect.min + drawn->rect.size + 3.0f;
        const glm::vec2 outside[] = {{low.x, centre.y}, {high.x, centre.y}, {centre.x, low.y}, {centre.x, high.y}};
        for (const glm::vec2 point : outside)
        {
            EXPECT_NE(dispatch.HitTest(game.GetEngine().GetScene(), point, screen), object) << point.x << ", " << point.y;
            raised.clear();
            game.App().GetBackend().PressPointer(point);
            // Two frames give the press time to take effect before the list is read.
            game.Frame();
            game.Frame();
            EXPECT_FALSE(Raised(c.event)) << "a press at " << point.x << ", " << point.y << " clicked it";
        }

        // Read before the press, because the click itself may change the screen and the button's
        // state.
        const bool enabled = !button->IsDisabled();
        raised.clear();
        game.App().GetBackend().PressPointer(centre);
        game.Frame();
        game.Frame();
        EXPECT_EQ(Raised(c.event), enabled) << (enabled ? "the press did not click it" : "a disabled button clicked");
        // The table has this button both with and without a saved game, and it must be enabled
        // only in the row that has one.
        if (c.button == "Continue")
        {
            EXPECT_EQ(enabled, c.savedGame);
        }
    }
    Trace::onEvent = nullptr;
}

} // namespace
} // namespace velmora
