/*
 * Checks the menu, buttons, panels and in-game display by playing a real game through GameHarness
 * and reading the public members of the UI components. A test typically starts a game, runs frames
 * until the mode it needs, then clicks, raises an event by name or presses escape, and compares
 * text, colour, alpha and mode. Game time moves only as frames are run, so a check made straight
 * after Raise sees what the event did at once, and a check after Frame or Run sees what the
 * components did since. Two tests need no game and call pure static functions with tables of
 * cases. Settings that the game has to find at its start are written to a temporary folder before
 * the harness is built.
 */
#include "services/GameState.h"
#include "support/GameHarness.h"
#include "ui/UI.h"
#include "ui/UIButton.h"
#include "ui/UIHighscoreGame.h"
#include "ui/UIMainMenu.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// Looks the object up by its name in the scene at the moment of the call. The result is null when
// no object has that name, so a test can also poll with it until a panel appears.
template <typename T> T* Find(test::GameHarness& game, const std::string& objectName)
{
    SceneObject* object = game.GetEngine().GetScene().Find(objectName);
    return object ? object->GetComponent<T>() : nullptr;
}

TEST(MainMenuTest, HighscoreLineForEachStoredStanding)
{
    struct Case
    {
        int value;
        int rank;
        std::string text;
    };
    // The value decides whether there is a line at all: 0 and -4 give an empty text even with a
    // rank. The rank decides only the second half: 3 adds "#3", while 0 and -1 leave the line
    // ending after the number.
    const Case cases[] = {
        {850, 3, "biggest city: <size=\"30\">850</size>          rank: <size=\"30\">#3</size>"},
        {900, -1, "biggest city: <size=\"30\">900</size>"},
        {900, 0, "biggest city: <size=\"30\">900</size>"},
        {0, 5, ""},
        {-4, 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UIMainMenu::HighscoreText(c.value, c.rank), c.text) << c.value << " " << c.rank;
}

TEST(MainMenuTest, LinesDrawInAfterTheFadeAndTheLowerOnesOnlyWithAHighscore)
{
    for (const bool withHighscore : {false, true})
    {
        // A new folder for each pass, so the highscore stored in one cannot show up in the other.
        test::TempFolder folder;
        if (withHighscore)
        {
            // The store goes out of scope before the game opens the same file, and the flush puts
            // the values on disk first.
            auto store = SettingsStore::Open(folder.Path() / "settings.db");
            store->SetInt("HighscoreValue", 900);
            store->SetInt("HighscoreRank", -1);
            store->Flush();
        }
        test::GameHarness game({.dataFolder = &folder});
        auto* menu = Find<UIMainMenu>(game, "UIMainMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        // The fade-in has ended; the lines need another half second, whatever the frame times.
        game.App().GetBackend().SetFrameTime(0.07f);
        // Seven frames of 0.07 s make 0.49 s and the eighth makes 0.56 s. The extra frame carries
        // the time past the half second however Run rounds.
        game.Run(0.5);
        game.Frame();
        EXPECT_EQ(menu->highscoreText->text, withHighscore ? "biggest city: <size=\"30\">900</size>" : "");
        for (ui::Image* line : {menu->lineTopLeft, menu->lineTopRight})
        {
            EXPECT_FLOAT_EQ(line->fillAmount, 1.0f);
            EXPECT_FLOAT_EQ(line->color.a, 1.0f);
        }
        // Without a highscore the lower lines must stay at fill 0, not merely lag behind the upper
        // ones, which are already full here.
        for (ui::Image* line : {menu->lineBottomLeft, menu->lineBottomRight})
            EXPECT_FLOAT_EQ(line->fillAmount, withHighscore ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(menu->highscoreText->color.a, withHighscore ? 1.0f : 0.0f);
    }
}

TEST(MainMenuTest, TheSoundButtonSwitchesAndStoresTheSetting)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    auto* menu = Find<UIMainMenu>(game, "UIMainMenu");
    EXPECT_EQ(menu->soundButtonText->text, "sound\non");
    // Each click has to change three things together: the state in GameState, the stored integer
    // and the label. The second click shows that the button toggles and does not just switch off.
    game.Click("Sound");
    EXPECT_FALSE(GameState::IsSoundEnabled());
    EXPECT_EQ(game.App().GetStore().GetInt("Sound"), 0);
    EXPECT_EQ(menu->soundButtonText->text, "sound\noff");
    game.Click("Sound");
    EXPECT_TRUE(GameState::IsSoundEnabled());
    EXPECT_EQ(menu->soundButtonText->text, "sound\non");
}

TEST(ButtonTest, PressTintsAndShrinksReleaseRaisesTheClickEventsAndDisabledIgnoresAll)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    auto* newGame = Find<UIButton>(game, "NewGame");
    auto* continueButton = Find<UIButton>(game, "Continue");
    ASSERT_TRUE(newGame && continueButton);

    // Without a saved game the continue button is disabled, greyed, and deaf to the pointer.
    EXPECT_TRUE(continueButton->IsDisabled());
    // Only red, green and blue are compared; the alpha may differ from that of inActiveColor.
    EXPECT_EQ(glm::vec3(continueButton->image->color), glm::vec3(continueButton->inActiveColor));
    const glm::vec4 greyed = continueButton->image->color;
    game.Click("Continue");
    // This time the alpha counts too: the click may leave no trace on the image.
    EXPECT_EQ(continueButton->image->color, greyed);
    EXPECT_EQ(game.Mode(), GameAction::MainMenu);

    // An enabled button: the press tints and scales, the release restores the scale and raises its list.
    const glm::vec2 center = ui::PointerDispatch::ScreenCenterOf(newGame->GetSceneObject(), game.GetEngine().GetScreenSize());
    // Both play counts are compared with exactly 1 further down. The click on the disabled button
    // above must therefore have played neither sound.
    auto* audio = game.GetEngine().GetScene().Find("MouseEnter")->GetComponent<AudioSource>();
    auto* click = game.GetEngine().GetScene().Find("MouseClick")->GetComponent<AudioSource>();
    // One PressPointer covers two frames: the first handles the press, the second the release.
    game.App().GetBackend().PressPointer(center);
    game.Frame();
    EXPECT_EQ(newGame->image->color, newGame->selectedColor);
    EXPECT_EQ(newGame->image->GetSceneObject().localScale, glm::vec3(0.8f));
    EXPECT_EQ(audio->GetPlayCount(), 1u); // the button sound plays on press
    // The press alone must not start the game; the click events wait for the release.
    EXPECT_EQ(game.Mode(), GameAction::MainMenu);
    game.Frame();
    EXPECT_EQ(newGame->image->GetSceneObject().localScale, glm::vec3(1.0f));
    EXPECT_EQ(newGame->image->color, newGame->selectedColor); // until the pointer leaves
    EXPECT_EQ(click->GetPlayCount(), 1u);
    // The release raised the button's events, and the new game's transition now holds the mode at
    // Busy.
    EXPECT_EQ(game.Mode(), GameAction::Busy);
}

TEST(ButtonTest, TheContinueButtonFollowsTheSavedGameWhenTheMenuIsBuilt)
{
    test::TempFolder folder;
    {
        auto store = SettingsStore::Open(folder.Path() / "settings.db");
        // Must be in the file before the game starts, since the button's state is settled when the
        // menu is built.
        store->SetInt("IsGameSaved", 1);
        store->Flush();
    }
    test::GameHarness game({.dataFolder = &folder});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    auto* continueButton = Find<UIButton>(game, "Continue");
    EXPECT_FALSE(continueButton->IsDisabled());
    EXPECT_EQ(continueButton->image->color, glm::vec4(1.0f));
}

// Adds a second main menu on top of the first, so that two panels of one class compete and it
// matters which of them Hide picks. The list acitveUIEntities is in order of showing, the newest
// last.
TEST(PanelTest, ShowAndHideWorkOnTheNewestPanelOfExactlyTheClass)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    UI* ui = Find<UI>(game, "UI");
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->acitveUIEntities.size(), 1u);
    UIEntity* first = ui->acitveUIEntities[0].Get();

    // The 5 seconds delay only the fade: the panel joins the list at once. At 4.9 s it is still
    // transparent and takes no input; at 4.9 + 0.6 = 5.5 s it is opaque and takes input.
    ui->StartProcess(ui->Show<UIMainMenu>(5.0f));
    ASSERT_EQ(ui->acitveUIEntities.size(), 2u);
    UIEntity* second = ui->acitveUIEntities[1].Get();
    game.Run(4.9);
    EXPECT_EQ(second->canvasGroup->alpha, 0.0f);
    EXPECT_FALSE(second->canvasGroup->interactable);
    game.Run(0.6);
    EXPECT_EQ(second->canvasGroup->alpha, 1.0f);
    EXPECT_TRUE(second->canvasGroup->interactable);

    // Hide of the base class matches nothing; Hide of the menu takes the later one off the list at once.
    ui->StartProcess(ui->Hide<UIEntity>(0.0f));
    EXPECT_EQ(ui->acitveUIEntities.size(), 2u);
    // Taken while the panel still exists. The reference turns false once the panel is destroyed,
    // whereas the raw pointer must not be followed after the next Run.
    ObjectRef<UIEntity> secondRef(second);
    ui->StartProcess(ui->Hide<UIMainMenu>(0.0f));
    ASSERT_EQ(ui->acitveUIEntities.size(), 1u);
    EXPECT_EQ(ui->acitveUIEntities[0].Get(), first);
    EXPECT_TRUE(second->canvasGroup->interactable); // a hiding panel takes input until it is gone
    game.Run(0.6);
    EXPECT_FALSE(secondRef);
    // The older menu was neither hidden nor faded along with the newer one.
    EXPECT_EQ(first->canvasGroup->alpha, 1.0f);
}

TEST(InGameDisplayTest, CountsUpWithAMinimumStepAndNeverPastTheTarget)
{
    struct Case
    {
        int shown;
        int target;
        int next;
    };
    // All for one frame of 1/60 s. From 0 the count moves by 10 towards 300 but by 2 towards 20.
    // From 19 it lands on 20, because the step is cut at the target. A count already there stays,
    // and 25 against a target of 20 is left alone, not pulled down.
    const Case cases[] = {{0, 300, 10}, {0, 20, 2}, {19, 20, 20}, {20, 20, 20}, {25, 20, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(UIHighscoreGame::CountUpStep(c.shown, c.target, 1.0f / 60.0f), c.next) << c.shown << " " << c.target;
}

TEST(InGameDisplayTest, ANewJokerHoldsPlayButLeavesATransitionAlone)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // Otherwise a new game would stop in the tutorial mode to offer the hint, and play would not
    // begin.
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    auto* display = Find<UIHighscoreGame>(game, "UIHighscoreGame");
    ASSERT_NE(display, nullptr);
    auto* jokerSound = game.GetEngine().GetScene().Find("JokerSound")->GetComponent<AudioSource>();
    // Compared as a difference, so sounds from the start of the game do not matter.
    const uint64_t soundsBefore = jokerSound->GetPlayCount();

    game.Raise("OnGetNewJoker");
    EXPECT_EQ(game.Mode(), GameAction::Busy);
    game.Frame();
    EXPECT_FLOAT_EQ(display->jokerPointsDisplayProgress->fillAmount, 1.0f);
    // The hold ends by itself within a second; no input is given to end it.
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame, 1.0));
    EXPECT_GT(jokerSound->GetPlayCount(), soundsBefore);
    game.Frame();
    EXPECT_LT(display->jokerPointsDisplayProgress->fillAmount, 1.0f);

    // A card won while the controller starts a game does not end that transition early: the display is
    // there, still transparent, long before the game may be played.
    game.PressEscape();
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Raise("OnNewGame");
    // Waits only until the display exists, which is well before the transition ends.
    ASSERT_TRUE(game.RunUntil([&] { return Find<UIHighscoreGame>(game, "UIHighscoreGame") != nullptr; }));
    game.Raise("OnGetNewJoker");
    // A full second is the time within which the hold above gave play back. The mode is still
    // Busy, so the won card did not hand it back during the transition.
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::Busy);
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame));
}

// Each entry of the joker menu holds its picture within its button, and an entry the cards do not pay
// for greys its name with its background and price.
TEST(JokerMenuTest, PicturesStayInTheirButtonsAndADisabledEntryGreysItsName)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    // Set before the menu opens. With two cards held, an entry is disabled when it costs three or
    // more.
    game.Shared().currentJokerCards = 2;
    game.Raise("OnJokerMenu");
    ASSERT_TRUE(game.RunUntilMode(GameAction::JokerMenu, 5.0));
    const glm::vec2 screen = game.GetEngine().GetScreenSize();
    int disabled = 0;
    for (int type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE("entry " + std::to_string(type));
        auto* entry = Find<UIButtonJokerBuilding>(game, "JokerBuilding" + std::to_string(type));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->nameText, nullptr);
        // Both rectangles are worked out for the same screen size in canvas units, so they compare
        // directly. Only the vertical extent is checked.
        const ui::Rect button = entry->GetSceneObject().GetComponent<ui::RectTransform>()->GetCanvasRect(screen);
        const ui::Rect icon = entry->icon->GetSceneObject().GetComponent<ui::RectTransform>()->GetCanvasRect(screen);
        EXPECT_GE(icon.min.y, button.min.y);
        EXPECT_LE(icon.min.y + icon.size.y, button.min.y + button.size.y);
        EXPECT_EQ(entry->IsDisabled(), entry->numberJokerCards > 2);
        EXPECT_EQ(entry->nameText->color, entry->text->color);
        EXPECT_EQ(entry->nameText->color, entry->IsDisabled() ? entry->inActiveColor : glm::vec4(1.0f));
        disabled += entry->IsDisabled() ? 1 : 0;
    }
    // Guards against a loop that passes with all entries in one state: exactly two of the five
    // must cost more than two cards.
    EXPECT_EQ(disabled, 2);
}

// A card won in play: the count keeps the cards held until the won card has flown from the full gauge
// into it, the gauge drains after it within the hold, and the gauge's number always reads its points.
TEST(InGameDisplayTest, AWonCardFliesIntoTheCountAndTheGaugeEmptiesAfterIt)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    auto* display = Find<UIHighscoreGame>(game, "UIHighscoreGame");
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->flyingCard, nullptr);
    ASSERT_NE(display->jokerPointsText, nullptr);
    SharedGameData& shared = game.Shared();
    // One frame lets the display write its texts before they are read.
    game.Frame();
    EXPECT_EQ(display->jokerPointsText->text,
              std::to_string(display->jokerPointsDisplayValue) + " / " + std::to_string(shared.jokerPointLimit));

    // With 2 cards held, for example, the label must read "2" during the whole flight and "3" once
    // the card has landed.
    const int held = shared.currentJokerCards;
    shared.currentJokerCards = held + 1; // as the board awards it, just before the event
    shared.currentJokerPoints = 0;
    game.Raise("OnGetNewJoker");
    const double start = game.View().GameTime();
    std::vector<glm::vec2> path;
    // -1 means "not seen yet". If either moment never comes, the comparisons after the loop fail.
    double landed = -1.0, drained = -1.0;
    // Covers the 0.7 s hold. The millisecond of slack keeps rounding in the summed frame times
    // from adding a frame beyond it.
    while (game.View().GameTime() - start < 0.7 - 1e-3)
    {
        game.Frame();
        const double at = game.View().GameTime() - start;
        // An alpha above one half counts as in flight. During that time the old count and a full
        // gauge are required in each frame.
        if (display->flyingCard->color.a > 0.5f)
        {
            path.push_back(display->flyingCard->GetSceneObject().GetComponent<ui::RectTransform>()->anchoredPosition);
            EXPECT_EQ(display->jokerCardsDisplayText->text, std::to_string(held)) << "at " << at;
            EXPECT_FLOAT_EQ(display->jokerPointsDisplayProgress->fillAmount, 1.0f) << "at " << at;
        }
        else if (landed < 0.0 && display->jokerCardsDisplayText->text == std::to_string(held + 1))
            landed = at;
        if (drained < 0.0 && display->jokerPointsDisplayProgress->fillAmount <= 0.0f)
            drained = at;
    }
    // It flew: over several frames, rising above its way and ending at the card icon.
    ASSERT_GE(path.size(), 10u);
    const glm::vec2 icon = display->cardIcon->GetSceneObject().GetComponent<ui::RectTransform>()->anchoredPosition;
    // The highest point must lie at least 100 units above the icon, which a straight slide into it
    // from below would not reach.
    EXPECT_GT(std::max_element(path.begin(), path.end(), [](glm::vec2 a, glm::vec2 b) { return a.y < b.y; })->y,
              icon.y + 100.0f);
    // The last recorded position is from a frame before the landing, hence the tolerance of 10
    // units.
    EXPECT_NEAR(path.back().x, icon.x, 10.0f);
    // Together these fix the order within the hold: the card lands after 0.3 s, the gauge is empty
    // later than that, and both happen before 0.7 s.
    EXPECT_GT(landed, 0.3);
    EXPECT_GT(drained, landed);
    EXPECT_LT(drained, 0.7);
    EXPECT_EQ(display->jokerPointsText->text, "0 / " + std::to_string(shared.jokerPointLimit));
    ASSERT_TRUE(game.RunUntilMode(GameAction::HighscoreGame, 1.0));
}

} // namespace
} // namespace velmora
