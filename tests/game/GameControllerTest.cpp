/*
 * Drives the program through GameHarness and checks how the game's mode changes when events are
 * raised, keys are pressed and tiles are tapped. The fixture sends two Trace hooks into file-level
 * lists, so a test can compare the exact sequence of modes entered and of events turned away. A
 * typical step raises an event, runs frames until the expected mode is reached, and then counts
 * components in the scene, since the mode alone does not tell which screens exist. A separate
 * camera test projects the corners of the board and the queue slots onto the screen.
 */
#include "board/Grid.h"
#include "board/Tile.h"
#include "core/Trace.h"
#include "game/Game.h"
#include "platform/render/Camera.h"
#include "scenery/Environment.h"
#include "scenery/Firework.h"
#include "services/GameState.h"
#include "support/GameHarness.h"
#include "ui/UI.h"
#include "ui/UIGameOver.h"
#include "ui/UIHighscoreGame.h"
#include "ui/UIJokerMenu.h"
#include "ui/UIMainMenu.h"
#include "ui/UITutorial.h"
#include "ui/UITutorialHint.h"

#include <any>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmora
{
namespace
{

// Mode names in the order Trace reported them. It lives at file level because RecordMode is a
// plain function with no fixture to write to; tests also clear it midway to compare only what
// follows.
std::vector<std::string> modes;
void RecordMode(GameAction mode)
{
    modes.emplace_back(GameActionName(mode));
}

// Refused events with the mode that refused them, for example "OnGameOver in Busy".
std::vector<std::string> ignored;
void RecordIgnored(std::string_view event, GameAction mode)
{
    ignored.push_back(std::string(event) + " in " + std::string(GameActionName(mode)));
}

// Counts the objects in the whole scene that carry a T, going depth first from each root. Only
// presence is tested, so an object with two T components still adds one.
template <typename T> int CountComponents(Scene& scene)
{
    int count = 0;
    // A local struct because C++ allows no nested functions, and a lambda could not simply call
    // itself by name for the recursion.
    struct Walk
    {
        static void Visit(const SceneObject& object, int& n)
        {
            n += object.GetComponent<T>() ? 1 : 0;
            for (const auto& child : object.GetChildren())
                Visit(*child, n);
        }
    };
    for (const auto& root : scene.GetRoots())
        Walk::Visit(*root, count);
    return count;
}

// The hooks are global, so they are set for each test and removed afterwards; tests outside this
// fixture then leave the lists alone.
struct GameControllerTest : ::testing::Test
{
    void SetUp() override
    {
        modes.clear();
        ignored.clear();
        // Each test builds its harness in its body, after this has run, so the modes of the
        // start-up are recorded too.
        Trace::onMode = RecordMode;
        Trace::onIgnored = RecordIgnored;
    }
    void TearDown() override
    {
        Trace::onMode = nullptr;
        Trace::onIgnored = nullptr;
    }
};

TEST_F(GameControllerTest, StartUpCreatesTheTopLevelEntitiesInOrderAndShowsTheMainMenu)
{
    test::GameHarness game;
    SceneObject* controller = game.GetEngine().GetScene().Find("Game");
    ASSERT_NE(controller, nullptr);
    std::vector<std::string> children;
    for (const auto& child : controller->GetChildren())
        children.push_back(child->name);
    // The vectors are compared element by element, so a changed creation order fails as surely as
    // a missing child.
    EXPECT_EQ(children, (std::vector<std::string>{"IsometricCamera", "PostProcessing", "AudioManager",
                                                  "InputListener", "UI", "Level", "Fog",
                                                  "GameJoltTrophies"}));
    // The controller is already busy when the harness hands over; the main menu comes only with
    // the frames run next.
    EXPECT_EQ(game.Mode(), GameAction::Busy);
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // The exact list also proves that no other mode was entered on the way.
    EXPECT_EQ(modes, (std::vector<std::string>{"Busy", "MainMenu"}));
    EXPECT_EQ(CountComponents<UIMainMenu>(game.GetEngine().GetScene()), 1);
    // First-start defaults are in the store.
    EXPECT_TRUE(GameState::IsSoundEnabled());
    EXPECT_FALSE(GameState::IsGameSaved());
    // The escape key and a click do nothing in the main menu.
    game.PressEscape();
    // A change of mode takes frames, so a second of running gives a wrongly started one the time
    // to show.
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::MainMenu);
}

TEST_F(GameControllerTest, TheFirstGameAsksForTheTutorialAndBothAnswersAreRemembered)
{
    for (const char* answer : {"OnTutorialHintNo", "OnTutorialHintYes"})
    {
        // A fresh harness for each answer: the hint must count as unseen again, or the second
        // round would skip it.
        test::GameHarness game;
        Trace::onMode = RecordMode;
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        game.Raise("OnNewGame");
        game.Raise("OnNewGame"); // the second finds the controller busy
        // Each started game requests one interstitial, so a count of two would mean that the
        // repeated event got through.
        EXPECT_EQ(game.Ads().GetCreated().size(), 1u);
        ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
        Scene& scene = game.GetEngine().GetScene();
        EXPECT_EQ(CountComponents<Environment>(scene), 1);
        EXPECT_EQ(CountComponents<UITutorialHint>(scene), 1);
        EXPECT_FALSE(GameState::HasSeenTutorialHint());

        game.Raise(answer);
        EXPECT_TRUE(GameState::HasSeenTutorialHint());
        // Compared as a std::string, because == on two const char* would compare addresses.
        const bool yes = std::string(answer) == "OnTutorialHintYes";
        // A yes ends in the Tutorial mode again, the one the hint was already in. The mode cannot
        // tell the two screens apart; the component counts below do.
        ASSERT_TRUE(game.RunUntilMode(yes ? GameAction::Tutorial : GameAction::HighscoreGame));
        EXPECT_EQ(CountComponents<UITutorial>(scene), yes ? 1 : 0);
        EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), yes ? 0 : 1);
        if (yes)
        {
            game.Raise("OnTutorialClose");
            ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
            EXPECT_EQ(CountComponents<UITutorial>(scene), 0);
        }

        // The next game goes straight to the in-game display.
        ASSERT_TRUE(game.RunUntil([&] { return game.Shared().isGridReady; }));
        // The escape key is dropped while the board is moving, so the pause has to wait for the
        // grid.
        game.PressEscape();
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        // Cleared here so that the exact comparison covers the second game only: Busy followed
        // directly by HighscoreGame, with no Tutorial between.
        modes.clear();
        game.Raise("OnNewGame");
        ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
        EXPECT_EQ(modes, (std::vector<std::string>{"Busy", "HighscoreGame"}));
    }
}

TEST_F(GameControllerTest, PauseNeedsAnIdleBoardAndKeepsTheSavedGame)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // Set before the game starts; otherwise the new game would stop at the tutorial hint instead
    // of reaching the board.
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    // While a placed building falls and the queue moves on, the escape key is dropped without a trace.
    Tile* free = game.FirstFreeTile();
    ASSERT_NE(free, nullptr);
    const int before = game.Shared().populationScore;
    game.TapTile(free->x, free->y);
    // The higher score proves that the tap placed a building, so the escape key that follows
    // really meets a moving board.
    EXPECT_GT(game.Shared().populationScore, before);
    game.PressEscape();
    EXPECT_EQ(game.Mode(), GameAction::HighscoreGame);

    ASSERT_TRUE(game.RunUntil([&] { return game.Shared().isGridReady; }));
    game.PressEscape();
    // The same key now takes effect at once: the mode is Busy before another frame is run.
    EXPECT_EQ(game.Mode(), GameAction::Busy);
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    EXPECT_TRUE(GameState::IsGameSaved());
    // The level is empty from the frame after the unload on.
    game.Frame();
    SceneObject* level = game.GetEngine().GetScene().Find("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetChildCount(), 0u);

    // Pause in the main menu does nothing; continue requests a fresh interstitial.
    game.PressEscape();
    EXPECT_EQ(game.Mode(), GameAction::MainMenu);
    game.Raise("OnContinueGame");
    // One interstitial came with the new game and the second with the continued one.
    EXPECT_EQ(game.Ads().GetCreated().size(), 2u);
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
}

TEST_F(GameControllerTest, JokerMenuAndTutorialOverlaysComeAndGo)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    Scene& scene = game.GetEngine().GetScene();

    game.Raise("OnJokerMenu");
    ASSERT_TRUE(game.RunUntilMode(GameAction::JokerMenu));
    EXPECT_EQ(CountComponents<UIJokerMenu>(scene), 1);
    // The in-game display is removed while the menu is up, not just covered, and is created again
    // when the menu closes.
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 0);
    // The board ignores taps and the escape key under the menu.
    game.PressEscape();
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::JokerMenu);
    game.Raise("OnJokerMenuCancel");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
    EXPECT_EQ(CountComponents<UIJokerMenu>(scene), 0);

    game.Raise("OnJokerMenu");
    ASSERT_TRUE(game.RunUntilMode(GameAction::JokerMenu));
    SceneObject* managerObject = scene.Find("GameEventManager");
    // The event itself carries no data; its handler reads eventArgs from the manager, so they must
    // be in place before the raise. The value has to be an int32_t exactly, since std::any matches
    // the stored type and converts nothing.
    managerObject->GetComponent<GameEventManager>()->eventArgs = {std::any(int32_t{2})};
    game.Raise("OnPlaceJokerBuilding");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 1);

    game.Raise("OnTutorial");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    game.Raise("OnTutorialNext");
    game.Raise("OnTutorialClose");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
}

TEST_F(GameControllerTest, AGameOverComesOncePerGameWaitsForAnOverlayAndTheAdWaitsForLeaving)
{
    // The ad needs two seconds to load. The three seconds run on the game-over screen cover that,
    // so it is ready when the player leaves.
    test::GameHarness game({.seed = 3, .adLoadSeconds = 2.0});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    Scene& scene = game.GetEngine().GetScene();
    // The player opened the joker menu while the last merge flew: the game over arrives during the change
    // and takes the screen once it has ended, leaving no joker menu behind.
    game.Raise("OnJokerMenu");
    // The change to the joker menu must still be under way, or the game over would not arrive in
    // the middle of it.
    ASSERT_EQ(game.Mode(), GameAction::Busy);
    // The first event is kept until the change has ended. The second finds one already waiting and
    // is refused, which leaves "OnGameOver in Busy" in the list.
    game.Raise("OnGameOver");
    game.Raise("OnGameOver");
    ASSERT_TRUE(game.RunUntilMode(GameAction::GameOver));
    EXPECT_EQ(CountComponents<Firework>(scene), 1);
    EXPECT_EQ(CountComponents<UIGameOver>(scene), 1);
    EXPECT_EQ(CountComponents<UIJokerMenu>(scene), 0);
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 0);
    // A finished game must not be offered for continuing.
    EXPECT_FALSE(GameState::IsGameSaved());
    EXPECT_TRUE(game.Ads().GetShown().empty());
    game.Raise("OnGameOver");
    // Long enough for a second game-over screen to appear if the late event had been accepted.
    game.Run(3.0);
    EXPECT_EQ(CountComponents<UIGameOver>(scene), 1);

    game.Raise("OnHighscoreGameFinished");
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    EXPECT_EQ(CountComponents<Firework>(scene), 0);
    EXPECT_EQ(CountComponents<UIGameOver>(scene), 0);
    EXPECT_EQ(CountComponents<UIJokerMenu>(scene), 0);
    EXPECT_EQ(CountComponents<UIMainMenu>(scene), 1);
    // The ad was held back through the whole game-over screen and is shown once, on the way to the
    // menu.
    EXPECT_EQ(game.Ads().GetShown().size(), 1u);
    // Three game-over events were raised and two were refused, so exactly one took effect.
    EXPECT_EQ(ignored, (std::vector<std::string>{"OnGameOver in Busy", "OnGameOver in GameOver"}));
}

TEST_F(GameControllerTest, EventsOutsideTheModesOfTheirButtonsAreIgnoredWithATraceLine)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    Scene& scene = game.GetEngine().GetScene();
    // Raises the events in turn and expects one trace line for each, in the same order, such as
    // "OnTutorial in MainMenu". An event that acts silently or is traced twice breaks the
    // comparison. The second run afterwards shows that nothing was merely delayed.
    auto expectIgnored = [&](std::initializer_list<const char*> events, const char* mode) {
        ignored.clear();
        for (const char* event : events)
            game.Raise(event);
        std::vector<std::string> expected;
        for (const char* event : events)
            expected.push_back(std::string(event) + " in " + mode);
        EXPECT_EQ(ignored, expected);
        game.Run(1.0);
        EXPECT_EQ(GameActionName(game.Mode()), mode);
    };

    // The main menu of a first start: nothing of a game starts (there is no saved game to continue), and no
    // game-over screen appears.
    expectIgnored({"OnContinueGame", "OnPauseGame", "OnGameOver", "OnJokerMenu", "OnJokerMenuCancel", "OnPlaceJokerBuilding",
                   "OnTutorial", "OnTutorialClose", "OnTutorialHintYes", "OnTutorialHintNo",
                   "OnHighscoreGameFinished"},
                  "MainMenu");
    // Counted as well as the mode, because a screen created without a mode change would otherwise
    // go unnoticed.
    EXPECT_EQ(CountComponents<UIMainMenu>(scene), 1);
    EXPECT_EQ(CountComponents<UIGameOver>(scene), 0);
    EXPECT_EQ(CountComponents<Environment>(scene), 0);

    // The first game's tutorial hint shares the mode with the tutorial: only the hint's answers act.
    game.Raise("OnNewGame");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    // OnTutorialClose is refused although the mode is Tutorial: the screen that is up is the hint,
    // not the tutorial.
    expectIgnored({"OnTutorialClose", "OnNewGame", "OnJokerMenuCancel"}, "Tutorial");
    EXPECT_EQ(CountComponents<UITutorialHint>(scene), 1);
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 0);
    game.Raise("OnTutorialHintYes");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    // The reverse case: with the tutorial itself open, the hint's answers no longer act.
    expectIgnored({"OnTutorialHintYes", "OnTutorialHintNo"}, "Tutorial");
    EXPECT_EQ(CountComponents<UITutorial>(scene), 1);
    EXPECT_EQ(CountComponents<UITutorialHint>(scene), 0);
    game.Raise("OnTutorialClose");
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
    // The queue must have come to rest before it is copied, or its own movement would look like
    // the effect of an event.
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle(); }));

    // During the game: no second level, no second in-game display, no joker without a card.
    const std::vector<int> queue = game.View().QueueTypes();
    const int cards = game.Shared().joker.cards;
    // A valid building type, so that OnPlaceJokerBuilding is refused for the mode and not for its
    // argument.
    scene.Find("GameEventManager")->GetComponent<GameEventManager>()->eventArgs = {std::any(int32_t{2})};
    // Events that do act during a game, such as OnJokerMenu and OnTutorial, are left out of this
    // list.
    expectIgnored({"OnNewGame", "OnContinueGame", "OnJokerMenuCancel", "OnPlaceJokerBuilding", "OnTutorialClose",
                   "OnTutorialHintYes", "OnTutorialHintNo", "OnHighscoreGameFinished"},
                  "HighscoreGame");
    EXPECT_EQ(CountComponents<Grid>(scene), 1);
    EXPECT_EQ(CountComponents<Environment>(scene), 1);
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 1);
    EXPECT_EQ(game.View().QueueTypes(), queue);
    EXPECT_EQ(game.Shared().joker.cards, cards);

    // The pause leaves the main menu alone on the screen.
    game.PressEscape();
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    EXPECT_EQ(CountComponents<UIHighscoreGame>(scene), 0);
    EXPECT_EQ(CountComponents<UIMainMenu>(scene), 1);
    EXPECT_EQ(CountComponents<Grid>(scene), 0);
}

TEST_F(GameControllerTest, AnAdThatHasNotLoadedIsNeverShown)
{
    // With this load time the request is started but never completes, so leaving the game has no
    // ad to show.
    test::GameHarness game({.seed = 1, .adLoadSeconds = -1.0});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    game.PressEscape();
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    EXPECT_TRUE(game.Ads().GetShown().empty());
    EXPECT_EQ(game.Ads().GetLoadsStarted().size(), 1u);
    // The next game destroys the old interstitial and requests a new one.
    game.Raise("OnNewGame");
    // Two were created and one is alive, so the old interstitial was really destroyed and not just
    // replaced.
    EXPECT_EQ(game.Ads().GetLiveInterstitials(), 1);
    EXPECT_EQ(game.Ads().GetCreated().size(), 2u);
}

} // namespace
} // namespace velmora

namespace velmora
{
namespace
{

// The camera template frames the whole board and the queue beside it on the portrait screen, clear of
// the in-game display's top and bottom rows.
TEST(CameraFramingTest, TheBoardAndTheQueueAreInView)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    Camera* camera = Camera::Main();
    ASSERT_NE(camera, nullptr);
    const glm::vec2 screen = game.GetEngine().GetScreenSize();
    std::vector<glm::vec3> points;
    // The four corners of a square from -0.5 to 4.5, five units a side: the outer edges of five
    // unit tiles centred on 0 to 4.
    for (float x : {-0.5f, 4.5f})
        for (float z : {-0.5f, 4.5f})
            points.emplace_back(x, 0.0f, z);
    // The three queue slots stand beside the board at x = -1, raised to 0.6, which makes seven
    // points in all.
    for (int slot = 1; slot <= 3; ++slot)
        points.emplace_back(-1.0f, 0.6f, static_cast<float>(slot));
    for (const glm::vec3& point : points)
    {
        const glm::vec3 onScreen = camera->WorldToScreenPoint(point);
        // The limits are fractions of the screen size. At 1080 by 1920 a point must lie between 54
        // and 1026 across and between 384 and 1632 along the height.
        EXPECT_GT(onScreen.x, 0.05f * screen.x) << point.x << " " << point.z;
        EXPECT_LT(onScreen.x, 0.95f * screen.x) << point.x << " " << point.z;
        EXPECT_GT(onScreen.y, 0.2f * screen.y) << point.x << " " << point.z;
        EXPECT_LT(onScreen.y, 0.85f * screen.y) << point.x << " " << point.z;
        // A point behind the camera can still project to plausible x and y values, so the depth is
        // checked too.
        EXPECT_GT(onScreen.z, 0.0f);
    }
}

} // namespace
} // namespace velmora
