/*
 * Keeps a board cell, its building and its outline in step. The block pointer decides whether the
 * cell is free: adding a building, showing the outline and reporting the type all depend on it.
 * Init must come first, since it finds the outline.
 */
#include "board/Tile.h"

#include "rules/BoardRules.h"
#include "board/Building.h"
#include "board/Grid.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Fields.h"

#include <algorithm>

namespace velmora
{

void Tile::Init(int tileX, int tileY)
{
    SceneObject& object = GetSceneObject();
    object.name = rules::TileName(rules::TileIndex(tileX, tileY));
    block = nullptr;
    neighbors.clear();
    x = tileX;
    y = tileY;
    border = object.GetComponentInChildren<SpriteRenderer>();
    if (border)
        border->enabled = false;
    // The shift is relative to the current position, so the tile must be placed before Init, and a
    // second call would lower it again.
    object.SetWorldPosition(object.GetWorldPosition() + glm::vec3(0.0f, -TILE_DEPTH, 0.0f));
}

bool Tile::AddBlock(const SceneObject& blockPrefab)
{
    if (block)
        return false;
    block = InstantiateEntity<Building>(blockPrefab);
    block->GetSceneObject().SetWorldPosition(GetSceneObject().GetWorldPosition() +
                                             glm::vec3(0.0f, BUILDING_DROP_HEIGHT, 0.0f));
    block->SetShadow(SHADOW_HEIGHT);
    return true;
}

void Tile::RemoveBlock()
{
    if (block)
        Scene::Current().Destroy(block->GetSceneObject());
    // Cleared here so that AddBlock can fill the tile right after.
    block = nullptr;
}

int Tile::GetBlockType() const
{
    return block ? block->type : -1;
}

void Tile::ShowBorder(bool show)
{
    if (!border)
        return;
    // Asking to show the outline of an occupied tile leaves it as it was.
    if (!show)
        border->enabled = false;
    else if (!block)
        border->enabled = true;
}

void Tile::FallingAnimation(float delay)
{
    if (block)
        StartProcess(block->FallingAnimation(delay));
    Scene::Current().Destroy(GetSceneObject(), FALLING_LIFETIME);
}

void Tile::OnDestroy()
{
    Entity::OnDestroy();
    // The entry is replaced, not erased, so the other tiles keep their places in the grid's list.
    if (SceneObject* parent = GetSceneObject().GetParent())
        if (Grid* grid = parent->GetComponent<Grid>())
            std::replace(grid->tiles.begin(), grid->tiles.end(), this, static_cast<Tile*>(nullptr));
}

const ClassInfo& Tile::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Tile, Entity>("Tile").Build();
    return info;
}

} // namespace velmora
