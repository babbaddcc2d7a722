// What a player sees, read back from the framebuffer of the game drawn offscreen by Mesa.

#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "rules/BoardRules.h"
#include "rules/SavedGame.h"
#include "board/HiddenTileReveal.h"
#include "board/Tile.h"
#include "board/Building.h"
#include "services/GameState.h"
#include "platform/frame/GlWindow.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/PostProcessVolume.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Scene.h"
#include "support/TempFolder.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/OffscreenGame.h"
#include "core/GameEvent.h"
#include "platform/frame/Time.h"

#include <SDL.h>
#include <array>
#include <glm/gtc/matrix_transform.hpp>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::test
{
namespace
{

// The colour a model's file names as its main one.
glm::vec3 MainColour(const std::string& model)
{
    // A missing file or field throws, from parse or from at, so a test fails instead of comparing
    // with a made-up colour.
    std::ifstream file(std::string(VELMORA_ASSET_DIR) + "/Models/" + model + ".gltf");
    const nlohmann::json gltf = nlohmann::json::parse(file);
    const auto& colour = gltf.at("meshes").at(0).at("extras").at("mainColor");
    return {colour.at(0).get<float>(), colour.at(1).get<float>(), colour.at(2).get<float>()};
}

// Ties two things together: the screen point the view computes for a tile and the pixels the
// renderer put there. Buildings are hidden first because they would cover tile centres.
TEST(RenderTest, EveryTileCentreShowsGrassWhereTheCameraProjectsIt)
{
    OffscreenGame game;
    game.StartGame();
    game.HideBuildings();
    const Picture picture = game.Read();
    for (int x = 0; x < rules::BOARD_SIDE; ++x)
        for (int y = 0; y < rules::BOARD_SIDE; ++y)
        {
            const std::optional<glm::vec2> centre = game.View().TileScreenPoint(x, y);
            ASSERT_TRUE(centre);
            EXPECT_TRUE(IsGrass(picture.At(*centre))) << "tile " << x << ", " << y;
        }
}

TEST(RenderTest, EmptyTilesShowGrassAndOccupiedOnesTheirBuilding)
{
    OffscreenGame game;
    game.StartGame();
    const Picture picture = game.Read();
    const GameView::Board board = game.View().BoardTypes();
    int empty = 0;
    for (int x = 0; x < rules::BOARD_SIDE; ++x)
        for (int y = 0; y < rules::BOARD_SIDE; ++y)
        {
            // Buildings rise up the screen: a tile whose front neighbours hold one may be covered.
            const auto occupied = [&board](int i, int j) {
                // Tiles are stored x first, so tile (2, 3) is entry 2 * BOARD_SIDE + 3. Neighbours
                // off the board have a negative coordinate and count as empty; there is no upper
                // check because callers pass x and y or one less.
                return i >= 0 && j >= 0 && board[static_cast<size_t>(i * rules::BOARD_SIDE + j)] != rules::EMPTY;
            };
            const glm::vec3 colour = picture.At(*game.View().TileScreenPoint(x, y));
            if (occupied(x, y))
                EXPECT_FALSE(IsGrass(colour)) << "tile " << x << ", " << y << " holds a building";
            else if (!occupied(x - 1, y) && !occupied(x, y - 1) && !occupied(x - 1, y - 1))
            {
                // Reached when the three neighbours towards the viewer are free as well: for tile
                // (2, 3) those are (1, 3), (2, 2) and (1, 2).
                EXPECT_TRUE(IsGrass(colour)) << "tile " << x << ", " << y << " is empty";
                ++empty;
            }
        }
    // Without this the grass check could pass by having examined no tile at all.
    EXPECT_GE(empty, 2);
}

// A scene of one grass tile under the game's camera, with one model standing on it.
class ModelStage
{
public:
    ModelStage()
    {
        UseOffscreenVideo();
        auto backend = std::make_unique<OffscreenBackend>(VELMORA_ASSET_DIR, glm::ivec2(540, 960), 1.0f / 60.0f);
        // Taken before the backend moves into the engine. Moving the unique_ptr leaves the backend
        // itself where it is, so the pointer stays good while the engine lives.
        window = &backend->GetWindow();
        engine = std::make_unique<Engine>(VELMORA_ASSET_DIR, std::move(backend));
        // The game's camera, as its template places it.
        const SceneObject& rig = *engine->GetResources().LoadTemplate("IsometricCamera");
        const SceneObject& lens = *rig.GetChild(0);
        SceneObject& cameraRig = engine->GetScene().CreateObject("CameraRig");
        // Poses and four camera values are copied onto fresh objects, so whatever else the
        // template carries stays out of the picture.
        cameraRig.localPosition = rig.localPosition;
        cameraRig.localRotation = rig.localRotation;
        SceneObject& cameraObject = engine->GetScene().CreateObject("Camera", &cameraRig);
        cameraObject.localPosition = lens.localPosition;
        Camera* camera = cameraObject.AddComponent<Camera>();
        const Camera& original = *lens.GetComponent<Camera>();
        camera->orthographicSize = original.orthographicSize;
        camera->nearPlane = original.nearPlane;
        camera->farPlane = original.farPlane;
        camera->backgroundColor = original.backgroundColor;
        SceneObject& tile = engine->GetScene().CreateObject("Tile");
        // The middle of the board, whose corners lie at -0.5 and 4.5 on both axes. The tile sits
        // slightly lower than the model, which stands at height 0 on the same spot.
        tile.localPosition = {2.0f, -0.051f, 2.0f};
        tile.AddComponent<MeshRenderer>()->model = "Models/GrassTile";
        SceneObject& standing = engine->GetScene().CreateObject("Building");
        standing.localPosition = {2.0f, 0.0f, 2.0f};
        model = standing.AddComponent<MeshRenderer>();
    }

    // Swaps the model on the one standing object and draws a frame. An empty path switches the
    // mesh off and gives the bare stage, which serves as the background to compare with.
    Picture Draw(const std::string& modelPath)
    {
        model->model = modelPath;
        model->enabled = !modelPath.empty();
        Picture picture;
        picture.width = window->GetDrawableSize().x;
        picture.height = window->GetDrawableSize().y;
        picture.pixels = window->ReadFrame(engine->GetScene());
        return picture;
    }

    // Owns the backend and the scene; the two plain pointers below point into them and must not
    // outlive it.
    std::unique_ptr<Engine> engine;
    GlWindow* window = nullptr;
    MeshRenderer* model = nullptr;
};

// Finds a building's outline by comparing its picture with the bare stage pixel by pixel, then
// measures how many rows the changed pixels span. Height is therefore height on screen, under the
// game's own camera.
TEST(RenderTest, EachBuildingTypeShowsItsMainColourAndStandsTallerThanTheOneBefore)
{
    ModelStage stage;
    const Picture empty = stage.Draw("");
    int previousHeight = 0;
    for (size_t type = 0; type < BUILDINGS.size(); ++type)
    {
        // The building templates name the model that is drawn.
        const TemplateRef building = stage.engine->GetResources().LoadTemplate(std::string("Buildings/") + BUILDINGS[type]);
        const MeshRenderer* model = building->GetComponentInChildren<MeshRenderer>();
        ASSERT_NE(model, nullptr) << BUILDINGS[type];
        // Ties the template to the model of the same name, whose file MainColour reads below.
        ASSERT_EQ(model->model, std::string("Models/") + BUILDINGS[type]);

        const Picture picture = stage.Draw(model->model);
        const glm::vec3 main = MainColour(BUILDINGS[type]);
        // Start values outside the picture let the first changed pixel set both. If nothing
        // changes, the height comes out negative (-961 for 960 rows) and the height check fails.
        int top = picture.height;
        int bottom = -1;
        int mainPixels = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
            {
                const glm::vec3 colour = picture.At(x, y);
                // About five levels of 255 in one channel: a change of 5 gives 0.0196 and is
                // passed over, a change of 6 gives 0.0235 and counts as building.
                if (glm::length(colour - empty.At(x, y)) < 0.02f)
                    continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // The model is drawn lit, so its main colour appears lighter or darker from face
                // to face; the shade test accepts that range where a plain comparison would not.
                mainPixels += IsLitShadeOf(colour, main) ? 1 : 0;
            }
        const int height = bottom - top;
        EXPECT_GT(mainPixels, 40) << BUILDINGS[type] << " shows too little of its main colour";
        EXPECT_GT(height, previousHeight) << BUILDINGS[type] << " is no taller on screen than type " << type - 1;
        // The next type is held against this one, so the heights must rise strictly through the
        // whole list.
        previousHeight = height;
    }
}

TEST(RenderTest, TheCanvasFitsTheWindowCentred)
{
    struct Case
    {
        glm::vec2 drawable;
        float scale;
        glm::vec2 offset;
    };
    // The scale is the smaller of width / 1080 and height / 1920, and the space left over is split
    // evenly. For 1920 x 1080 that is 0.5625: the canvas is 607.5 wide, 1312.5 remains, and half
    // of it is 656.25.
    const Case cases[] = {
        {{1080, 1920}, 1.0f, {0, 0}},         {{540, 960}, 0.5f, {0, 0}},
        {{1920, 1080}, 0.5625f, {656.25f, 0}}, {{1080, 1080}, 0.5625f, {236.25f, 0}},
        {{1080, 2400}, 1.0f, {0, 240}},
    };
    for (const Case& c : cases)
    {
        const render::CanvasTransform canvas = render::FitCanvas(c.drawable);
        EXPECT_FLOAT_EQ(canvas.scale, c.scale) << c.drawable.x << " x " << c.drawable.y;
        EXPECT_NEAR(canvas.offset.x, c.offset.x, 1e-3f);
        EXPECT_NEAR(canvas.offset.y, c.offset.y, 1e-3f);
        // The canvas's corners land where the offset and scale put them, through the projection too.
        const glm::vec4 clip = canvas.projection * glm::vec4(1080.0f, 1920.0f, 0.0f, 1.0f);
        // From clip space (-1 to 1, y up) to drawable pixels (y down). At 540 x 960 the canvas's
        // far corner has clip (1, -1) and lands on (540, 960).
        const glm::vec2 pixel((clip.x + 1.0f) * 0.5f * c.drawable.x, (1.0f - clip.y) * 0.5f * c.drawable.y);
        EXPECT_NEAR(pixel.x, canvas.CanvasToDrawable({1080, 1920}).x, 0.01f);
        EXPECT_NEAR(pixel.y, canvas.CanvasToDrawable({1080, 1920}).y, 0.01f);
    }
}

TEST(RenderTest, TheRegisteredUiPassDrawsOverTheWorldInCanvasSpace)
{
    OffscreenGame game({540, 960});
    ASSERT_TRUE(game.Driver().RunUntil([&game] { return game.View().Mode() == GameAction::MainMenu; }, 10));
    // The comma makes the read happen first, so the count is that of a frame drawn before this
    // test registers its pass.
    const int worldDrawCalls = (game.Read(), game.Stats().drawCalls);
    render::CanvasTransform seen;
    // The pass is registered on the class, not on this game's renderer, and it captures the local
    // seen by reference. It has to be cleared before this test returns, and nothing between here
    // and the clearing may leave early.
    render::Renderer::SetUiPass([&seen](render::Renderer& renderer, const render::CanvasTransform& canvas) {
        seen = canvas;
        // A red square, 200 canvas units wide, at the canvas's centre.
        render::QuadInstance quad;
        // The scale applies first, about the quad's own centre, and the translation then moves it;
        // the other way round the position would be multiplied by 200 too.
        quad.transform = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(540.0f, 960.0f, 0.0f)),
                                    glm::vec3(200.0f, 200.0f, 1.0f));
        quad.color = {1.0f, 0.0f, 0.0f, 1.0f};
        quad.shape = static_cast<float>(SpriteRenderer::Shape::Square);
        renderer.DrawQuads(canvas.projection, std::span(&quad, 1), 0);
    });
    const Picture picture = game.Read();
    render::Renderer::SetUiPass({});
    EXPECT_FLOAT_EQ(seen.scale, 0.5f);
    // The statistics are still those of the frame with the square, since clearing the pass draws
    // nothing. One DrawQuads call with one quad costs one draw call.
    EXPECT_EQ(game.Stats().drawCalls, worldDrawCalls + 1);
    // Canvas (540, 960) at scale 0.5. The square reaches 50 pixels to either side, so a point 55
    // pixels out lies just beyond its edge.
    const glm::vec3 centre = picture.At(270, 480);
    EXPECT_GT(centre.r, 0.95f);
    EXPECT_LT(centre.g, 0.05f);
    // 100 drawable pixels wide: just outside it the world shows.
    EXPECT_LT(picture.At(270 + 55, 480).r, 0.9f);
}

TEST(RenderTest, TheQueueHeadStandsInAGlowWhenTheBoardIsReady)
{
    OffscreenGame game;
    game.StartGame();
    game.Driver().Wait(1.5); // the highlight fades in over a second
    SceneObject* highlight = game.GetScene().Find("NextBuildingHighlight");
    ASSERT_NE(highlight, nullptr);
    auto* sprite = highlight->GetComponent<SpriteRenderer>();
    // Makes sure the fade has finished; a glow still faint would make the comparison below
    // meaningless.
    ASSERT_GT(sprite->color.a, 0.9f);
    const Picture lit = game.Read();
    const float alpha = sprite->color.a;
    // The game is not stepped between the two reads, so the glow's alpha is what differs between
    // the pictures.
    sprite->color.a = 0.0f;
    const Picture unlit = game.Read();
    sprite->color.a = alpha;

    // The glow's ring lies around the building on the pedestal.
    const Camera& camera = *Camera::Main();
    const glm::vec3 centre = highlight->GetWorldPosition();
    // Eight points, 45 degrees apart, on a circle of radius 0.43 lying flat on the ground around
    // the highlight.
    int brighter = 0;
    for (int i = 0; i < 8; ++i)
    {
        const float angle = 6.2831853f * static_cast<float>(i) / 8.0f;
        const glm::vec3 around = centre + 0.43f * glm::vec3(std::cos(angle), 0.0f, std::sin(angle));
        const glm::vec2 point(camera.WorldToScreenPoint(around));
        const glm::vec3 difference = lit.At(point) - unlit.At(point);
        // The three channels are summed, so 0.1 is about 25 levels of 255 in total.
        brighter += difference.r + difference.g + difference.b > 0.1f ? 1 : 0;
    }
    // Half the points are enough, because the building standing in the ring can cover part of it.
    EXPECT_GE(brighter, 4);
}

// A board of the tallest types with a few free tiles behind them: the player sees grass at the middle of
// every free tile, which the same frame without the fade hides behind a building.
TEST(RenderTest, FreeTilesBehindTallBuildingsStayInSight)
{
    OffscreenGame game;
    ASSERT_TRUE(game.Driver().RunUntil([&] { return game.View().Mode() == GameAction::MainMenu; }, 10));
    SavedGame saved;
    const std::array<std::pair<int, int>, 5> free = {{{1, 1}, {2, 3}, {3, 2}, {4, 4}, {0, 4}}};
    // A checkerboard of types 6 and 7 fills the whole board first; the free tiles are then cut out
    // of it, so this order matters.
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        saved.tiles[static_cast<size_t>(tile)] = (rules::TileX(tile) + rules::TileY(tile)) % 2 ? 6 : 7;
    for (const auto& [x, y] : free)
        saved.tiles[static_cast<size_t>(rules::TileIndex(x, y))] = rules::EMPTY;
    saved.queue = {0, 1, 2};
    // The save has to be in place before OnContinueGame is raised, because that event is what
    // brings the game to this board.
    GameState::SaveGame(saved);
    GameState::SetHasSeenTutorialHint();
    game.Driver().Raise("OnContinueGame");
    ASSERT_TRUE(game.Driver().RunUntil([&] { return game.View().IsIdle() && game.View().Mode() == GameAction::HighscoreGame; }, 30));
    game.Driver().Wait(1.0); // the fade takes a fraction of a second
    const Picture revealed = game.Read();

    // The same board without the fade.
    Grid* grid = game.View().FindGrid();
    ASSERT_NE(grid, nullptr);
    // Switched off so that the reveal does not fade the buildings again after their alpha is put
    // back by hand.
    grid->GetSceneObject().GetComponent<HiddenTileReveal>()->enabled = false;
    int faded = 0;
    for (Tile* tile : grid->tiles)
        if (tile && tile->GetBuilding())
            if (auto* mesh = tile->GetBuilding()->GetSceneObject().GetComponentInChildren<MeshRenderer>())
            {
                // Counted before the next line resets it: this is the one place where the reveal's
                // effect on the buildings is measured.
                faded += mesh->color.a < 0.5f ? 1 : 0;
                mesh->color.a = 1.0f;
            }
    const Picture hiding = game.Read();
    // Grass, or grass through a faint ghost of glass and stone: green clearly ahead of red and blue.
    const auto ShowsGrass = [](glm::vec3 c) { return c.g > c.r * 1.1f && c.g > c.b * 1.25f; };
    int hidden = 0;
    for (const auto& [x, y] : free)
    {
        const glm::vec2 centre = *game.View().TileScreenPoint(x, y);
        EXPECT_TRUE(ShowsGrass(revealed.At(centre))) << "free tile " << x << ", " << y;
        hidden += ShowsGrass(hiding.At(centre)) ? 0 : 1;
    }
    EXPECT_GE(hidden, 3) << "the board no longer hides free tiles: the test shows nothing";
    // Only buildings in front of a free tile fade; the rest of the city stands as it is.
    EXPECT_GE(faded, hidden);
    // Two buildings for each free tile: at most 10 of the 20 on this board may fade.
    EXPECT_LE(faded, 2 * static_cast<int>(free.size()));
}

TEST(RenderTest, TheVignetteDarkensTheCornersOnlyWhenEnabled)
{
    OffscreenGame game;
    ASSERT_TRUE(game.Driver().RunUntil([&game] { return game.View().Mode() == GameAction::MainMenu; }, 10));
    PostProcessVolume* volume = nullptr;
    ForEachObject(game.GetScene(), [&volume](SceneObject& object) {
        if (auto* found = object.GetComponent<PostProcessVolume>())
            volume = found;
    });
    ASSERT_NE(volume, nullptr);
    // The reference picture has the volume in place with just its vignette off, so other effects
    // it may carry appear on both sides of the comparison.
    volume->hasVignette = false;
    const Picture plain = game.Read();
    struct Case
    {
        bool hasVignette;
        bool enabled;
        float intensity;
        bool darker;
    };
    // The first two cases have everything on; each of the other three takes away one condition
    // (the effect, the component, the intensity) and must leave the corners as they were.
    const Case cases[] = {
        {true, true, 0.3f, true}, {true, true, 1.0f, true}, {false, true, 1.0f, false},
        {true, false, 1.0f, false}, {true, true, 0.0f, false},
    };
    const glm::ivec2 centre(plain.width / 2, plain.height / 2);
    for (const Case& c : cases)
    {
        // All three are set in every round, since the volume keeps the values of the case before.
        volume->hasVignette = c.hasVignette;
        volume->enabled = c.enabled;
        volume->vignette.SetIntensity(c.intensity);
        const Picture picture = game.Read();
        const auto brightness = [](glm::vec3 colour) { return colour.r + colour.g + colour.b; };
        // Two opposite corners, both two pixels in from the edge: for a width of 540 these are
        // columns 2 and 537.
        for (const glm::ivec2 corner : {glm::ivec2(2, 2), glm::ivec2(plain.width - 3, plain.height - 3)})
        {
            // Plain minus current, so a positive change means the corner became darker.
            const float change = brightness(plain.At(corner.x, corner.y)) - brightness(picture.At(corner.x, corner.y));
            if (c.darker)
                EXPECT_GT(change, 0.1f) << "intensity " << c.intensity;
            else
                EXPECT_NEAR(change, 0.0f, 0.01f) << "vignette " << c.hasVignette << " enabled " << c.enabled;
        }
        // The centre must stay the same in all cases, which tells a vignette from a darkening of
        // the whole picture.
        EXPECT_NEAR(glm::length(plain.At(centre.x, centre.y) - picture.At(centre.x, centre.y)), 0.0f, 0.01f);
    }
}

TEST(RenderTest, AScriptedGameNeverShowsABlankScreenAndKeepsItsDrawCallsFew)
{
    OffscreenGame game({270, 480}, 5);
    // Draws the current state and judges it. The statistics are read after the picture, so the
    // draw call limit applies to this very frame.
    const auto check = [&game](const char* when) {
        const Picture picture = game.Read();
        glm::vec3 low(1.0f);
        glm::vec3 high(0.0f);
        // Every fourth pixel both ways: 68 x 120 = 8160 samples of a 270 x 480 picture, which
        // keeps the many checks quick.
        for (int y = 0; y < picture.height; y += 4)
            for (int x = 0; x < picture.width; x += 4)
            {
                // Low and high are kept channel by channel and start at the opposite extremes. A
                // screen of one colour makes them equal, so their distance is 0.
                low = glm::min(low, picture.At(x, y));
                high = glm::max(high, picture.At(x, y));
            }
        EXPECT_GT(glm::length(high - low), 0.15f) << "a blank screen " << when << " at " << game.View().GameTime();
        EXPECT_GT(high.r + high.g + high.b, 1.0f) << "a dark screen " << when;
        EXPECT_LE(game.Stats().drawCalls, 30) << when;
    };
    // The check sits inside the condition, so a frame is drawn each time the condition is tried.
    // The result is not asserted here because StartGame waits for the same mode and asserts it.
    game.Driver().RunUntil([&] { check("while starting"); return game.View().Mode() == GameAction::MainMenu; }, 10);
    game.StartGame();
    int mostDrawCalls = 0;
    // Every free tile in turn, until the board is full.
    for (int move = 0; move < 200 && game.View().Shared().isRunning; ++move)
    {
        const GameView::Board board = game.View().BoardTypes();
        int free = 0;
        while (free < rules::TILE_COUNT && board[static_cast<size_t>(free)] != rules::EMPTY)
            ++free;
        if (free == rules::TILE_COUNT)
            break;
        // Turns the entry back into a tile: with five tiles to a side, entry 7 is tile (1, 2).
        game.Driver().TapTile(free / rules::BOARD_SIDE, free % rules::BOARD_SIDE);
        int frames = 0;
        game.Driver().RunUntil([&] {
            if (++frames % 10 == 0)
                check("in play");
            // Between checks this sees the numbers of the last frame read, because presenting is
            // off and stepping the game draws nothing.
            mostDrawCalls = std::max(mostDrawCalls, game.Stats().drawCalls);
            return game.View().IsIdle();
        }, 30);
    }
    ASSERT_TRUE(game.Driver().RunUntil([&game] { return game.View().Mode() == GameAction::GameOver; }, 30));
    // The full board with the fireworks.
    for (int i = 0; i < 20; ++i)
    {
        game.Driver().Wait(0.25);
        check("after the game");
        mostDrawCalls = std::max(mostDrawCalls, game.Stats().drawCalls);
        EXPECT_GT(game.Stats().meshInstances, 25 + 14);
    }
    // Shows that the counter moves at all; an upper limit alone would also pass if it stayed at
    // zero.
    EXPECT_GT(mostDrawCalls, 10);
}

// The same running game goes through wide, tall and square windows in turn, so a size must also
// work when it follows a very different one.
TEST(RenderTest, AResizedWindowKeepsTheWholeBoardInView)
{
    OffscreenGame game;
    game.StartGame();
    game.HideBuildings();
    const glm::ivec2 sizes[] = {{540, 960}, {960, 540}, {300, 900}, {700, 700}, {1280, 400}};
    for (const glm::ivec2 size : sizes)
    {
        game.Window().SetSize(size);
        // Stops here if the size was refused, because all the bounds below are measured against
        // it.
        ASSERT_EQ(game.Window().GetDrawableSize(), size) << "the window did not take the size";
        const Picture picture = game.Read();
        const Camera& camera = *Camera::Main();
        // Tile centres lie at whole numbers from 0 to 4, so the board's outer edge is half a unit
        // further out on every side.
        for (const glm::vec3 corner : {glm::vec3(-0.5f, 0.0f, -0.5f), glm::vec3(4.5f, 0.0f, -0.5f),
                                       glm::vec3(-0.5f, 0.0f, 4.5f), glm::vec3(4.5f, 0.0f, 4.5f)})
        {
            const glm::vec3 point = camera.WorldToScreenPoint(corner);
            EXPECT_TRUE(point.x >= 0 && point.y >= 0 && point.x < size.x && point.y < size.y)
                << size.x << " x " << size.y << ": a board corner at " << point.x << ", " << point.y;
        }
        for (int x = 0; x < rules::BOARD_SIDE; ++x)
            for (int y = 0; y < rules::BOARD_SIDE; ++y)
                EXPECT_TRUE(IsGrass(picture.At(*game.View().TileScreenPoint(x, y))))
                    << size.x << " x " << size.y << ": tile " << x << ", " << y;
    }
}

// Uses the real window backend on SDL's offscreen driver, so presses travel through SDL's event
// queue and the backend's own conversion instead of through GameDriver.
TEST(RenderTest, APressInWindowPixelsPlacesOnTheTileAHeadlessTapWould)
{
    UseOffscreenVideo();
    TempFolder data;
    AppOptions options;
    options.display = Display::Window;
    options.windowSize = {270, 480};
    options.dataDir = data.Path();
    options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    options.seed = 3;
    Application application(options);
    WindowBackend& backend = *application.GetWindowBackend();
    GameView view(application.GetEngine());
    // The real clock drives these frames; a minute of game time bounds each wait.
    const auto runUntil = [&application](const std::function<bool()>& done) {
        const double end = Time::GameTime() + 60.0;
        while (!done() && Time::GameTime() < end)
            application.GetEngine().Frame();
        return done();
    };
    // The first frame starts the game controller.
    application.GetEngine().Frame();
    ASSERT_TRUE(runUntil([&view] { return view.HasStarted() && view.Mode() == GameAction::MainMenu; }));
    // Start a game as its button would.
    auto* event = application.GetEngine().GetResources().LoadAsset<GameEvent>("Events/OnNewGame");
    ASSERT_NE(event, nullptr);
    event->Raise();
    ASSERT_TRUE(runUntil([&view] { return view.Mode() == GameAction::Tutorial || view.IsIdle(); }));
    if (view.Mode() == GameAction::Tutorial)
        application.GetEngine().GetResources().LoadAsset<GameEvent>("Events/OnTutorialHintNo")->Raise();
    ASSERT_TRUE(runUntil([&view] { return view.IsIdle(); }));

    enum class Pointer
    {
        Mouse,
        Finger,
    };
    // The second pointer gets a tile of its own: the board is read anew in each round, and the
    // first tile is taken by then.
    for (const Pointer pointer : {Pointer::Mouse, Pointer::Finger})
    {
        const GameView::Board before = view.BoardTypes();
        int free = 0;
        // Relies on a free tile being there, as on a board with one move made at most.
        while (before[static_cast<size_t>(free)] != rules::EMPTY)
            ++free;
        const int x = free / rules::BOARD_SIDE;
        const int y = free % rules::BOARD_SIDE;
        // Where a headless tap on that tile presses, in drawable pixels, then in the window's units.
        const glm::vec2 screen = *view.TileScreenPoint(x, y);
        const glm::vec2 windowSize(backend.GetWindow().GetWindowSize());
        const glm::vec2 drawable(backend.GetWindow().GetDrawableSize());
        // The two units differ on high-density displays: with a drawable of 540 x 960 in a window
        // of 270 x 480, pixel (200, 400) is window point (100, 200).
        const glm::vec2 inWindow = screen * windowSize / drawable;
        // Press and release are followed by a frame each, so the game sees them in separate
        // frames, as from a real hand.
        for (const Uint32 type : pointer == Pointer::Mouse ? std::array<Uint32, 2>{SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}
                                                           : std::array<Uint32, 2>{SDL_FINGERDOWN, SDL_FINGERUP})
        {
            SDL_Event press{};
            press.type = type;
            if (pointer == Pointer::Mouse)
            {
                press.button.button = SDL_BUTTON_LEFT;
                press.button.x = static_cast<Sint32>(inWindow.x);
                press.button.y = static_cast<Sint32>(inWindow.y);
                // SDL marks mouse events it makes up from touches with a special id; 0 marks this
                // one as coming from a mouse.
                press.button.which = 0;
            }
            else
            {
                // SDL gives finger positions as a share of the window, 0 to 1, where the mouse
                // uses window units.
                press.tfinger.x = inWindow.x / windowSize.x;
                press.tfinger.y = inWindow.y / windowSize.y;
            }
            SDL_PushEvent(&press);
            application.GetEngine().Frame();
        }
        ASSERT_TRUE(runUntil([&] { return view.BoardTypes()[static_cast<size_t>(free)] != rules::EMPTY; }))
            << "nothing landed on tile " << x << ", " << y;
        // The placed building has to settle before the next pointer presses, or that press would
        // fall into a running move.
        ASSERT_TRUE(runUntil([&view] { return view.IsIdle(); }));
    }
}

TEST(RenderTest, WithoutADisplayTheProgramExitsNamingHeadless)
{
    // Environments in which no window can open.
    const char* const environments[] = {
        "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
        "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11",
    };
    for (const char* environment : environments)
    {
        TempFolder data;
        // Standard error goes to a file in the temporary folder, where it can be read back;
        // standard output is dropped.
        const std::string command = std::string(environment) + " " VELMORA_BINARY_DIR "/src/velmora --data-dir " +
                                    data.Path().string() + " 2>" + (data.Path() / "err").string() + " >/dev/null";
        const int status = std::system(command.c_str());
        // Tells a program that ended by itself from one killed by a signal, which has no exit
        // status to compare.
        ASSERT_TRUE(WIFEXITED(status)) << environment;
        EXPECT_EQ(WEXITSTATUS(status), 1) << environment;
        std::ifstream err(data.Path() / "err");
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(err, line))
            lines.push_back(line);
        // Exactly one line: the message must come without other output around it. The assertion
        // also guards the access to lines[0] below.
        ASSERT_EQ(lines.size(), 1u) << environment;
        EXPECT_NE(lines[0].find("--headless"), std::string::npos) << lines[0];
    }
}

// Leaves options.display at its default, so it also checks that a window is not what an
// application gets unasked.
TEST(RenderTest, TheHeadlessGameOpensNoVideo)
{
    TempFolder data;
    AppOptions options;
    options.dataDir = data.Path();
    options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    Application application(options);
    // Runs for a while before looking, so that video started late, during play, would be noticed
    // as well.
    application.RunFor(1.0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

} // namespace
} // namespace velmora::test
