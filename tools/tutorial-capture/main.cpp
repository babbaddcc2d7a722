// velmora-tutorial-capture: the tutorial's frame animations, filmed from the game itself. Each page's
// demonstration continues a prepared saved game in a hidden square window, without the user interface,
// presses a tile (or buys a joker building) and writes one small PNG per frame at 30 frames a second.
#include "app/Application.h"
#include "app/GameDriver.h"
#include "board/Grid.h"
#include "rules/BoardRules.h"
#include "core/GameEvent.h"
#include "core/GameEventManager.h"
#include "core/SharedGameData.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/Camera.h"
#include "platform/render/Picture.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screenshot.h"
#include "services/GameState.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

namespace velmora
{
namespace
{

constexpr float FRAME_TIME = 1.0f / 30.0f;
// Half the view's height in world units: the middle three by three tiles and what stands on them.
constexpr float ZOOM = 2.4f;

struct Demonstration
{
    int page = 0;
    int frames = 0;
    // The board to continue: building types by tile (x, y), -1 for none; the queue, head first.
    std::vector<std::pair<glm::ivec2, int>> buildings;
    std::array<int32_t, rules::QUEUE_LENGTH> queue{};
    glm::ivec2 tap{0};
    // A joker building bought before the tap, or -1; the tap waits until the board has made it.
    int joker = -1;
};

const std::vector<Demonstration>& Demonstrations()
{
    static const std::vector<Demonstration> list = {
        // A placement: the next building drops onto the free tile that is pressed.
        {0, 24, {{{1, 1}, 1}, {{3, 1}, 0}, {{1, 3}, 2}, {{3, 3}, 0}}, {2, 0, 1}, {2, 2}, -1},
        // Three alike merge: two tents beside the pressed tile and a tent at the queue's head.
        {1, 36, {{{1, 2}, 0}, {{2, 1}, 0}, {{3, 3}, 2}, {{1, 1}, 3}}, {0, 1, 0}, {2, 2}, -1},
        // A joker card buys a house, which takes the queue's head and is placed.
        {2, 48, {{{1, 2}, 2}, {{2, 1}, 2}, {{3, 3}, 1}}, {0, 0, 1}, {2, 2}, 2},
    };
    return list;
}

// Averages 2 × 2 pixels into one, so that the small frames stay smooth.
std::vector<uint8_t> HalfSize(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> half(static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2) * 4);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            for (int c = 0; c < 4; ++c)
            {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += rgba[(static_cast<size_t>(y * 2 + dy) * static_cast<size_t>(width) + static_cast<size_t>(x * 2 + dx)) * 4 + static_cast<size_t>(c)];
                half[(static_cast<size_t>(y) * static_cast<size_t>(width / 2) + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return half;
}

void Capture(const Demonstration& demo, const std::filesystem::path& assets, int size)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-tutorial-capture";
    std::filesystem::remove_all(data);
    AppOptions options;
    options.display = Display::Offscreen;
    options.windowSize = {size, size};
    options.assetDir = assets;
    options.dataDir = data;
    options.frameTime = FRAME_TIME;
    options.seed = 11 + static_cast<uint64_t>(demo.page);
    {
        Application app(options);
        Engine& engine = app.GetEngine();
        GameDriver driver(engine, app.GetBackend());
        const auto shared = [&] { return engine.GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH); };
        if (!driver.RunUntil([&] { return shared()->GetGameAction() == GameAction::MainMenu; }, 10.0))
            throw std::runtime_error("the main menu did not appear");

        SavedGame saved;
        saved.tiles.fill(rules::EMPTY);
        for (const auto& [tile, type] : demo.buildings)
            saved.tiles[static_cast<size_t>(rules::TileIndex(tile.x, tile.y))] = type;
        saved.queue = demo.queue;
        saved.joker.cards = 3;
        GameState::SaveGame(saved);
        GameState::SetHasSeenTutorialHint();
        driver.Raise("OnContinueGame");
        if (!driver.RunUntil([&] { return shared()->GetGameAction() == GameAction::HighscoreGame && driver.View().IsIdle(); }, 30.0))
            throw std::runtime_error("the saved game did not continue");
        driver.Wait(1.0);

        // The world alone, close up on the middle of the board: the tutorial's card puts its own text
        // over the frames.
        render::Renderer::SetUiPass({});
        Camera::Main()->orthographicSize = ZOOM;
        GlWindow& window = *app.GetOffscreenWindow();
        const std::filesystem::path folder = assets / "Tutorial" / ("Page_" + std::to_string(demo.page));
        std::filesystem::create_directories(folder);
        for (int frame = 0; frame < demo.frames; ++frame)
        {
            // A short rest, then the demonstration's input.
            // The joker lands in the queue as a bought one would; the menu it is bought from is not
            // filmed, so the board takes it directly.
            if (frame == 1 && demo.joker >= 0)
                driver.View().FindGrid()->PlaceJoker(demo.joker);
            if (frame == (demo.joker >= 0 ? 18 : 2))
            {
                const glm::vec3 point = Camera::Main()->WorldToScreenPoint(glm::vec3(demo.tap.x, -0.051f, demo.tap.y));
                app.GetBackend().PressPointer({point.x, point.y});
            }
            engine.Frame();
            const auto pixels = HalfSize(window.ReadFrame(engine.GetScene()), size, size);
            render::WritePng(folder / ("frame " + std::to_string(frame) + ".png"), size / 2, size / 2, pixels);
        }
        // No frame of an earlier, longer capture stays behind.
        for (int stale = demo.frames; std::filesystem::remove(folder / ("frame " + std::to_string(stale) + ".png")); ++stale)
        {
        }
    }
    std::filesystem::remove_all(data);
}

} // namespace
} // namespace velmora

int main(int argc, char** argv)
{
    CLI::App cli{"Films the tutorial's frame animations from the game"};
    std::string assets = VELMORA_ASSET_DIR;
    int size = 384;
    cli.add_option("--assets", assets, "folder of the scene data to read and write");
    cli.add_option("--size", size, "window size in pixels; the frames are half of it")->check(CLI::Range(64, 2048));
    CLI11_PARSE(cli, argc, argv);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    try
    {
        for (const auto& demo : velmora::Demonstrations())
        {
            velmora::Capture(demo, assets, size);
            std::cout << "page " << demo.page << ": " << demo.frames << " frames\n";
        }
    }
    catch (const std::exception& failure)
    {
        std::cerr << "error: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
