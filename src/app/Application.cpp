/*
 * Starts the game and takes it down again. The constructor picks a frame source for the chosen
 * display, loads settings, opens the store, publishes the services through static accessors, and
 * only then builds the engine and loads the scene. The engine takes ownership of the frame source,
 * while the application keeps plain pointers to it for its getters. Because those accessors are
 * shared by the whole process, the destructor empties them once the engine is gone and before the
 * members they point to die.
 */
#include "app/Application.h"

#include "core/Trace.h"
#include "game/Game.h"
#include "game/GameClasses.h"
#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/trophies/GameJoltClient.h"
#include "platform/trophies/NullTrophyService.h"
#include "platform/ui/CanvasPass.h"
#include "services/GameJoltTrophies.h"
#include "services/HighscoreManager.h"

#include <SDL.h>
#include <chrono>
#include <cstdio>

namespace velmora
{

namespace
{
void PrintEvent(std::string_view name)
{
    // A string_view need not end in a zero byte, so the length is passed as the precision, which
    // printf requires to be an int.
    std::printf("event %.*s\n", static_cast<int>(name.size()), name.data());
    // Piped output is normally buffered in blocks; flushing lets a reader see each line as it
    // happens.
    std::fflush(stdout);
}

void PrintMode(GameAction mode)
{
    const std::string_view name = GameActionName(mode);
    std::printf("mode %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stdout);
}

void PrintIgnored(std::string_view name, GameAction mode)
{
    const std::string_view modeName = GameActionName(mode);
    std::printf("ignored %.*s in %.*s\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(modeName.size()), modeName.data());
    std::fflush(stdout);
}
} // namespace

// SDL allocates the returned string, so it is copied into the path before SDL_free. When SDL finds
// no folder, velmora-data under the working directory is used.
std::filesystem::path Application::DefaultDataDir()
{
    char* path = SDL_GetPrefPath("", "velmora");
    if (!path)
        return std::filesystem::current_path() / "velmora-data";
    std::filesystem::path folder(path);
    SDL_free(path);
    return folder;
}

Application::Application(AppOptions appOptions) : options(std::move(appOptions))
{
    RegisterGameClasses();
    // The window comes first: without a display the program ends before it touches anything else.
    std::unique_ptr<Backend> frames;
    if (options.display != Display::Headless)
        ui::CanvasPass::Install();
    switch (options.display)
    {
    case Display::Headless:
        frames = std::make_unique<HeadlessBackend>(options.frameTime);
        backend = static_cast<HeadlessBackend*>(frames.get());
        break;
    case Display::Offscreen: {
        auto offscreen = std::make_unique<OffscreenBackend>(options.assetDir, options.windowSize, options.frameTime);
        // Both plain pointers must be taken before the move below, which leaves offscreen null.
        // The objects keep their addresses when ownership passes on.
        backend = offscreen.get();
        offscreenWindow = &offscreen->GetWindow();
        frames = std::move(offscreen);
        break;
    }
    case Display::Window: {
        GlWindow::Options window;
        window.size = options.windowSize;
        window.icon = options.assetDir / "Pictures" / "Icon.png";
        auto windowed = std::make_unique<WindowBackend>(options.assetDir, window);
        windowBackend = windowed.get();
        // A phone may end the app without more warning once it is in the background.
        windowBackend->SetOnBackground([this] {
            // The callback is registered before the store is opened further down, so it may find
            // none yet.
            if (store)
                store->Flush();
        });
        frames = std::move(windowed);
        break;
    }
    }
    const EnvironmentLookup environment = ProcessEnvironment();
    // Without --config the default file is read if there is one.
    settings = LoadDeploymentSettings(options.configFile.empty() ? nullptr : &options.configFile, environment);
    // Missing values do not stop the start: an absent ad unit becomes an empty id, and incomplete
    // trophy settings select the null service.
    WarnAboutMissingSettings(settings);

    const std::filesystem::path dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    store = SettingsStore::Open(dataDir / "settings.db");
    SettingsStore::SetCurrent(store.get());

    // Tests for presence, not value: 0 seconds still installs the scripted service.
    if (options.scriptedAdSeconds)
    {
        adService = std::make_unique<ads::ScriptedAdService>(*options.scriptedAdSeconds);
        ads::AdService::SetCurrent(adService.get());
    }
    Game::SetInterstitialId(settings.adUnitId.value_or(""));

    const uint64_t seed = options.seed.value_or(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Seeded before the engine and scene exist, so a given seed also covers numbers drawn while
    // the scene loads.
    Random::Seed(seed);

    if (options.trace)
    {
        Trace::onEvent = PrintEvent;
        Trace::onMode = PrintMode;
        Trace::onIgnored = PrintIgnored;
    }

    engine = std::make_unique<Engine>(options.assetDir, std::move(frames));
    HighscoreManager::Configure({settings.highscoreHost, settings.highscoreCredential,
                                 settings.highscoreCaFile.value_or("")},
                                &engine->GetHttpClient());
    // All four values are needed; with three of them set, the null service is still chosen.
    if (settings.gamejoltGameId && settings.gamejoltPrivateKey && settings.gamejoltUsername && settings.gamejoltToken)
        trophyService = std::make_unique<GameJoltClient>(
            settings.gamejoltApiUrl.value_or(DeploymentSettings::DEFAULT_GAMEJOLT_API_URL), *settings.gamejoltGameId,
            *settings.gamejoltPrivateKey, *settings.gamejoltUsername, *settings.gamejoltToken,
            settings.highscoreCaFile.value_or(""));
    else
        trophyService = std::make_unique<NullTrophyService>();
    engine->SetTrophyService(trophyService.get());
    GameJoltTrophies::Configure(trophyService.get(), {settings.trophyBronze, settings.trophySilver,
                                                      settings.trophyGold, settings.trophyPlatinum});
    if (options.sound)
        audio.Open();
    engine->LoadScene("Scene");
}

// Needs the Window display, since windowBackend is null otherwise. With seconds at 0 no frame
// runs.
void Application::RunWindow(std::optional<double> seconds)
{
    // The small margin absorbs rounding in summed frame times: for 2 seconds, a total of
    // 1.9999999999 already ends the loop instead of costing another frame.
    const double end = seconds ? *seconds - 1e-9 : 0.0;
    double elapsed = 0.0;
    while (!windowBackend->QuitRequested() && (!seconds || elapsed < end))
    {
        engine->Frame();
        elapsed = Time::GameTime();
    }
}

Application::~Application()
{
    // Goes first because the engine and its scene hold pointers to the services cleared below.
    engine.reset();
    GameJoltTrophies::Configure(nullptr, {});
    HighscoreManager::Configure({}, nullptr);
    if (options.trace)
    {
        Trace::onEvent = nullptr;
        Trace::onMode = nullptr;
        Trace::onIgnored = nullptr;
    }
    ads::AdService::SetCurrent(nullptr);
    // Flushed after the engine is destroyed, so values stored during its teardown are written too.
    if (store)
        store->Flush();
    SettingsStore::SetCurrent(nullptr);
}

} // namespace velmora
