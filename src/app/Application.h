#pragma once

#include "app/Config.h"
#include "platform/Engine.h"
#include "platform/ads/Advertising.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/frame/WindowBackend.h"
#include "platform/store/SettingsStore.h"
#include "platform/trophies/TrophyService.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora
{

// Where frames come from and go to.
enum class Display
{
    Headless,  // no window and no GL: fixed frame time, scripted input
    Window,    // a window on the screen, the real clock and the player's input
    Offscreen, // the headless game drawn into a hidden window (screenshots)
};

struct AppOptions
{
    Display display = Display::Headless;
    // Window size in window units (Window) or drawable pixels (Offscreen).
    glm::ivec2 windowSize{540, 960};
    std::filesystem::path assetDir = VELMORA_ASSET_DIR;
    // Where the settings store lives; empty: the platform's folder for the game's data.
    std::filesystem::path dataDir;
    // The config file; empty: the default path (a missing default file is fine).
    std::filesystem::path configFile;
    std::optional<uint64_t> seed;
    float frameTime = 1.0f / 60.0f;
    bool trace = false;
    // Interstitials of the scripted ad service load after this many seconds; unset: no advertising.
    std::optional<double> scriptedAdSeconds;
    // Plays sound on the system's device (a window run does); otherwise sources only keep their state.
    bool sound = false;
};

// The program around the engine: settings store, configuration, platform services and the scene.
class Application
{
public:
    explicit Application(AppOptions options);
    ~Application();

    Engine& GetEngine() { return *engine; }
    // The scripted backend (Headless and Offscreen displays only).
    HeadlessBackend& GetBackend() { return *backend; }
    // The window's backend (Window display only), else nullptr.
    WindowBackend* GetWindowBackend() { return windowBackend; }
    // The hidden window of the Offscreen display, else nullptr.
    GlWindow* GetOffscreenWindow() { return offscreenWindow; }
    SettingsStore& GetStore() { return *store; }

    // Runs headless frames until the game time has advanced by seconds.
    void RunFor(double seconds) { engine->RunFor(seconds); }
    // Runs window frames until the window is closed, or until the game time has advanced by seconds.
    void RunWindow(std::optional<double> seconds);

    // The folder the platform gives the game for its data ($XDG_DATA_HOME/velmora/ on Linux).
    static std::filesystem::path DefaultDataDir();

private:
    AppOptions options;
    DeploymentSettings settings;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<ads::AdService> adService;
    std::unique_ptr<TrophyService> trophyService;
    HeadlessBackend* backend = nullptr;
    WindowBackend* windowBackend = nullptr;
    GlWindow* offscreenWindow = nullptr;
    OpenAlDevice audio{options.assetDir};
    std::unique_ptr<Engine> engine;
};

} // namespace velmora
