// The README's screenshots, drawn again by the current renderer from the same seeded scripts and
// compared with the committed pictures: the look must not drift when the drawing changes inside.

#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/ScriptRunner.h"
#include "platform/frame/GlWindow.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/Picture.h"
#include "platform/render/Screenshot.h"
#include "platform/scene/Scene.h"
#include "platform/store/SettingsStore.h"
#include "platform/render/RenderSupport.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace velmora::test
{
namespace
{

// The scripts of scripts/screenshots.sh, which makes the pictures.
const std::string START = "until MainMenu 5\nraise OnNewGame\nuntil Tutorial 30\nraise OnTutorialHintNo\nidle\n";

const std::string CONTINUE = "until MainMenu 5\nraise OnContinueGame\nuntil HighscoreGame 30\nidle\n";

// The game-over picture's saved game: one free tile left of a seven-digit city, whose last tent ends the
// game with a new best.
void WriteNearlyFullCity(const std::filesystem::path& dataFolder)
{
    const std::unique_ptr<SettingsStore> store = SettingsStore::Open(dataFolder / "settings.db");
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
            store->SetInt("Tile_" + std::to_string(x) + "_" + std::to_string(y) + "-blockType",
                          x == 4 && y == 4 ? -1 : 5 + (x + y) % 2);
    for (int slot = 0; slot < 3; ++slot)
        store->SetInt("nextBlocks" + std::to_string(slot), 0);
    store->SetInt("IsGameSaved", 1);
    store->SetInt("tutorialHint", 1);
    store->SetInt("populationScore", 1234567);
    store->Flush();
}

struct Difference
{
    int most = 0;          // the largest difference of one channel, 0 to 255
    double mean = 0.0;     // the mean difference over all channels, 0 to 255
    double differing = 0.0; // share of pixels where some channel differs by more than 8
    long differingPixels = 0;
};

Difference Compare(const std::vector<uint8_t>& drawn, const Picture& reference)
{
    Difference difference;
    long total = 0;
    long differing = 0;
    const size_t pixels = reference.pixels.size() / 4;
    for (size_t pixel = 0; pixel < pixels; ++pixel)
    {
        int worst = 0;
        for (size_t channel = 0; channel < 3; ++channel)
        {
            const int change = std::abs(int(drawn[pixel * 4 + channel]) - int(reference.pixels[pixel * 4 + channel]));
            total += change;
            worst = std::max(worst, change);
        }
        difference.most = std::max(difference.most, worst);
        differing += worst > 8 ? 1 : 0;
    }
    difference.mean = static_cast<double>(total) / static_cast<double>(pixels * 3);
    difference.differing = static_cast<double>(differing) / static_cast<double>(pixels);
    difference.differingPixels = differing;
    return difference;
}

// Plays a script in the game offscreen at the reference picture's size and compares its last frame.
void CheckScreenshot(const char* name, const std::string& scriptText,
                     void (*prepare)(const std::filesystem::path&) = nullptr)
{
    UseOffscreenVideo();
    PictureOutcome outcome = PictureOutcome::Missing;
    const auto reference = DecodePictureFile(std::string(VELMORA_TEST_DIR "/../docs/screenshots/") + name + ".png", outcome);
    ASSERT_TRUE(reference) << name;
    TempFolder data;
    if (prepare)
        prepare(data.Path());
    AppOptions options;
    options.display = Display::Offscreen;
    options.windowSize = {reference->width, reference->height};
    options.dataDir = data.Path();
    options.seed = 3;
    Application application(options);
    // Only the last frame is read: drawing the others changes nothing in the game.
    static_cast<OffscreenBackend&>(application.GetBackend()).SetPresenting(false);
    GameDriver driver(application.GetEngine(), application.GetBackend());
    std::ostringstream trace;
    ScriptRunner runner(driver, trace);
    std::istringstream script(scriptText);
    runner.RunScript(script);
    // The first frame drawn asks for the user interface's pictures; a screenshot run has long had them.
    GlWindow& window = *application.GetOffscreenWindow();
    window.ReadFrame(application.GetEngine().GetScene());
    PictureRequest::FinishAll();
    const std::vector<uint8_t> drawn = window.ReadFrame(application.GetEngine().GetScene());
    ASSERT_EQ(drawn.size(), reference->pixels.size()) << name;
    if (const char* keep = std::getenv("VELMORA_KEEP_SHOTS"))
        render::WritePng(std::string(keep) + "/" + name + ".png", reference->width, reference->height, drawn);
    const Difference difference = Compare(drawn, Picture{reference->width, reference->height, reference->pixels});
    std::printf("%-14s most %3d, mean %.3f, pixels off by more than 8: %ld (%.4f %%)\n", name, difference.most,
                difference.mean, difference.differingPixels, difference.differing * 100.0);
    // Rounding in another order moves a level or two; a lost layer (the fog, the vignette, a shadow)
    // moves thousands of pixels by far more.
    EXPECT_LT(difference.mean, 0.5) << name;
    EXPECT_LT(difference.differing, 0.0005) << name;
}

TEST(RenderTest, TheScreenshotsLookAsCommitted)
{
    struct Case
    {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"main-menu", "until MainMenu 5\nwait 1\n"},
        {"tutorial-hint", "until MainMenu 5\nraise OnNewGame\nuntil Tutorial 30\nwait 1\n"},
        {"joker-menu", START + "raise OnJokerMenu\nuntil JokerMenu 5\nwait 0.6\n"},
        {"game", START + "tap 0 4\nidle\ntap 1 2\nidle\ntap 2 1\nwait 0.3\n"},
    };
    for (const Case& c : cases)
        CheckScreenshot(c.name, c.script);
}

TEST(RenderTest, TheGameOverScreenshotLooksAsCommitted)
{
    // The fireworks scatter by their objects' slots, which depend on every object the process made
    // before: the picture is only the same in a process of its own, as ctest runs each test. A slot
    // table that is fresh hands out slot 1 first (again, once this probe is gone).
    {
        Scene probe;
        if (probe.CreateObject("probe").GetId().index != 1)
            GTEST_SKIP() << "compares only in a process of its own";
    }
    // VELMORA_FIREWORK_WAIT of scripts/screenshots.sh, at its default.
    CheckScreenshot("game-over", CONTINUE + "tap 4 4\nuntil GameOver 60\nwait 3.2\n", WriteNearlyFullCity);
}

} // namespace
} // namespace velmora::test
