#pragma once

#include "app/Application.h"
#include "app/GameDriver.h"
#include "core/Entity.h"
#include "platform/ads/Advertising.h"
#include "platform/frame/Time.h"
#include "support/TempFolder.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora
{
class Grid;
class Tile;
}

namespace velmora::test
{

// The real game, driven frame by frame through the program's own driver: by default booted headless
// from assets/ over a temporary data folder, with scripted advertising.
class GameHarness
{
public:
    struct Options
    {
        uint64_t seed = 1;
        double adLoadSeconds = 1.0; // negative: interstitials never load
        const TempFolder* dataFolder = nullptr; // share a folder between two runs
    };
    // Pictures are decoded in the background as in the game, or each frame waits for the decodes asked
    // for before it, so that what a test sees does not depend on the machine's speed.
    enum class Pictures
    {
        Background,
        WaitEachFrame,
    };

    GameHarness() : GameHarness(Options{}) {}
    explicit GameHarness(const Options& options);
    // The program with options of the test's choosing (a display, an asset folder); an empty data folder
    // is one of the harness's own, and an empty configuration the test folder's empty one.
    GameHarness(AppOptions options, Pictures pictures);
    ~GameHarness();

    Application& App() { return *application; }
    Engine& GetEngine() { return application->GetEngine(); }
    SharedGameData& Shared();
    GameAction Mode() { return Shared().GetGameAction(); }
    ads::ScriptedAdService& Ads();
    const std::filesystem::path& DataDir() const { return dataDir; }

    void Frame() { driver->Frame(); }
    void Run(double seconds) { driver->Wait(seconds); }
    // Runs frames until the condition holds; false if it did not within the game-time limit.
    bool RunUntil(const std::function<bool()>& condition, double limitSeconds = 60.0);
    bool RunUntilMode(GameAction mode, double limitSeconds = 60.0);
    // The program's own driver: the one way the tests, scripts and the bot tap, click and raise.
    GameDriver& Driver() { return *driver; }
    const GameView& View() { return driver->View(); }
    // Raises a named event as a button's click list would.
    void Raise(const std::string& eventName);
    // Presses and releases the pointer over the button on the named scene object.
    void Click(const std::string& objectName);
    void PressEscape();
    // Taps the centre of tile (x, y) as the main camera shows it.
    void TapTile(int x, int y);
    // The board of the running game, or nullptr.
    Grid* GetGrid();
    // The first empty tile of the board in tile order, or nullptr when the board is full or absent.
    Tile* FirstFreeTile();
    // A new game, answering the tutorial hint with "no" when it appears, until the board accepts taps.
    void StartNewGame();

private:
    std::unique_ptr<TempFolder> ownFolder;
    std::filesystem::path dataDir;
    std::unique_ptr<Application> application;
    std::unique_ptr<GameDriver> driver;
};

} // namespace velmora::test
