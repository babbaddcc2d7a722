#pragma once

// A headless game board on the real templates under assets/: an event manager, a settings store in
// memory, a main camera over the board and a level object that creates the grid, as the level does.

#include "board/Building.h"
#include "board/Grid.h"
#include "board/Tile.h"
#include "core/Logger.h"
#include "core/Trace.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "support/TestEngine.h"

#include <algorithm>
#include <any>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <map>
#include <memory>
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
    friend bool operator==(const PopUp&, const PopUp&) = default;
};

// Joker state after adding scores one by one under the card rule, to compare with the board's.
struct JokerState
{
    int points = 0;
    int limit = 250;
    int cards = 0;
    void Add(int score)
    {
        points += score;
        while (points > limit)
        {
            points -= limit;
            limit = std::min(limit + 250, 1000);
            ++cards;
        }
    }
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
        for (const char* name :
             {"OnBuildingCreated", "OnBuildingMerged", "OnBuildingPlaced", "OnLeftMouseClick",
              "OnScoreChanged", "OnGameOver", "OnGetNewJoker", "OnShowAdditionalScore"})
            Manager().*EventField(name) = world.Event(name);
        shared = world.engine->GetResources().LoadAsset<SharedGameData>("SharedData/SharedGameData");
        // What the level does before it creates the board of a new game.
        shared->isRunning = true;
        shared->SetGameAction(GameAction::HighscoreGame);
        shared->populationScore = 0;
        shared->currentJokerPoints = 0;
        shared->jokerPointLimit = 250;
        shared->currentJokerCards = shared->jokerCardStartCount;

        SceneObject& cameraObject = Scene().CreateObject("Camera");
        // Isometric: yaw 45 degrees, pitch 35 degrees down, looking at the board's centre.
        const glm::quat rotation = glm::angleAxis(glm::radians(-135.0f), glm::vec3(0.0f, 1.0f, 0.0f)) *
                                   glm::angleAxis(glm::radians(-35.0f), glm::vec3(1.0f, 0.0f, 0.0f));
        cameraObject.localRotation = rotation;
        cameraObject.localPosition = glm::vec3(2.0f, 0.0f, 2.0f) - rotation * glm::vec3(0.0f, 0.0f, -20.0f);
        camera = cameraObject.AddComponent<Camera>();
        camera->orthographicSize = 7.0f;

        level = Scene().CreateObject("Level").AddComponent<Entity>();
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

    // Creates the board as the level does and starts a new or a continued game.
    Grid& CreateGrid(bool isNewGame)
    {
        grid = level->InstantiateEntity<Grid>();
        grid->Load(isNewGame);
        return *grid;
    }

    // Writes a saved game (board and queue), as a board save would, and continues it.
    Grid& ContinueGame(const Layout& layout, std::vector<int> queue)
    {
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
            {
                auto found = layout.find({x, y});
                GameState::SaveBlockType(TileName(x, y), found == layout.end() ? -1 : found->second);
            }
        for (size_t i = 0; i < queue.size(); ++i)
            store->SetInt("nextBlocks" + std::to_string(i), queue[i]);
        CreateGrid(false);
        EXPECT_TRUE(WaitUntilIdle()) << "the continued game never became ready";
        return *grid;
    }

    static std::string TileName(int x, int y)
    {
        return "Tile_" + std::to_string(x) + "_" + std::to_string(y);
    }
    Tile& TileAt(int x, int y) { return *grid->tiles[static_cast<size_t>(x * 5 + y)]; }

    // Runs frames until done() holds; false when it never did within the patience.
    bool RunUntil(const std::function<bool()>& done)
    {
        const int frames = static_cast<int>(PATIENCE_SECONDS / FRAME_TIME);
        for (int i = 0; i < frames; ++i)
        {
            if (done())
                return true;
            world.engine->Frame();
        }
        return done();
    }
    void RunSeconds(double seconds) { world.engine->RunFor(seconds); }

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

    // Presses the pointer over the middle of the tile's top face, in the next frame.
    void Tap(int x, int y)
    {
        const glm::vec3 top = TileAt(x, y).GetSceneObject().GetWorldPosition() + glm::vec3(0.0f, 0.05f, 0.0f);
        const glm::vec3 screen = camera->WorldToScreenPoint(top);
        world.backend->PressPointer({screen.x, screen.y});
        world.engine->Frame();
    }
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
    std::unique_ptr<SettingsStore> store;
    SharedGameData* shared = nullptr;
    Camera* camera = nullptr;
    Entity* level = nullptr;
    Grid* grid = nullptr;
    std::vector<std::string> events;
    std::vector<PopUp> popUps;

private:
    static GameEvent* GameEventManager::*EventField(std::string_view name)
    {
        static const std::map<std::string_view, GameEvent* GameEventManager::*> fields = {
            {"OnBuildingCreated", &GameEventManager::OnBuildingCreated},
            {"OnBuildingMerged", &GameEventManager::OnBuildingMerged},
            {"OnBuildingPlaced", &GameEventManager::OnBuildingPlaced},
            {"OnLeftMouseClick", &GameEventManager::OnLeftMouseClick},
            {"OnScoreChanged", &GameEventManager::OnScoreChanged},
            {"OnGameOver", &GameEventManager::OnGameOver},
            {"OnGetNewJoker", &GameEventManager::OnGetNewJoker},
            {"OnShowAdditionalScore", &GameEventManager::OnShowAdditionalScore},
        };
        return fields.at(name);
    }

    static void RecordEvent(std::string_view name)
    {
        BoardFixture& self = *current;
        self.events.emplace_back(name);
        if (name == "OnShowAdditionalScore")
        {
            const auto& args = self.Manager().eventArgs;
            self.popUps.push_back({std::any_cast<Tile*>(args.at(0)), std::any_cast<int>(args.at(1)),
                                   std::any_cast<int>(args.at(2))});
        }
    }

    static inline BoardFixture* current = nullptr;
};

} // namespace velmora::test
