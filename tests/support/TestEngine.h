/*
 * Sets up an engine on a headless backend and adds a GameEventManager to its scene, so that a test
 * can create single components and load events without booting the game.
 */
#pragma once

#include "core/GameEventManager.h"
#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"

#include <memory>

namespace velmora::test
{

// A headless engine over the test data folder, with the scene object the entities look for.
struct TestEngine
{
    explicit TestEngine(std::filesystem::path assets = VELMORA_TEST_DIR "/data", float frameTime = 0.1f)
    {
        auto headless = std::make_unique<HeadlessBackend>(frameTime);
        // Taken before the move below leaves headless null; this pointer does not own the backend.
        backend = headless.get();
        engine = std::make_unique<Engine>(std::move(assets), std::move(headless));
        SceneObject& managerObject = engine->GetScene().CreateObject("GameEventManager");
        manager = managerObject.AddComponent<GameEventManager>();
    }

    template <typename T> T* Make(const std::string& name)
    {
        return engine->GetScene().CreateObject(name).AddComponent<T>();
    }
    // Event("OnNewGame") loads the asset "Events/OnNewGame".
    GameEvent* Event(const std::string& name) { return engine->GetResources().LoadAsset<GameEvent>("Events/" + name); }

    HeadlessBackend* backend = nullptr;
    std::unique_ptr<Engine> engine;
    GameEventManager* manager = nullptr;
};

} // namespace velmora::test
