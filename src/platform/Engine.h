#pragma once

#include "platform/frame/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/net/HttpClient.h"
#include "platform/trophies/TrophyService.h"
#include "platform/process/Process.h"
#include "platform/scene/Resources.h"
#include "platform/scene/Scene.h"
#include "platform/ui/PointerDispatch.h"

#include <filesystem>
#include <memory>

namespace velmora
{

// Where frames come from: the frame time, the player's input and the presentation of a frame.
class Backend
{
public:
    virtual ~Backend() = default;
    // The duration of the frame that is starting, in seconds.
    virtual float BeginFrame() = 0;
    virtual void PollInput(InputState& state) = 0;
    // Size of the screen in pixels.
    virtual glm::vec2 GetScreenSize() const = 0;
    // Draws and shows the finished frame (nothing for the headless backend).
    virtual void Present(Scene& scene) { (void)scene; }
};

// The engine: owns resources, the scene and the processes, and runs frames in their fixed order.
class Engine
{
public:
    Engine(std::filesystem::path assetRoot, std::unique_ptr<Backend> frameBackend);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One frame, in this order:
    // 1. advance time (frame time, game time); poll input and the network; hand over the pictures
    //    decoded in the background; dispatch pointer events to the user interface;
    // 2. the per-frame step of every active, enabled component that has one, in creation order;
    // 3. resume the processes whose wait is over;
    // 4. physics: fixed sub-steps, then contact reports to the components;
    // 5. apply the destruction requests that are due (their processes end first; waiters of ended
    //    processes resume right after);
    // 6. render and present.
    // Nothing is destroyed during steps 2 to 4.
    void Frame();
    // Runs frames until the game time has advanced by at least seconds.
    void RunFor(double seconds);

    Resources& GetResources() { return resources; }
    Scene& GetScene() { return scene; }
    Scheduler& GetScheduler() { return scheduler; }
    ui::PointerDispatch& GetPointerDispatch() { return pointerDispatch; }
    HttpClient& GetHttpClient() { return http; }
    // The trophy service polled with the network in step 1; nullptr for none.
    void SetTrophyService(TrophyService* service) { trophies = service; }
    // Creates the scene from the template at path (its root keeps the template's name).
    SceneObject& LoadScene(std::string_view path);
    Backend& GetBackend() { return *backend; }
    glm::vec2 GetScreenSize() const { return backend->GetScreenSize(); }

    static Engine& Current();
    static Engine* CurrentOrNull();

private:
    // Declared in teardown order: the scene goes before the processes, and the resources last.
    Resources resources;
    HttpClient http;
    Scheduler scheduler;
    ui::PointerDispatch pointerDispatch;
    // Outlives the scene: objects leave the simulation when they are destroyed.
    physics::PhysicsWorld physics;
    Scene scene;
    std::unique_ptr<Backend> backend;
    TrophyService* trophies = nullptr;
    InputState input;
    uint64_t frameIndex = 0;
    double gameTime = 0.0;
};

} // namespace velmora
