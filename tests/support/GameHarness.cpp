/*
 * Boots the real application for a test and passes input and waiting on to the program's
 * GameDriver. Both ways of construction meet in one constructor, which fills in a missing data
 * folder and configuration before it creates the application and then the driver on top of it.
 * State is read from the shared game data and the board of the running game.
 */
#include "support/GameHarness.h"

#include "board/Grid.h"
#include "board/Tile.h"
#include "platform/render/Picture.h"

#include <stdexcept>

namespace velmora::test
{

namespace
{
AppOptions HeadlessOptions(const GameHarness::Options& options)
{
    // Without a shared folder dataDir stays empty, which makes the other constructor create a
    // temporary one.
    AppOptions app;
    if (options.dataFolder)
        app.dataDir = options.dataFolder->Path();
    app.seed = options.seed;
    app.scriptedAdSeconds = options.adLoadSeconds;
    return app;
}
} // namespace

GameHarness::GameHarness(const Options& options) : GameHarness(HeadlessOptions(options), Pictures::Background) {}

GameHarness::GameHarness(AppOptions options, Pictures pictures)
{
    if (options.dataDir.empty())
    {
        ownFolder = std::make_unique<TempFolder>();
        options.dataDir = ownFolder->Path();
    }
    dataDir = options.dataDir;
    if (options.configFile.empty())
        options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    application = std::make_unique<Application>(options);
    // The driver's first frames start the controller, which sets the mode to busy until the main menu is shown.
    driver = std::make_unique<GameDriver>(application->GetEngine(), application->GetBackend());
    if (pictures == Pictures::WaitEachFrame)
    {
        // The driver has already run frames in its constructor, before the hook was set, so their
        // decodes are waited for here.
        PictureRequest::WaitDecoded();
        driver->SetAfterEachFrame([] { PictureRequest::WaitDecoded(); });
    }
}

// Members go in reverse order: the driver, then the application it works on, and last the
// harness's own folder.
GameHarness::~GameHarness() = default;

SharedGameData& GameHarness::Shared()
{
    auto* shared = GetEngine().GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH);
    if (!shared)
        throw std::runtime_error("no shared game data");
    return *shared;
}

ads::ScriptedAdService& GameHarness::Ads()
{
    // The cast to a reference throws std::bad_cast when the current service is not the scripted
    // one.
    return dynamic_cast<ads::ScriptedAdService&>(ads::AdService::Current());
}

bool GameHarness::RunUntil(const std::function<bool()>& condition, double limitSeconds)
{
    return driver->RunUntil(condition, limitSeconds);
}

bool GameHarness::RunUntilMode(GameAction mode, double limitSeconds)
{
    return RunUntil([this, mode] { return Mode() == mode; }, limitSeconds);
}

void GameHarness::Raise(const std::string& eventName)
{
    driver->Raise(eventName);
}

void GameHarness::Click(const std::string& objectName)
{
    driver->Click(objectName);
}

Grid* GameHarness::GetGrid()
{
    return driver->View().FindGrid();
}

Tile* GameHarness::FirstFreeTile()
{
    // Block type -1 marks an empty tile; null entries of the list are passed over.
    if (Grid* grid = GetGrid())
        for (Tile* tile : grid->tiles)
            if (tile && tile->GetBlockType() == -1)
                return tile;
    return nullptr;
}

void GameHarness::TapTile(int x, int y)
{
    driver->TapTile(x, y);
}

void GameHarness::PressEscape()
{
    driver->PressEscape();
}

void GameHarness::StartNewGame()
{
    Raise("OnNewGame");
    // A new game leads either to the tutorial hint or straight into play, so both modes end this
    // wait.
    RunUntil([this] { return Mode() == GameAction::Tutorial || Mode() == GameAction::HighscoreGame; });
    if (Mode() == GameAction::Tutorial)
    {
        Raise("OnTutorialHintNo");
        RunUntilMode(GameAction::HighscoreGame);
    }
    // The mode can change before the grid is ready, and only then does the board accept taps.
    RunUntil([this] { return Shared().isGridReady; });
}

} // namespace velmora::test
