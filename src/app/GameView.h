#pragma once

#include "board/Grid.h"
#include "core/SharedGameData.h"
#include "platform/scene/Object.h"

#include <array>
#include <glm/vec2.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

namespace velmora
{

class Engine;
class Game;
class Tile;

// What tools see of the running game: the mode, the scores, the board and the queue. It only reads;
// in particular it writes nothing that the game reads.
class GameView
{
public:
    using Board = rules::Board;

    explicit GameView(Engine& gameEngine);

    Engine& GetEngine() const { return engine; }
    // The shared data asset; a missing one is a FatalError.
    SharedGameData& Shared() const;
    GameAction Mode() const { return Shared().GetGameAction(); }
    // Seconds of game time since the engine started.
    double GameTime() const;

    // The game controller has started: its events are bound and it owns the mode.
    bool HasStarted() const;
    // The board of the current game, or nullptr while none exists. Without a game controller, the first
    // board in the scene.
    Grid* FindGrid() const;
    // The board would accept a tap now: it exists, its start, queue and merges are done and the mode is
    // HighscoreGame.
    bool IsBoardReady() const;
    // The board accepts a tap and the shared isGridReady says so too, or the board's game is over (the
    // board is still there, isRunning is false).
    bool IsIdle() const;

    // Building types by tile (EMPTY where there is none); all EMPTY without a board.
    Board BoardTypes() const;
    // The queued building types, head first; empty without a board. A queue object that is already gone
    // reads as EMPTY.
    std::vector<int> QueueTypes() const;
    // The tile at (x, y), or nullptr without a board or outside it.
    Tile* TileAt(int x, int y) const;
    // Where the main camera shows the centre of tile (x, y), in screen pixels; nullopt without a board or
    // a main camera.
    std::optional<glm::vec2> TileScreenPoint(int x, int y) const;

private:
    Game* FindGame() const;

    Engine& engine;
    mutable ObjectRef<Game> game;
};

// One key of a dump: its name and how to read its value.
struct DumpField
{
    const char* key;
    nlohmann::ordered_json (*read)(const GameView& view);
};

// The keys of a dump in their order; a new key is one more row in this table (GameView.cpp).
std::span<const DumpField> DumpFields();
// The game's state as one JSON object with the keys of DumpFields.
nlohmann::ordered_json Dump(const GameView& view);

} // namespace velmora
