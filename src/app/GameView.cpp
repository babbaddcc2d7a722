#include "app/GameView.h"

#include "board/Building.h"
#include "board/Tile.h"
#include "game/Game.h"
#include "game/Level.h"
#include "platform/Engine.h"
#include "platform/frame/Time.h"
#include "platform/render/Camera.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"

#include <cmath>

namespace velmora
{

GameView::GameView(Engine& gameEngine) : engine(gameEngine) {}

SharedGameData& GameView::Shared() const
{
    auto* shared = engine.GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH);
    if (!shared)
        throw FatalError("no SharedGameData at " + std::string(SharedGameData::RESOURCE_PATH));
    return *shared;
}

double GameView::GameTime() const
{
    return Time::GameTime();
}

Game* GameView::FindGame() const
{
    // The controller lives as long as the scene; the search runs once.
    if (Game* found = game.Get())
        return found;
    for (const auto& root : engine.GetScene().GetRoots())
        if (Game* found = root->GetComponentInChildren<Game>())
        {
            game = found;
            return found;
        }
    return nullptr;
}

bool GameView::HasStarted() const
{
    const Game* controller = FindGame();
    return controller && controller->IsInitialized();
}

Grid* GameView::FindGrid() const
{
    Game* controller = FindGame();
    Level* level = controller ? controller->level.Get() : nullptr;
    Grid* grid = level ? level->grid.Get() : nullptr;
    // A scene without a controller may still hold a board of its own.
    if (!controller)
        for (const auto& root : engine.GetScene().GetRoots())
            if ((grid = root->GetComponentInChildren<Grid>()))
                break;
    // A board being torn down at the end of a level no longer counts.
    if (!grid || grid->IsDying() || grid->GetSceneObject().IsDying())
        return nullptr;
    return grid;
}

bool GameView::IsBoardReady() const
{
    const Grid* grid = FindGrid();
    return grid && grid->IsGridReady();
}

bool GameView::IsIdle() const
{
    // The shared flag is what the pause reads; the board writes it a frame after its flags settle, and
    // an escape pressed in between would be dropped.
    const bool ready = IsBoardReady() && Shared().isGridReady;
    // isRunning alone would also read false in the main menu and early in a level's load.
    return ready || (FindGrid() && !Shared().isRunning);
}

Tile* GameView::TileAt(int x, int y) const
{
    const Grid* grid = FindGrid();
    if (!grid || !rules::IsOnBoard(x, y))
        return nullptr;
    const auto index = static_cast<size_t>(rules::TileIndex(x, y));
    return index < grid->tiles.size() ? grid->tiles[index] : nullptr;
}

GameView::Board GameView::BoardTypes() const
{
    const Grid* grid = FindGrid();
    if (!grid)
    {
        Board empty;
        empty.fill(rules::EMPTY);
        return empty;
    }
    return grid->BoardTypes();
}

std::vector<int> GameView::QueueTypes() const
{
    std::vector<int> types;
    const Grid* grid = FindGrid();
    if (!grid)
        return types;
    for (const auto& entry : grid->nextBlocks)
    {
        const SceneObject* object = entry.Get();
        const Building* building = object ? object->GetComponent<Building>() : nullptr;
        types.push_back(building && !object->IsDying() ? building->type : rules::EMPTY);
    }
    return types;
}

std::optional<glm::vec2> GameView::TileScreenPoint(int x, int y) const
{
    const Tile* tile = TileAt(x, y);
    const Camera* camera = Camera::Main();
    if (!tile || !camera)
        return std::nullopt;
    const glm::vec3 screen = camera->WorldToScreenPoint(tile->GetSceneObject().GetWorldPosition());
    return glm::vec2(screen.x, screen.y);
}

// ---- Dump ----------------------------------------------------------------------------------------

namespace
{
using Json = nlohmann::ordered_json;

// Milliseconds are plenty for a reader and keep the sums of frame times from showing their rounding.
double RoundedSeconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

Json StoredInt(std::string_view key)
{
    const SettingsStore* store = SettingsStore::Current();
    return store && store->HasKey(key) ? Json(store->GetInt(key)) : Json(nullptr);
}

const DumpField DUMP_FIELDS[] = {
    {"time", [](const GameView& view) { return Json(RoundedSeconds(view.GameTime())); }},
    {"mode", [](const GameView& view) { return Json(std::string(GameActionName(view.Mode()))); }},
    {"isRunning", [](const GameView& view) { return Json(view.Shared().isRunning); }},
    {"isGridReady", [](const GameView& view) { return Json(view.IsBoardReady()); }},
    {"populationScore", [](const GameView& view) { return Json(view.Shared().populationScore); }},
    {"currentJokerPoints", [](const GameView& view) { return Json(view.Shared().joker.points); }},
    {"jokerPointLimit", [](const GameView& view) { return Json(view.Shared().joker.limit); }},
    {"currentJokerCards", [](const GameView& view) { return Json(view.Shared().joker.cards); }},
    {"highestBuilding", [](const GameView& view) { return Json(view.Shared().highestBuilding); }},
    {"board", [](const GameView& view) { return Json(view.BoardTypes()); }},
    {"queue", [](const GameView& view) { return Json(view.QueueTypes()); }},
    // The stored highscore standing; null while nothing was ever stored.
    {"highscoreValue", [](const GameView&) { return StoredInt(GameState::KEY_HIGHSCORE_VALUE); }},
    {"highscoreRank", [](const GameView&) { return StoredInt(GameState::KEY_HIGHSCORE_RANK); }},
    {"highscoreSubmitted", [](const GameView&) { return Json(GameState::HighscoreSubmitted()); }},
};
} // namespace

std::span<const DumpField> DumpFields()
{
    return DUMP_FIELDS;
}

nlohmann::ordered_json Dump(const GameView& view)
{
    Json dump = Json::object();
    for (const DumpField& field : DumpFields())
        dump[field.key] = field.read(view);
    return dump;
}

} // namespace velmora
