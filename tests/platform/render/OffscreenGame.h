/*
 * Runs the real game against an offscreen window and hands its frames to tests as pictures. The
 * constructor builds the application and then the driver that steps it, StartGame plays from the
 * menu to an idle board, and Read draws the scene as it stands at that moment. With presenting
 * off, stepping the driver leaves the frame statistics alone, so Stats belongs after a Read. Tests
 * may change components between two reads and compare the pictures, since reading does not go
 * through the driver.
 */
#pragma once

// The real game drawn into a hidden window, for the render tests.

#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "rules/BoardRules.h"
#include "platform/frame/GlWindow.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/Renderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Scene.h"
#include "support/TempFolder.h"

#include <array>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>

namespace velmora::test
{

// Ordered from lowest to tallest, which the height test relies on; the names also complete the
// paths under Models/ and Buildings/.
inline const std::array<const char*, 8> BUILDINGS = {"Tent",   "Cottage",     "House",      "Townhouse",
                                                     "ApartmentBlock", "OfficeTower", "Skyscraper", "Landmark"};

// Depth first, with the parent visited before its list of children is fetched.
inline void ForEachObject(SceneObject& object, const std::function<void(SceneObject&)>& visit)
{
    visit(object);
    for (const auto& child : object.GetChildren())
        ForEachObject(*child, visit);
}

inline void ForEachObject(Scene& scene, const std::function<void(SceneObject&)>& visit)
{
    for (const auto& root : scene.GetRoots())
        ForEachObject(*root, visit);
}

// The real game drawn into a hidden window, driven as the script runner drives it.
class OffscreenGame
{
public:
    explicit OffscreenGame(glm::ivec2 size = {540, 960}, uint64_t seed = 3)
    {
        // SDL looks at this variable when video starts, so it has to be set before the application
        // exists.
        UseOffscreenVideo();
        AppOptions options;
        options.display = Display::Offscreen;
        options.windowSize = size;
        options.dataDir = data.Path();
        options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
        options.seed = seed;
        application = std::make_unique<Application>(options);
        // Frames are drawn only when a test reads one, which keeps the tests quick (unless it presents).
        SetPresenting(false);
        driver = std::make_unique<GameDriver>(application->GetEngine(), application->GetBackend());
    }

    GameDriver& Driver() { return *driver; }
    // The cast is unchecked and holds because the constructor asks for Display::Offscreen.
    void SetPresenting(bool on) { static_cast<OffscreenBackend&>(application->GetBackend()).SetPresenting(on); }
    Engine& GetEngine() { return application->GetEngine(); }
    const GameView& View() { return driver->View(); }
    Scene& GetScene() { return application->GetEngine().GetScene(); }
    GlWindow& Window() { return *application->GetOffscreenWindow(); }

    // A failed ASSERT returns from this function alone, so the calling test carries on after it.
    void StartGame()
    {
        ASSERT_TRUE(driver->RunUntil([this] { return View().Mode() == GameAction::MainMenu; }, 10));
        driver->Raise("OnNewGame");
        // The tutorial question may or may not come up, so either state ends the wait.
        ASSERT_TRUE(driver->RunUntil([this] { return View().Mode() == GameAction::Tutorial || View().IsIdle(); }, 30));
        if (View().Mode() == GameAction::Tutorial)
            driver->Raise("OnTutorialHintNo");
        ASSERT_TRUE(driver->RunUntil([this] { return View().IsIdle(); }, 30));
    }

    Picture Read()
    {
        Picture picture;
        const glm::ivec2 size = Window().GetDrawableSize();
        picture.width = size.x;
        picture.height = size.y;
        picture.pixels = Window().ReadFrame(GetScene());
        return picture;
    }

    // What the window shows now: the frames Present drew, changes and all.
    Picture Shown()
    {
        Picture picture = Read();
        picture.pixels = Window().ReadShown();
        return picture;
    }

    const render::FrameStats& Stats() { return Window().GetRenderer().GetStats(); }

    // Takes the buildings and their shadows out of the picture (the game goes on unchanged).
    void HideBuildings()
    {
        // Works on the objects present now: a building placed after this call is drawn as usual.
        ForEachObject(GetScene(), [](SceneObject& object) {
            if (auto* mesh = object.GetComponent<MeshRenderer>())
                for (const char* name : BUILDINGS)
                    if (mesh->model == std::string("Models/") + name)
                        mesh->enabled = false;
            if (auto* sprite = object.GetComponent<SpriteRenderer>(); sprite && sprite->shape == SpriteRenderer::Shape::Disc &&
                                                                      object.name == "Shadow")
                sprite->enabled = false;
        });
    }

private:
    // Members are destroyed in reverse order: the driver goes before the application it refers to,
    // and the folder goes last.
    TempFolder data;
    std::unique_ptr<Application> application;
    std::unique_ptr<GameDriver> driver;
};


} // namespace velmora::test
