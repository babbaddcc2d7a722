#pragma once

#include "core/Entity.h"

#include <string>
#include <vector>

namespace velmora
{

class Building;
class SpriteRenderer;

// One cell of the board, carrying at most one building as a child object. Tiles are plain copies of
// the tile template: their entity part is never initialised, so they answer no named events.
class Tile : public Entity
{
public:
    // Tiles lie on this physics layer: the tap ray tests it alone, and a building lands by touching it.
    static constexpr int TILE_LAYER = 9;
    // A building on a tile stands this high above it when it is created, and drops from there.
    static constexpr float BUILDING_DROP_HEIGHT = 0.2f;
    // Tiles sit this far below the ground plane.
    static constexpr float TILE_DEPTH = 0.051f;
    // The shadow of a building on a tile lies at this height.
    static constexpr float SHADOW_HEIGHT = 0.001f;
    // A tile destroys itself this long after its falling animation starts.
    static constexpr float FALLING_LIFETIME = 3.0f;

    static const ClassInfo& StaticClass();

    // NOTE: the entity base's Init is never run for a tile; this one sets it up instead.
    using Entity::Init;
    // Names the tile after its column and row, empties it, hides its outline and lowers it.
    void Init(int tileX, int tileY);

    void SetNeighbors(std::vector<Tile*> tiles) { neighbors = std::move(tiles); }
    const std::vector<Tile*>& GetNeighbors() const { return neighbors; }

    // Puts a copy of blockPrefab (a building template or a live queue object) on the empty tile, in
    // the air, and lets it drop; false when the tile is occupied.
    bool AddBlock(const SceneObject& blockPrefab);
    // Destroys the building on the tile, if any; the tile is empty at once.
    void RemoveBlock();
    // The type of the building on the tile, or -1 when it is empty.
    int GetBlockType() const;
    Building* GetBuilding() const { return block; }
    // Switches the outline off, or on when the tile is empty.
    void ShowBorder(bool show);

    // Lets the building sink after delay seconds and destroys the tile with it a little later.
    void FallingAnimation(float delay);

    // A tile that goes before its board leaves an empty entry in the board's list.
    void OnDestroy() override;

    std::vector<Tile*> neighbors;
    Building* block = nullptr;
    SpriteRenderer* border = nullptr;
    int x = 0;
    int y = 0;
};

} // namespace velmora
