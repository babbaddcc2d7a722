#pragma once

#include "app/Config.h"
#include "platform/Engine.h"
#include "platform/ads/Advertising.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/store/SettingsStore.h"
#include "platform/trophies/TrophyService.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora
{

struct AppOptions
{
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
    HeadlessBackend& GetBackend() { return *backend; }
    SettingsStore& GetStore() { return *store; }
    TrophyService& GetTrophyService() { return *trophyService; }
    const DeploymentSettings& GetSettings() const { return settings; }

    // Runs headless frames until the game time has advanced by seconds.
    void RunFor(double seconds) { engine->RunFor(seconds); }

    // The folder the platform gives the game for its data ($XDG_DATA_HOME/velmora/ on Linux).
    static std::filesystem::path DefaultDataDir();

private:
    AppOptions options;
    DeploymentSettings settings;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<ads::AdService> adService;
    std::unique_ptr<TrophyService> trophyService;
    HeadlessBackend* backend = nullptr;
    OpenAlDevice audio{options.assetDir};
    std::unique_ptr<Engine> engine;
};

} // namespace velmora
