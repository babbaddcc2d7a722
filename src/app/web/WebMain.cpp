// The program on the page: the browser calls one frame at a time (requestAnimationFrame), so the game's
// frame loop, the storage and the page's script hook all run in steps of one frame. Page query arguments
// arrive as program arguments (web/page.js): --seed N, --trace, and --script, which the page passes only
// when it is opened with ?script and which turns the script hook on.
#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "app/ScriptRunner.h"
#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/ui/PointerDispatch.h"

#include <SDL.h>
#include <emscripten.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace velmora::web
{

namespace
{
// Where IndexedDB keeps the settings store (Emscripten's IDBFS), and the page's deployment settings.
constexpr const char* DATA_DIR = "/data";
constexpr const char* CONFIG_FILE = "/config.toml";
// A sum of frame times reaches a deadline only up to rounding.
constexpr double TIME_EPSILON = 1e-9;

// Mounts IDBFS at /data and reads it back, and fetches config.toml from beside the page into
// /config.toml; then calls _velmora_storage_ready(persistent). Where IndexedDB is refused (a private
// window), one warning, and /data stays in memory for this visit.
EM_JS(void, StartStorage, (const char* dataDir, const char* configFile), {
    var dir = UTF8ToString(dataDir);
    var config = UTF8ToString(configFile);
    FS.mkdir(dir);
    var storage = new Promise(function(resolve) {
        var refused = function(why) {
            console.warn("Velmora: this browser keeps no saved game (IndexedDB is unavailable: " + why +
                         "); the game plays, but nothing is kept after the page closes.");
            resolve(false);
        };
        try {
            if (typeof indexedDB === "undefined") return refused("no indexedDB");
            // Some private windows refuse only at open time: ask once before mounting.
            var probe = indexedDB.open("velmora-probe");
            probe.onerror = function() { refused(String(probe.error)); };
            probe.onsuccess = function() {
                probe.result.close();
                FS.mount(IDBFS, {}, dir);
                FS.syncfs(true, function(error) {
                    if (error) { FS.unmount(dir); return refused(String(error)); }
                    resolve(true);
                });
            };
        } catch (error) {
            refused(String(error));
        }
    });
    var settings = fetch("config.toml", { cache: "no-cache" }).then(function(response) {
        return response.ok ? response.arrayBuffer() : null;
    }).then(function(bytes) {
        if (bytes) FS.writeFile(config, new Uint8Array(bytes));
    }, function() {});
    Promise.all([storage, settings]).then(function(results) {
        Module.velmoraPersistent = results[0];
        Module._velmora_storage_ready(results[0] ? 1 : 0);
    });
});

// Writes /data to IndexedDB, one write at a time: a change while one runs is written after it.
EM_JS(void, SyncStorage, (), {
    if (!Module.velmoraPersistent) return;
    if (Module.velmoraSyncing) { Module.velmoraSyncAgain = true; return; }
    Module.velmoraSyncing = true;
    FS.syncfs(false, function(error) {
        Module.velmoraSyncing = false;
        if (error) console.warn("Velmora: the saved game could not be written to IndexedDB: " + error);
        // Writes that reached IndexedDB, for a test that reloads once the game is kept.
        else Module.velmoraWrites = (Module.velmoraWrites || 0) + 1;
        if (Module.velmoraSyncAgain) { Module.velmoraSyncAgain = false; _velmora_sync_storage(); }
    });
});

// A hidden page may be closed without further warning: the store is flushed and written out then.
EM_JS(void, WatchPageHidden, (), {
    var hidden = function() { Module._velmora_page_hidden(); };
    document.addEventListener("visibilitychange", function() {
        if (document.visibilityState === "hidden") hidden();
    });
    window.addEventListener("pagehide", hidden);
});

EM_JS(void, ReportFrame, (double milliseconds), {
    if (Module.velmoraFrame) Module.velmoraFrame(milliseconds);
});

EM_JS(void, MarkMainMenu, (), {
    performance.mark("velmora-main-menu");
});

EM_JS(void, ReportScript, (const char* output, int failed), {
    if (Module.velmoraScriptDone) Module.velmoraScriptDone(UTF8ToString(output), !!failed);
});

// The settings store's files change on every commit; their sizes and times tell that one happened.
std::string StoreStamp()
{
    std::string stamp;
    for (const char* suffix : {"", "-wal"})
    {
        struct stat info{};
        const std::string file = std::string(DATA_DIR) + "/settings.db" + suffix;
        if (stat(file.c_str(), &info) == 0)
            stamp += std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + ";";
    }
    return stamp;
}

class Page
{
public:
    explicit Page(AppOptions appOptions, bool scriptHook) : options(std::move(appOptions)), scripted(scriptHook) {}

    void StorageReady() { storageReady = true; }

    void Frame()
    {
        const double start = emscripten_get_now();
        if (!application)
        {
            if (!storageReady)
                return;
            Start();
        }
        BeforeFrame();
        application->GetEngine().Frame();
        AfterFrame();
        if (!mainMenuMarked && MainMenuDrawn())
        {
            mainMenuMarked = true;
            MarkMainMenu();
        }
        if (const std::string stamp = StoreStamp(); stamp != storeStamp)
        {
            storeStamp = stamp;
            SyncStorage();
        }
        ReportFrame(emscripten_get_now() - start);
    }

    void QueueScript(std::string line)
    {
        if (!scripted)
        {
            ReportScript("the page was not opened with ?script", 1);
            return;
        }
        lines.push_back(std::move(line));
    }

    void PageHidden()
    {
        if (application)
            application->GetStore().Flush();
        storeStamp = StoreStamp();
        SyncStorage();
    }

    // The page's back gesture, as the escape key.
    void Escape() { PushKey(SDL_KEYDOWN); }

private:
    // The frame just drawn shows the main menu: its panel is there, fading in or shown.
    bool MainMenuDrawn() const
    {
        const SceneObject* button = application->GetEngine().GetScene().Find("NewGame");
        return button && button->IsActiveInHierarchy();
    }

    void Start()
    {
        struct stat info{};
        if (stat(CONFIG_FILE, &info) == 0)
            options.configFile = CONFIG_FILE;
        options.dataDir = DATA_DIR;
        application = std::make_unique<Application>(options);
        view = std::make_unique<GameView>(application->GetEngine());
        // Raise, dump and locate run no frames, so the scripted backend below is never stepped: the
        // commands that run frames are stepped here, one browser frame at a time.
        driver = std::make_unique<GameDriver>(application->GetEngine(), unusedBackend, GameDriver::Start::Now);
        runner = std::make_unique<ScriptRunner>(*driver, output);
        storeStamp = StoreStamp();
        WatchPageHidden();
    }

    void Finish(const std::string& text, bool failed)
    {
        active.reset();
        ReportScript(text.c_str(), failed ? 1 : 0);
    }

    void Fail(const ScriptCommand& command, const std::string& message)
    {
        Finish(ScriptError(command.line, message).what(), true);
    }

    // A pointer or key event as SDL delivers the browser's own, for the window backend's next frame.
    void PushPointer(Uint32 type, glm::vec2 screenPoint)
    {
        GlWindow& window = application->GetWindowBackend()->GetWindow();
        const glm::vec2 scale = glm::vec2(window.GetWindowSize()) / glm::max(glm::vec2(window.GetDrawableSize()), 1.0f);
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(std::lround(screenPoint.x * scale.x));
        event.button.y = static_cast<Sint32>(std::lround(screenPoint.y * scale.y));
        SDL_PushEvent(&event);
    }

    void PushKey(Uint32 type)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = SDLK_ESCAPE;
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        SDL_PushEvent(&event);
    }

    bool Holds(const ScriptCommand& command) const
    {
        return command.kind == ScriptCommandKind::Until ? view->Mode() == command.mode : view->IsIdle();
    }

    // Takes the next line when none runs: runs it at once when it needs no frames, otherwise starts it
    // (a press goes into this frame's input).
    void BeforeFrame()
    {
        if (active || lines.empty())
            return;
        const std::string text = std::move(lines.front());
        lines.pop_front();
        ++lineNumber;
        std::optional<ScriptCommand> parsed;
        try
        {
            parsed = ParseScriptLine(text, lineNumber, [this](std::string_view name) { return driver->IsKnownEvent(name); });
        }
        catch (const ScriptError& failure)
        {
            ReportScript(failure.what(), 1);
            return;
        }
        if (!parsed)
        {
            ReportScript("", 0);
            return;
        }
        active = std::move(parsed);
        ScriptCommand& command = *active;
        try
        {
            switch (command.kind)
            {
            case ScriptCommandKind::Wait:
            case ScriptCommandKind::Until:
            case ScriptCommandKind::Idle:
                deadline = Time::GameTime() + command.seconds - TIME_EPSILON;
                if (command.kind != ScriptCommandKind::Wait && Holds(command))
                    Finish("", false);
                return;
            case ScriptCommandKind::Tap: {
                const std::optional<glm::vec2> point = view->TileScreenPoint(command.tileX, command.tileY);
                if (!view->FindGrid() || !point)
                    return Fail(command, "tap: there is no board, or no tile (" + std::to_string(command.tileX) +
                                             ", " + std::to_string(command.tileY) + ")");
                pressPoint = *point;
                break;
            }
            case ScriptCommandKind::TapScreen:
                pressPoint = command.screenPoint;
                break;
            case ScriptCommandKind::Click: {
                const SceneObject* widget = application->GetEngine().GetScene().Find(command.name);
                pressPoint = widget ? ui::PointerDispatch::ScreenCenterOf(*widget, application->GetEngine().GetScreenSize())
                                    : glm::vec2(-1.0f);
                if (pressPoint.x < 0.0f || pressPoint.y < 0.0f)
                    return Fail(command, "click: '" + command.name + "' is not a widget on a canvas");
                break;
            }
            case ScriptCommandKind::PressEscape:
                PushKey(SDL_KEYDOWN);
                pressed = true;
                return;
            default: {
                // Raise, dump, locate and quit: the desktop's own runner, on this frame's state.
                output.str("");
                runner->Execute(command);
                Finish(output.str(), false);
                return;
            }
            }
            PushPointer(SDL_MOUSEBUTTONDOWN, pressPoint);
            pressed = true;
        }
        catch (const AutomationError& failure)
        {
            Finish(failure.what(), true);
        }
    }

    // Ends the running line once its condition holds after the frame; a press is released in the next.
    void AfterFrame()
    {
        if (!active)
            return;
        const ScriptCommand& command = *active;
        switch (command.kind)
        {
        case ScriptCommandKind::Wait:
            if (Time::GameTime() >= deadline)
                Finish("", false);
            break;
        case ScriptCommandKind::Until:
        case ScriptCommandKind::Idle:
            if (Holds(command))
                Finish("", false);
            else if (Time::GameTime() >= deadline)
            {
                std::ostringstream message;
                if (command.kind == ScriptCommandKind::Until)
                    message << "until: the mode is still " << GameActionName(view->Mode()) << ", not "
                            << GameActionName(command.mode) << ", after " << command.seconds << " s";
                else
                    message << "idle: the board did not become ready within " << command.seconds << " s (mode "
                            << GameActionName(view->Mode()) << ")";
                Fail(command, message.str());
            }
            break;
        case ScriptCommandKind::PressEscape:
            PushKey(SDL_KEYUP);
            Finish("", false);
            break;
        default:
            if (pressed)
            {
                PushPointer(SDL_MOUSEBUTTONUP, pressPoint);
                pressed = false;
            }
            else
                Finish("", false);
            break;
        }
    }

    AppOptions options;
    const bool scripted;
    bool storageReady = false;
    std::unique_ptr<Application> application;
    std::unique_ptr<GameView> view;
    HeadlessBackend unusedBackend;
    std::unique_ptr<GameDriver> driver;
    std::ostringstream output;
    std::unique_ptr<ScriptRunner> runner;
    std::deque<std::string> lines;
    int lineNumber = 0;
    std::optional<ScriptCommand> active;
    double deadline = 0.0;
    glm::vec2 pressPoint{0.0f};
    bool pressed = false;
    bool mainMenuMarked = false;
    std::string storeStamp;
};

Page* page = nullptr;

void RunFrame(void* self)
{
    try
    {
        static_cast<Page*>(self)->Frame();
    }
    catch (const std::exception& failure)
    {
        // The page shows what stopped the game (Module.onAbort).
        log::Error(failure.what());
        emscripten_cancel_main_loop();
        EM_ASM({ if (Module.onAbort) Module.onAbort(UTF8ToString($0)); }, failure.what());
    }
}
} // namespace

} // namespace velmora::web

extern "C"
{
EMSCRIPTEN_KEEPALIVE void velmora_script(const char* line)
{
    if (velmora::web::page)
        velmora::web::page->QueueScript(line);
}

EMSCRIPTEN_KEEPALIVE void velmora_storage_ready(int)
{
    if (velmora::web::page)
        velmora::web::page->StorageReady();
}

EMSCRIPTEN_KEEPALIVE void velmora_page_hidden()
{
    if (velmora::web::page)
        velmora::web::page->PageHidden();
}

EMSCRIPTEN_KEEPALIVE void velmora_sync_storage()
{
    velmora::web::SyncStorage();
}

EMSCRIPTEN_KEEPALIVE void velmora_escape()
{
    if (velmora::web::page)
        velmora::web::page->Escape();
}
}

int main(int argc, char** argv)
{
    CLI::App cli{"Velmora, a city-merge puzzle, on a page"};
    cli.allow_extras();
    velmora::AppOptions options;
    uint64_t seed = 0;
    bool scripted = false;
    cli.add_flag("--trace", options.trace, "print each named event raised and each mode change");
    cli.add_option("--seed", seed, "seed of the random generator, for repeatable runs");
    cli.add_flag("--script", scripted, "accept script lines from the page (velmora_script)");
    CLI11_PARSE(cli, argc, argv);
    if (cli.count("--seed"))
        options.seed = seed;
    options.display = velmora::Display::Window;
    options.assetDir = VELMORA_ASSET_DIR;
    // Emscripten's OpenAL opens a suspended Web Audio context and resumes it at the first tap, click or
    // key: browsers play nothing before a gesture.
    options.sound = true;

    velmora::web::page = new velmora::web::Page(options, scripted);
    velmora::web::StartStorage(velmora::web::DATA_DIR, velmora::web::CONFIG_FILE);
    emscripten_set_main_loop_arg(velmora::web::RunFrame, velmora::web::page, 0, false);
    return 0;
}
