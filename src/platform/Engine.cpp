/*
 * Runs the game frame by frame and publishes its own resources, scheduler and scene as the current
 * ones for as long as it lives. The constructor sets those pointers and resets time and input, and
 * the destructor clears the pointers after the objects and processes are gone. A frame first turns
 * the backend's time and input into shared state, then lets components, processes, physics and
 * destruction act on it, and presents last.
 */
#include "platform/Engine.h"

#include "platform/frame/Time.h"
#include "platform/render/Picture.h"

#include <cassert>

namespace velmora
{

namespace
{
Engine* currentEngine = nullptr;
}

Engine::Engine(std::filesystem::path assetRoot, std::unique_ptr<Backend> frameBackend)
    : resources(std::move(assetRoot)), backend(std::move(frameBackend))
{
    assert(!currentEngine && "one engine at a time");
    currentEngine = this;
    Resources::SetCurrent(&resources);
    Scheduler::SetCurrent(&scheduler);
    Scene::SetCurrent(&scene);
    Time::Set(0.0f, 0.0, 0);
    Input::Set({});
    scheduler.BeginFrame(0, 0.0);
}

Engine::~Engine()
{
    // Objects go first (their OnDestroy may still look at resources), then what runs on them.
    while (!scene.GetRoots().empty())
        scene.DestroyNow(*scene.GetRoots().back());
    scheduler.EndAll();
    Scene::SetCurrent(nullptr);
    Scheduler::SetCurrent(nullptr);
    Resources::SetCurrent(nullptr);
    currentEngine = nullptr;
}

Engine& Engine::Current()
{
    assert(currentEngine && "no engine is running");
    return *currentEngine;
}

Engine* Engine::CurrentOrNull()
{
    return currentEngine;
}

void Engine::Frame()
{
    // 1. Time and input.
    const float frameTime = backend->BeginFrame();
    ++frameIndex;
    gameTime += static_cast<double>(frameTime);
    Time::Set(frameTime, gameTime, frameIndex);
    scheduler.BeginFrame(frameIndex, gameTime);
    backend->PollInput(input);
    // Input is published twice: first with the flag cleared, so what runs before the dispatch does
    // not see the last frame's claim on a press, then with the dispatch's answer for the
    // components.
    input.pressTakenByWidget = false;
    Input::Set(input);
    http.Poll();
    PictureRequest::DeliverFinished();
    if (trophies)
        trophies->Poll();
    input.pressTakenByWidget = pointerDispatch.Dispatch(scene, input, backend->GetScreenSize());
    Input::Set(input);

    // 2. Per-frame steps.
    scene.UpdateComponents();

    // 3. Processes.
    scheduler.ResumeDue();

    // 4. Physics.
    physics.Step(frameTime);

    // 5. Destruction.
    scene.ApplyDestruction(gameTime);

    // 6. Presentation.
    backend->Present(scene);
}

SceneObject& Engine::LoadScene(std::string_view path)
{
    SceneObject& root = scene.Instantiate(*resources.LoadTemplate(path), nullptr, Placement::KeepWorld);
    // The root is named after the last part of the path: "Scenes/Game" gives "Game", and a path
    // without a slash is kept whole.
    root.name = std::string(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
    return root;
}

void Engine::RunFor(double seconds)
{
    // The small allowance keeps a sum that rounding left just below the end from costing one more
    // frame.
    const double end = gameTime + seconds - 1e-9;
    while (gameTime < end)
        Frame();
}

} // namespace velmora
