/*
 * Fades the buildings that stand in front of an empty tile so that the tile shows through them.
 * While the board is ready, Update tests each empty tile against the buildings nearer the camera,
 * and Covers decides by comparing outlines on screen. The result is a target alpha per tile, which
 * the building on it approaches a little each frame. The component needs the Grid on its own scene
 * object and must run after the grid's update, which switches the tile outlines off.
 */
#include "board/HiddenTileReveal.h"

#include "board/Building.h"
#include "board/Grid.h"
#include "board/ScreenHull.h"
#include "board/Tile.h"
#include "platform/frame/Time.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/render/Model.h"
#include "platform/scene/Fields.h"
#include "platform/scene/Resources.h"
#include "rules/BoardRules.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace velmora
{

namespace
{
struct Bounds
{
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The bounds of a model file, read once per model.
const Bounds& ModelBounds(const std::string& model)
{
    // Map entries keep their address when others are added, so the returned references stay valid.
    // A failed read is stored too, as a zero box, and the file is not tried again.
    static std::map<std::string, Bounds, std::less<>> cache;
    auto it = cache.find(model);
    if (it != cache.end())
        return it->second;
    Bounds bounds;
    try
    {
        const render::ModelData data = render::LoadModelData(Resources::Current().GetRoot() / (model + ".gltf"));
        bounds = {data.boundsMin, data.boundsMax};
    }
    catch (const render::ModelError&)
    {
        // A model that cannot be read draws nothing, so it hides nothing either.
    }
    return cache.emplace(model, bounds).first->second;
}

MeshRenderer* ModelOf(const Building& building)
{
    return building.GetSceneObject().GetComponentInChildren<MeshRenderer>();
}
} // namespace

bool HiddenTileReveal::Covers(const Building& building, int x, int y)
{
    const Camera* camera = Camera::Main();
    const MeshRenderer* mesh = ModelOf(building);
    if (!camera || !mesh)
        return false;
    const Bounds& bounds = ModelBounds(mesh->model);
    const SceneObject& object = mesh->GetSceneObject();
    const glm::vec3 at = object.GetWorldPosition();
    const glm::vec3 scale = object.GetWorldScale();
    const glm::mat4 view = camera->GetViewMatrix();
    // The model's corners are scaled first and then moved: a top at 2 with scale 0.5, on an object
    // at height 0.1, ends at 1.1.
    const ScreenHull box = ScreenHull::OfBox(view, at + bounds.min * scale, at + bounds.max * scale);
    const glm::vec3 middle(static_cast<float>(x), 0.0f, static_cast<float>(y));
    // Only the square around the tile's middle counts, so a building that overlaps just the tile's
    // rim does not fade.
    return box.Overlaps(ScreenHull::OfSquare(view, middle, MIDDLE_HALF_SIDE));
}

void HiddenTileReveal::Update()
{
    const Grid* grid = GetSceneObject().GetComponent<Grid>();
    // The targets below are indexed by tile index, so the list must have its full length; single
    // entries may still be null.
    if (!grid || grid->tiles.size() != static_cast<size_t>(rules::TILE_COUNT))
        return;
    // Full opacity is the default, so buildings fade back in once they hide nothing or the board
    // stops being ready.
    std::array<float, rules::TILE_COUNT> targets;
    targets.fill(1.0f);
    if (grid->IsGridReady())
        for (Tile* free : grid->tiles)
        {
            if (!free || free->GetBuilding())
                continue;
            bool hidden = false;
            // The camera looks along +x and +z: only tiles nearer in both can stand in front.
            for (const Tile* tile : grid->tiles)
                if (tile && tile != free && tile->GetBuilding() && tile->x <= free->x && tile->y <= free->y &&
                    Covers(*tile->GetBuilding(), free->x, free->y))
                {
                    targets[static_cast<size_t>(Grid::IndexOf(*tile))] = FADED_ALPHA;
                    hidden = true;
                }
            // Its outline (the board switched it off this frame) shows through the faded buildings.
            if (hidden)
                free->ShowBorder(true);
        }
    const float step = FADE_SPEED * Time::DeltaTime();
    for (const Tile* tile : grid->tiles)
    {
        const Building* building = tile ? tile->GetBuilding() : nullptr;
        MeshRenderer* mesh = building ? ModelOf(*building) : nullptr;
        if (!mesh)
            continue;
        const float target = targets[static_cast<size_t>(Grid::IndexOf(*tile))];
        // The shadow is scaled by after / before, which keeps its own strength: a mesh going from
        // 1.0 to 0.8 takes a shadow from 0.5 to 0.4, and the way back restores it.
        const float before = mesh->color.a;
        const float after = before < target ? std::min(target, before + step) : std::max(target, before - step);
        mesh->color.a = after;
        // The shadow fades with its building, or it would darken the tile seen through it.
        if (SceneObject* shadow = building->shadowObject.Get())
            if (auto* blob = shadow->GetComponent<SpriteRenderer>(); blob && before > 0.0f)
                blob->color.a *= after / before;
    }
}

const ClassInfo& HiddenTileReveal::StaticClass()
{
    static const ClassInfo info = ClassBuilder<HiddenTileReveal, Component>("HiddenTileReveal").Build();
    return info;
}


} // namespace velmora
