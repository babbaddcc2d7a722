// Where the player sees the queue: beside the board, in view on a tall and on a wide window, and never
// over a tile, whatever building types wait in it.

#include "board/Building.h"
#include "board/Grid.h"
#include "board/ScreenHull.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Model.h"
#include "rules/BoardRules.h"
#include "rules/SavedGame.h"
#include "services/GameState.h"
#include "support/GameHarness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace velmora
{
namespace
{

ScreenHull ModelHull(const glm::mat4& view, const MeshRenderer& mesh)
{
    const render::ModelData model = render::LoadModelData(std::string(VELMORA_ASSET_DIR) + "/" + mesh.model + ".gltf");
    const glm::vec3 at = mesh.GetSceneObject().GetWorldPosition();
    const glm::vec3 scale = mesh.GetSceneObject().GetWorldScale();
    return ScreenHull::OfBox(view, at + model.boundsMin * scale, at + model.boundsMax * scale);
}

TEST(ScreenHullTest, OverlapsOnlyWhereThePolygonsShareArea)
{
    const glm::mat4 top(1.0f); // looking straight along -z: view x, y are world x, y
    struct Case
    {
        glm::vec3 min, max;
        bool overlaps;
    };
    // Against the unit square around the origin in the plane z = 0, seen as the box [-0.5, 0.5]^2.
    const ScreenHull square = ScreenHull::OfBox(top, {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f});
    for (const Case c : {Case{{0.4f, 0.4f, 0.0f}, {1.0f, 1.0f, 1.0f}, true},
                         Case{{0.5f, -0.5f, 0.0f}, {1.0f, 0.5f, 1.0f}, false}, // touching edges only
                         Case{{0.6f, 0.6f, 0.0f}, {1.0f, 1.0f, 1.0f}, false},
                         Case{{-2.0f, -0.1f, 0.0f}, {2.0f, 0.1f, 1.0f}, true}}) // crossing, no corner inside
        EXPECT_EQ(ScreenHull::OfBox(top, c.min, c.max).Overlaps(square), c.overlaps)
            << c.min.x << ", " << c.min.y << " .. " << c.max.x << ", " << c.max.y;
}

TEST(QueueViewTest, NoQueuedBuildingCoversATileAndTheQueueStaysInView)
{
    for (int type = 0; type <= rules::HIGHEST_TYPE; ++type)
    {
        SCOPED_TRACE("building type " + std::to_string(type));
        test::GameHarness game;
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        SavedGame saved;
        saved.tiles.fill(rules::EMPTY);
        saved.queue = {type, type, type};
        GameState::SaveGame(saved);
        GameState::SetHasSeenTutorialHint();
        game.Raise("OnContinueGame");
        ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle() && game.Mode() == GameAction::HighscoreGame; }));
        Grid* grid = game.GetGrid();
        ASSERT_NE(grid, nullptr);
        // Resting on the pedestal.
        ASSERT_TRUE(game.RunUntil([grid] {
            return std::all_of(grid->nextBlocks.begin(), grid->nextBlocks.end(),
                               [](const auto& entry) { return entry && entry->template GetComponent<Building>()->isPlaced; });
        }));
        const Camera* camera = Camera::Main();
        ASSERT_NE(camera, nullptr);
        const glm::mat4 view = camera->GetViewMatrix();
        for (size_t slot = 0; slot < grid->nextBlocks.size(); ++slot)
        {
            const MeshRenderer* mesh = grid->nextBlocks[slot]->GetComponentInChildren<MeshRenderer>();
            ASSERT_NE(mesh, nullptr);
            const ScreenHull building = ModelHull(view, *mesh);
            for (int x = 0; x < rules::BOARD_SIDE; ++x)
                for (int y = 0; y < rules::BOARD_SIDE; ++y)
                    EXPECT_FALSE(building.Overlaps(
                        ScreenHull::OfSquare(view, {static_cast<float>(x), 0.0f, static_cast<float>(y)}, 0.5f)))
                        << "slot " << slot << " covers tile " << x << ", " << y;
            // In view, above the gauge at the bottom, on the reference canvas's shape and on a wide window.
            for (const glm::vec2 window : {glm::vec2(1080.0f, 1920.0f), glm::vec2(1920.0f, 1080.0f)})
            {
                const glm::mat4 projection = camera->GetProjectionMatrix(window);
                for (const glm::vec2 corner : building.Points())
                {
                    const glm::vec4 clip = projection * glm::vec4(corner, -20.0f, 1.0f);
                    EXPECT_LT(std::abs(clip.x), 0.95f) << "slot " << slot << " leaves a " << window.x << " x " << window.y << " window";
                    EXPECT_LT(clip.y, 0.95f);
                    EXPECT_GT(clip.y, -0.7f) << "slot " << slot << " stands under the gauge";
                }
            }
        }
    }
}

} // namespace
} // namespace velmora
