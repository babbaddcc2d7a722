#pragma once

#include "board/BoardFeed.h"
#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/scene/Resources.h"
#include "rules/BoardRules.h"
#include "rules/SavedGame.h"

#include <functional>
#include <optional>
#include <vector>

namespace velmora
{

class ParticleSystem;
class SpriteRenderer;
class Tile;

// The board on screen: the tiles, the building templates, the next-block queue beside the board and the
// flags that decide when a tap is accepted. The rules (groups, merge chains, jokers) are plain values in
// BoardRules.h; the grid asks them what a placement does, animates and scores the steps it gets back,
// and hands the game to its save hook after every move.
class Grid : public Entity
{
public:
    // Buildings in a new game's start.
    static constexpr size_t STARTING_BLOCK_COUNT = 8;
    // Height of the arc along which a merging group flies together.
    static constexpr float MERGE_ARC_HEIGHT = 0.2f;
    // Progress per second of the border's fade-in.
    static constexpr float BORDER_FADE_SPEED = 2.0f;
    // Seconds before the buildings start to sink when the level ends.
    static constexpr float FALL_DOWN_DELAY = 1.0f;

    static const ClassInfo& StaticClass();

    // Where queue slot k's object is created (head first); it then drops onto the pedestal.
    static glm::vec3 QueueSlot(int slot);

    // Sets the board up and starts its start process; returns at once. Without a saved game it starts a
    // new game; with one it restores that game's tiles and queue (the caller loaded it and set the scores).
    void Load(const std::optional<SavedGame>& saved);
    // Wires every tile to the tiles that share an edge with it.
    void SetupNeighbors();
    // Whether the board accepts a placement now. Reads only; the frame update copies it into the shared
    // isGridReady.
    bool IsGridReady() const;
    // Building types by tile index (rules::TileIndex); a tile that is already gone reads as empty.
    rules::Board BoardTypes() const;
    // The index of a tile of this board.
    static int IndexOf(const Tile& tile);
    // Places the head of the queue on the tile as a tap on it does (a replay being watched taps this way);
    // false when the board takes no tap now.
    bool TapTile(int index);
    // Lets every building sink out of view; the level destroys the board soon after.
    void LetBlocksFallDown();
    // The board save: scores, every tile and the queue, handed to saveGame as one value. A joker bought but
    // not yet in the queue is saved as the queue's head.
    void SaveGameState();
    // A joker bought: the building of that type replaces the queue's head, and the purchase is saved. A
    // type without a template is refused with an error and changes nothing.
    void PlaceJoker(int blockType);

    // The start of a new game: eight starting buildings, then the first fill of the queue, then a save.
    Process OnCreateStartingBlocks();
    // Moves the queue on after a placement, or fills it at the start of a new game.
    Process OnCreateNextBlock();
    // Animates and scores the merge chain of a placement on tile, then ends the game if the board is full.
    Process MergeBlocks(ObjectRef<Tile> tile, rules::Placement placement);

    void Update() override;

    // Where each board save goes; the level sets it (the board knows nothing of the settings store).
    std::function<void(const SavedGame&)> saveGame;
    // Where the buildings come from and the moves go; the level sets it before Load.
    BoardFeed* feed = nullptr;

    std::vector<TemplateRef> blocks; // building templates, indexed by building type
    TemplateRef tilePrefab;
    SpriteRenderer* nextBuildingHighlight = nullptr;
    std::vector<ParticleSystem*> nextBuildingParticles;
    SpriteRenderer* border = nullptr;
    // In creation order: tile (x, y) at rules::TileIndex(x, y). A destroyed tile leaves an empty entry.
    std::vector<Tile*> tiles;
    std::vector<ObjectRef<SceneObject>> nextBlocks; // the next-block queue, head first
    bool isInitialized = false;
    bool isNextTileReady = false;
    bool isMergeProcessComplete = true;
    // The pass of the running merge chain, from 1; after the chain, its merges plus one.
    int mergeIterations = 0;
    // A placement runs from its tap to its save; the board takes no tap and no other save writes its board
    // in between.
    bool isPlacing = false;
    // The type of a joker bought whose building has not yet replaced the queue's head, or EMPTY.
    int pendingJokerType = rules::EMPTY;
    // The frame of the last tap on a tile the board answered.
    uint64_t lastTapFrame = ~uint64_t{0};

private:
    void OnLeftMouseClick();

    void CreateTiles();
    int DrawBlockType() const;
    bool HasTemplate(int blockType) const;
    // The tiles that still exist, in list order.
    std::vector<Tile*> LiveTiles() const;
    // Ends the game: the board is full.
    void EndGame();
    // A queue object of the given type in queue slot slot, invisible until createBlock grows it.
    SceneObject& CreateQueueObject(int blockType, int slot);
    void UpdateHighlight(bool ready);

    void SetScores(int scoreToAdd);
    void ShowAdditionalScore(Tile* tile, int score, int iterations);
    void SetHighestBuilding();

    Process PlaceBuildingProcess(ObjectRef<Tile> tile);
    Process OnCreateJokerBuildingProcess(int blockType);
    Process createBlock(ObjectRef<SceneObject> nextBlock);
    Process Restore(SavedGame saved);
    Process FadeInBorder();
    // Sinks an object of the board's own (the queue's pedestal) as its buildings sink.
    Process SinkProcess(ObjectRef<SceneObject> object);
};

} // namespace velmora
