#include "support/GameHarness.h"

#include "board/Grid.h"
#include "board/Tile.h"

#include <stdexcept>

namespace velmora::test
{

GameHarness::GameHarness(const Options& options)
{
    if (!options.dataFolder)
        ownFolder = std::make_unique<TempFolder>();
    dataDir = options.dataFolder ? options.dataFolder->Path() : ownFolder->Path();
    AppOptions app;
    app.dataDir = dataDir;
    app.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    app.seed = options.seed;
    app.scriptedAdSeconds = options.adLoadSeconds;
    application = std::make_unique<Application>(app);
    // The driver's first frames start the controller, which sets the mode to busy until the main menu is shown.
    driver = std::make_unique<GameDriver>(application->GetEngine(), application->GetBackend());
}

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
    return dynamic_cast<ads::ScriptedAdService&>(ads::AdService::Current());
}

bool GameHarness::RunUntil(const std::function<bool()>& condition, double limitSeconds)
{
    const double end = Time::GameTime() + limitSeconds;
    while (!condition())
    {
        if (Time::GameTime() >= end)
            return false;
        Frame();
    }
    return true;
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
    RunUntil([this] { return Mode() == GameAction::Tutorial || Mode() == GameAction::HighscoreGame; });
    if (Mode() == GameAction::Tutorial)
    {
        Raise("OnTutorialHintNo");
        RunUntilMode(GameAction::HighscoreGame);
    }
    RunUntil([this] { return Shared().isGridReady; });
}

} // namespace velmora::test
