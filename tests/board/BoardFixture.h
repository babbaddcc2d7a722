#pragma once

// A headless game board on the real templates under assets/: an event manager, a settings store in
// memory, a main camera over the board and the game's level, which creates the scenery and the grid.

#include "app/GameDriver.h"
#include "board/Building.h"
#include "board/Grid.h"
#include "board/Tile.h"
#include "core/Logger.h"
#include "core/Trace.h"
#include "game/InputListener.h"
#include "game/Level.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "support/TestEngine.h"

#include <algorithm>
#include <any>
#include <exception>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test
{

// One score pop-up that the board asked for.
struct PopUp
{
    Tile* tile = nullptr;
    int score = 0;
    int iterations = 0;
    bool isTotal = false; // the total that ends a chain of two or more passes
    friend bool operator==(const PopUp&, const PopUp&) = default;
};

// Tile types keyed by (x, y); tiles not listed are empty.
using Layout = std::map<std::pair<int, int>, int>;

class BoardFixture : public ::testing::Test
{
public:
    static constexpr float FRAME_TIME = 1.0f / 60.0f;
    // Generous bounds for waiting on the board: a start or a placement with merges takes a few seconds.
    static constexpr double PATIENCE_SECONDS = 20.0;

    BoardFixture()
    {
        current = this;
        // As the game runs: only errors reach the log.
        Logger::SetLogLevel(LogLevel::ERROR);
        store = SettingsStore::OpenInMemory();
        SettingsStore::SetCurrent(store.get());
        shared = world.engine->GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH);
        // The controller's part of a game's start; the level does the rest.
        shared->SetGameAction(GameAction::HighscoreGame);

        SceneObject& cameraObject = Scene().CreateObject("Camera");
        // Isometric: yaw 45 degrees, pitch 35 degrees down, looking at the board's centre.
        const glm::quat rotation = glm::angleAxis(glm::radians(-135.0f), glm::vec3(0.0f, 1.0f, 0.0f)) *
                                   glm::angleAxis(glm::radians(-35.0f), glm::vec3(1.0f, 0.0f, 0.0f));
        cameraObject.localRotation = rotation;
        cameraObject.localPosition = glm::vec3(2.0f, 0.0f, 2.0f) - rotation * glm::vec3(0.0f, 0.0f, -20.0f);
        camera = cameraObject.AddComponent<Camera>();
        camera->orthographicSize = 7.0f;

        level = Scene().CreateObject("Level").AddComponent<Level>();
        level->Init();
        // The game's one sender of the board's click, as the level's scene has it.
        level->InstantiateEntity<InputListener>();
        Trace::onEvent = &RecordEvent;
    }

    ~BoardFixture() override
    {
        Trace::onEvent = nullptr;
        current = nullptr;
        world.engine.reset();
        SettingsStore::SetCurrent(nullptr);
        Logger::SetLogLevel(LogLevel::FINEST);
    }

    velmora::Scene& Scene() { return world.engine->GetScene(); }
    GameEventManager& Manager() { return *world.manager; }

    // Starts a new or a continued game through the level, until it has created the board; what the
    // board's start throws comes out here.
    Grid& CreateGrid(bool isNewGame)
    {
        loadEnded = false;
        loadFailure = nullptr;
        level->StartProcess(LoadThroughLevel(level, isNewGame, this));
        const bool ended = RunUntil([this] { return loadEnded; });
        if (loadFailure)
            std::rethrow_exception(loadFailure);
        if (!ended || !level->grid.Get())
            throw std::runtime_error("the level created no board");
        grid = level->grid.Get();
        return *grid;
    }

    // Writes a saved game (board and queue, the scores of a game just begun), as a board save would, and
    // continues it.
    Grid& ContinueGame(const Layout& layout, std::vector<int> queue)
    {
        WriteSavedGame(layout, queue);
        CreateGrid(false);
        EXPECT_TRUE(WaitUntilIdle()) << "the continued game never became ready";
        return *grid;
    }
    void WriteSavedGame(const Layout& layout, const std::vector<int>& queue)
    {
        SavedGame saved;
        // A test may start the continued game at a chosen population.
        saved.populationScore = shared->populationScore;
        saved.joker = {0, rules::JOKER_POINT_LIMIT_START, shared->jokerCardStartCount};
        saved.tiles.fill(rules::EMPTY);
        for (const auto& [tile, type] : layout)
            saved.tiles[static_cast<size_t>(rules::TileIndex(tile.first, tile.second))] = type;
        for (size_t i = 0; i < queue.size() && i < saved.queue.size(); ++i)
            saved.queue[i] = queue[i];
        GameState::SaveGame(saved);
    }

    static std::string TileName(int x, int y)
    {
        return "Tile_" + std::to_string(x) + "_" + std::to_string(y);
    }
    Tile& TileAt(int x, int y) { return *grid->tiles[static_cast<size_t>(rules::TileIndex(x, y))]; }

    // Runs frames until done() holds; false when it never did within the patience.
    bool RunUntil(const std::function<bool()>& done) { return driver.RunUntil(done, PATIENCE_SECONDS); }
    void RunSeconds(double seconds) { driver.Wait(seconds); }

    // Every building on the board has landed and the board accepts a tap.
    bool IsIdle()
    {
        for (Tile* tile : LiveTiles())
            if (tile->GetBuilding() && !tile->GetBuilding()->isPlaced)
                return false;
        return grid->IsGridReady();
    }
    bool WaitUntilIdle()
    {
        return RunUntil([this] { return IsIdle(); });
    }

    // Taps the tile as a player would, through the program's own driver.
    void Tap(int x, int y) { driver.TapTile(x, y); }
    // Taps and waits until the placement and all its merges have ended.
    void Place(int x, int y)
    {
        Tap(x, y);
        EXPECT_TRUE(WaitUntilIdle()) << "the placement on (" << x << ", " << y << ") never ended";
    }

    std::vector<Tile*> LiveTiles()
    {
        std::vector<Tile*> live;
        for (Tile* tile : grid->tiles)
            if (tile)
                live.push_back(tile);
        return live;
    }

    Layout BoardTypes()
    {
        Layout layout;
        for (Tile* tile : LiveTiles())
            if (tile->GetBlockType() != -1)
                layout[{tile->x, tile->y}] = tile->GetBlockType();
        return layout;
    }
    std::vector<int> QueueTypes()
    {
        std::vector<int> types;
        for (const auto& entry : grid->nextBlocks)
            types.push_back(entry ? entry->GetComponent<Building>()->type : -2);
        return types;
    }
    std::vector<glm::vec3> QueuePositions()
    {
        std::vector<glm::vec3> positions;
        for (const auto& entry : grid->nextBlocks)
            positions.push_back(entry ? entry->GetWorldPosition() : glm::vec3(-100.0f));
        return positions;
    }
    int Count(const std::string& eventName) const
    {
        int count = 0;
        for (const auto& name : events)
            count += name == eventName ? 1 : 0;
        return count;
    }
    void ClearRecords()
    {
        events.clear();
        popUps.clear();
    }

    TestEngine world{VELMORA_ASSET_DIR, FRAME_TIME};
    GameDriver driver{*world.engine, *world.backend, GameDriver::Start::Now};
    std::unique_ptr<SettingsStore> store;
    SharedGameData* shared = nullptr;
    Camera* camera = nullptr;
    Level* level = nullptr;
    Grid* grid = nullptr;
    std::vector<std::string> events;
    std::vector<PopUp> popUps;

private:
    // Out of line: clang 14 cannot compile an inline coroutine under the sanitizers.
    static Process LoadThroughLevel(Level* level, bool isNewGame, BoardFixture* self);

    static void RecordEvent(std::string_view name)
    {
        BoardFixture& self = *current;
        self.events.emplace_back(name);
        if (name == "OnShowAdditionalScore")
        {
            const auto& args = self.Manager().eventArgs;
            const auto* isTotal = args.size() > 3 ? std::any_cast<bool>(&args[3]) : nullptr;
            self.popUps.push_back({std::any_cast<ObjectRef<Tile>>(args.at(0)).Get(), std::any_cast<int>(args.at(1)),
                                   std::any_cast<int>(args.at(2)), isTotal && *isTotal});
        }
    }

    bool loadEnded = false;
    std::exception_ptr loadFailure;
    static inline BoardFixture* current = nullptr;
};

} // namespace velmora::test
