#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/scene/Resources.h"

#include <map>
#include <vector>

namespace velmora
{

class ParticleSystem;
class SpriteRenderer;
class Tile;

// The board: the 5 x 5 tiles, the building templates, the next-block queue beside the board and the
// flags that decide when a tap is accepted. It places the queue's head on a tapped tile, merges
// groups of three or more connected buildings of one type into the next type, scores, and saves the
// game after every move.
class Grid : public Entity
{
public:
    // The neighbour wiring is made for this many tiles a side.
    static constexpr int BOARD_SIDE = 5;
    // Buildings in a new game's start.
    static constexpr size_t STARTING_BLOCK_COUNT = 8;
    // Objects waiting in the next-block queue.
    static constexpr size_t QUEUE_LENGTH = 3;
    // Fewest connected buildings of one type that merge.
    static constexpr size_t MERGE_GROUP_SIZE = 3;
    // Joker points needed for a card grow by this step up to the limit.
    static constexpr int JOKER_POINT_LIMIT_STEP = 250;
    static constexpr int JOKER_POINT_LIMIT_MAX = 1000;
    // Height of the arc along which a merging group flies together.
    static constexpr float MERGE_ARC_HEIGHT = 0.2f;
    // Progress per second of the border's fade-in.
    static constexpr float BORDER_FADE_SPEED = 2.0f;
    // Seconds before the buildings start to sink when the level ends.
    static constexpr float FALL_DOWN_DELAY = 1.0f;

    static const ClassInfo& StaticClass();

    // Sets the board up for a new or a continued game and starts its start process; returns at once.
    void Load(bool isNewGame);
    // Wires every tile to the tiles that share an edge with it (a 5 x 5 board).
    void SetupNeighbors();
    // Whether the board accepts a placement now; also stored in the shared isGridReady.
    bool IsGridReady();
    // Lets every building sink out of view; the level destroys the board soon after.
    void LetBlocksFallDown();
    // The board save: scores, every tile and the queue, committed to the store as one write.
    void SaveGameState();

    // The start of a new game: eight starting buildings, then the first fill of the queue, then a save.
    Process OnCreateStartingBlocks();
    // Moves the queue on after a placement, or fills it at the start of a new game.
    Process OnCreateNextBlock();
    // One merge pass on the tile of a placement; a merge starts the next pass of the chain.
    Process MergeBlocks(ObjectRef<Tile> tile);

    void Update() override;

    std::vector<TemplateRef> blocks; // building templates, indexed by building type
    TemplateRef tilePrefab;
    SpriteRenderer* nextBuildingHighlight = nullptr;
    std::vector<ParticleSystem*> nextBuildingParticles;
    SpriteRenderer* border = nullptr;
    // In creation order: tile (x, y) at x * 5 + y. A destroyed tile leaves an empty entry.
    std::vector<Tile*> tiles;
    // Draw weight per building type. NOTE: keys are inserted in ascending order, so the map's order
    // is the order of insertion.
    std::map<int, int> nextBlockWeights;
    std::vector<ObjectRef<SceneObject>> nextBlocks; // the next-block queue, head first
    bool isInitialized = false;
    bool isNextTileReady = false;
    bool isMergeProcessComplete = true;
    int mergeIterations = 0;

private:
    void OnLeftMouseClick();
    void OnPlaceJokerBuilding();

    void CreateTiles();
    void SetupNextBlockWeights();
    bool IsFreeTileAvailable() const;
    int DrawBlockType() const;
    bool HasTemplate(int blockType) const;
    // The tiles that still exist, in list order.
    std::vector<Tile*> LiveTiles() const;
    int MergeScoreOf(int blockType) const;
    // A queue object of the given type in queue slot slot, invisible until createBlock grows it.
    SceneObject& CreateQueueObject(int blockType, int slot);
    void UpdateHighlight(bool ready);

    void SetScores(int scoreToAdd);
    void SetJoker(int scoreToAdd);
    void SetNewPointLimit();
    void ShowAdditionalScore(Tile* tile, int score, int iterations);
    void SetHighestBuilding();

    Process PlaceBuildingProcess(ObjectRef<Tile> tile);
    Process OnCreateJokerBuildingProcess(int blockType);
    Process createBlock(ObjectRef<SceneObject> nextBlock);
    Process Load();
    Process FadeInBorder();
};

} // namespace velmora
