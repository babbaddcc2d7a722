#pragma once

#include "app/Application.h"
#include "core/GameEvent.h"
#include "core/SharedGameData.h"
#include "platform/render/Picture.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora::test
{

// The real game with options of the test's choosing (a display, an asset folder), driven frame by
// frame. Each frame waits for the picture decodes asked for before it, so that what a test sees does
// not depend on the machine's speed.
class AppRunner
{
public:
    explicit AppRunner(const AppOptions& options) : app(options)
    {
        // The first frame starts the controller, which is busy until the main menu is shown.
        Frame();
    }

    Application& App() { return app; }
    velmora::Engine& Engine() { return app.GetEngine(); }
    void Frame()
    {
        app.GetEngine().Frame();
        PictureRequest::WaitDecoded();
    }
    // Runs frames until the condition holds; false if it did not within 3000 frames.
    bool RunUntil(const std::function<bool()>& condition)
    {
        for (int frame = 0; frame < 3000 && !condition(); ++frame)
            Frame();
        return condition();
    }
    GameAction Mode() { return Engine().GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH)->GetGameAction(); }
    bool RunUntilMode(GameAction mode) { return RunUntil([&] { return Mode() == mode; }); }
    void Raise(const std::string& name) { Engine().GetResources().LoadAsset<GameEvent>("Events/" + name)->Raise(); }

private:
    Application app;
};

} // namespace velmora::test
