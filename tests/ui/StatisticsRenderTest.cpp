// The statistics screen drawn by the real game at two window shapes: its figures are the stored ones,
// drawn as text inside their columns, and the whole screen, its back button included, lies in the window.

#include "app/Application.h"
#include "platform/Engine.h"
#include "platform/ui/PointerDispatch.h"
#include "platform/ui/Widgets.h"
#include "services/GameState.h"
#include "support/GameHarness.h"
#include "support/TempFolder.h"
#include "ui/UIStatistics.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

using ui::Canvas;
using ui::Rect;
using ui::RectTransform;

// A store with three finished games in its statistics, as their game-over saves leave it.
void FinishGames(const std::filesystem::path& data)
{
    const std::unique_ptr<SettingsStore> store = SettingsStore::Open(data / "settings.db");
    // SaveGame is given no store, so the one to write to has to be made current first.
    SettingsStore::SetCurrent(store.get());
    // The figures expected later follow from these games: the best is 15420, the average is 23284
    // / 3 = 7761 rounded down, and the time is 3 * 1234 = 3702 s, shown as 1 h 1 min. Only the
    // game with 812 is a daily one.
    for (const int32_t population : {7052, 812, 15420})
    {
        FinishedGame game;
        game.replay = "velmora replay 1\n";
        game.population = population;
        game.tally.highestReached = population > 10000 ? 6 : 4;
        game.tally.reached = {300, 200, 90, 30, 8, 2, 1, 0};
        game.tally.longestChain = 3;
        game.playSeconds = 1234;
        game.daily = population == 812;
        GameRecordWrite write;
        // Only a pointer is handed over, so the game has to live until SaveGame returns.
        write.finished = &game;
        GameState::SaveGame(SavedGame{}, write);
    }
    // The store is destroyed on return and must not stay current.
    SettingsStore::SetCurrent(nullptr);
}

// Takes a pointer to the first byte of a pixel and reads three channels; a fourth is ignored. All
// three must exceed 215, so a strong but coloured pixel does not count.
bool Light(const uint8_t* p)
{
    return p[0] > 215 && p[1] > 215 && p[2] > 215;
}

// Named with the render tests, which run without the leak check: Mesa's driver leaves allocations behind.
TEST(CanvasRenderTest, TheStatisticsScreenShowsTheStoredFiguresInsideTheWindowAtEveryShape)
{
    for (const glm::ivec2 size : {glm::ivec2(540, 960), glm::ivec2(1280, 720)})
    {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        // Has to be set before the harness creates its window, because SDL reads it when its video
        // starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const test::TempFolder folder;
        FinishGames(folder.Path());
        AppOptions options;
        options.display = Display::Offscreen;
        options.windowSize = size;
        options.dataDir = folder.Path();
        options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
        options.seed = 3;
        // Optional, so that the game can be built inside the try block and still live after it.
        std::optional<test::GameHarness> runner;
        try
        {
            runner.emplace(options, test::GameHarness::Pictures::WaitEachFrame);
        }
        catch (const WindowUnavailable& failure)
        {
            // Leaves the whole test, so the other window shape is not tried either.
            GTEST_SKIP() << "no GL window here: " << failure.what();
        }
        ASSERT_TRUE(runner->RunUntilMode(GameAction::MainMenu));
        runner->Raise("OnShowStatistics");
        Scene& scene = runner->GetEngine().GetScene();
        // Waits for full opacity, since text still fading in could be too dim to count as light.
        ASSERT_TRUE(runner->RunUntil([&] {
            const SceneObject* panel = scene.Find("UIStatistics");
            return panel && panel->GetComponent<ui::CanvasGroup>()->alpha >= 1.0f;
        }));
        const auto* statistics = scene.Find("UIStatistics")->GetComponent<UIStatistics>();
        const std::string& values = statistics->values->text;
        // The line breaks around a figure make it match a whole line: "\n1\n" is not found inside
        // 15420.
        for (const char* figure : {"\n15420\n", "\n7761\n", "skyscrapers", "\n1 h 1 min\n", "\n1\n"})
            EXPECT_NE(values.find(figure), std::string::npos) << figure << " in\n" << values;
        // The number of games is the first line and has no break before it, so it is checked as a
        // prefix.
        EXPECT_EQ(values.substr(0, 2), "3\n");

        // Drawn: light text in each column, and every part of the screen inside the window.
        const glm::vec2 screen(size);
        const Canvas* canvas = scene.Find("UI")->GetComponent<Canvas>();
        const std::vector<uint8_t> frame = runner->App().GetOffscreenWindow()->ReadFrame(scene);
        const glm::ivec2 drawable = runner->App().GetOffscreenWindow()->GetDrawableSize();
        // The pixel lookup below uses size.x as the row length, which holds only if the drawable
        // has the same size.
        ASSERT_EQ(drawable, size);
        for (const char* part : {"Names", "Values", "Card", "Close", "Title"})
        {
            SCOPED_TRACE(part);
            const SceneObject* object = scene.Find("UIStatistics")->FindInTree(part);
            ASSERT_NE(object, nullptr);
            const Rect rect = canvas->CanvasToScreen(object->GetComponent<RectTransform>()->GetCanvasRect(screen), screen);
            EXPECT_GE(rect.min.x, 0.0f);
            EXPECT_GE(rect.min.y, 0.0f);
            // Half a pixel is allowed for rounding. An edge at 960.5 is cut to 960 by the casts
            // below, so the loops still end at the last row.
            EXPECT_LE(rect.min.x + rect.size.x, screen.x + 0.5f);
            EXPECT_LE(rect.min.y + rect.size.y, screen.y + 0.5f);
            int light = 0;
            // Rows follow each other with four bytes a pixel: in a window 540 wide, x = 10 and y =
            // 2 lie at (2 * 540 + 10) * 4 = 4360.
            for (int y = static_cast<int>(rect.min.y); y < static_cast<int>(rect.min.y + rect.size.y); ++y)
                for (int x = static_cast<int>(rect.min.x); x < static_cast<int>(rect.min.x + rect.size.x); ++x)
                    light += Light(frame.data() + (static_cast<size_t>(y) * static_cast<size_t>(size.x) + static_cast<size_t>(x)) * 4);
            if (std::string(part) == "Names" || std::string(part) == "Values")
            {
                // More than one pixel in a hundred must be light: over 600 for a column of 200 by
                // 300.
                EXPECT_GT(light, static_cast<int>(rect.size.x * rect.size.y * 0.01f)) << "no text drawn";
            }
        }
        // The back button takes the press, and the menu comes back; the escape key closes the screen too.
        const SceneObject* close = scene.Find("UIStatistics")->FindInTree("Close");
        const glm::vec2 centre = ui::PointerDispatch::ScreenCenterOf(*close, screen);
        const SceneObject* hit = runner->GetEngine().GetPointerDispatch().HitTest(scene, centre, screen);
        ASSERT_NE(hit, nullptr);
        runner->App().GetBackend().PressPointer(centre);
        ASSERT_TRUE(runner->RunUntil([&] { return scene.Find("UIStatistics") == nullptr; }));
        // Opened a second time so that the escape key has a screen to close.
        runner->Raise("OnShowStatistics");
        ASSERT_TRUE(runner->RunUntil([&] { return scene.Find("UIStatistics") != nullptr; }));
        runner->PressEscape();
        ASSERT_TRUE(runner->RunUntil([&] { return scene.Find("UIStatistics") == nullptr; }));
        EXPECT_EQ(runner->Mode(), GameAction::MainMenu);
        EXPECT_TRUE(scene.Find("UIMainMenu")->GetComponent<ui::CanvasGroup>()->interactable);
    }
}

} // namespace
} // namespace velmora
