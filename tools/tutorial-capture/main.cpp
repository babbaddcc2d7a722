// velmora-tutorial-capture: the tutorial's frame animations, filmed from the game itself. Each page's
// demonstration continues a prepared saved game in a hidden square window, presses tiles and buttons at
// set frames and writes one palette PNG per frame at 30 frames a second. The joker page keeps the user
// interface in the picture: a card won, the joker menu and a purchase.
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
#include "PalettePng.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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

// One input of a demonstration, given in the frame it happens.
struct Step
{
    enum class Kind
    {
        Tap,    // presses the tile at tile
        Click,  // presses and releases the button on the scene object button
    } kind = Kind::Tap;
    int frame = 0;
    glm::ivec2 tile{0};
    const char* button = "";
};

struct Demonstration
{
    int page = 0;
    int frames = 0;
    // The board to continue: building types by tile (x, y), -1 for none; the queue, head first.
    std::vector<std::pair<glm::ivec2, int>> buildings;
    std::array<int32_t, rules::QUEUE_LENGTH> queue{};
    std::vector<Step> steps;
    // Half the view's height in world units.
    float zoom = 2.4f;
    // With the user interface: the gauge, the card count and the joker menu take part.
    bool withInterface = false;
    // Joker points short of the limit when the demonstration starts, and the cards held.
    int pointsShort = -1;
    int cards = 3;
    // Runs of frames (first, last) that play but are not filmed: cuts over the slow fades keep the page's
    // frames few, and the download small.
    std::vector<std::pair<int, int>> cuts;
};

const std::vector<Demonstration>& Demonstrations()
{
    using K = Step::Kind;
    static const std::vector<Demonstration> list = {
        // A placement: the next building drops onto the free tile that is pressed.
        {0, 24, {{{1, 1}, 1}, {{3, 1}, 0}, {{1, 3}, 2}, {{3, 3}, 0}}, {2, 0, 1}, {{K::Tap, 2, {2, 2}}}},
        // Three alike merge: two tents beside the pressed tile and a tent at the queue's head.
        {1, 36, {{{1, 2}, 0}, {{2, 1}, 0}, {{3, 3}, 2}, {{1, 1}, 3}}, {0, 1, 0}, {{K::Tap, 2, {2, 2}}}},
        // A placement fills the gauge and wins a card, which flies into the count; the joker menu opens
        // and buys a house with two cards; the house takes the queue's head and merges with two houses.
        {2,
         118,
         {{{1, 2}, 2}, {{2, 1}, 2}, {{3, 3}, 1}},
         {0, 0, 1},
         {{K::Tap, 2, {4, 0}}, {K::Click, 27, {}, "Joker"}, {K::Click, 60, {}, "JokerBuilding2"}, {K::Tap, 92, {2, 2}}},
         5.2f,
         true,
         0,
         1,
         {{25, 26}, {31, 52}, {65, 88}}},
    };
    return list;
}

int FilmedFrames(const Demonstration& demo)
{
    int cut = 0;
    for (const auto& [first, last] : demo.cuts)
        cut += last - first + 1;
    return demo.frames - cut;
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
        saved.joker.cards = demo.cards;
        if (demo.pointsShort >= 0)
            saved.joker.points = saved.joker.limit - demo.pointsShort;
        GameState::SaveGame(saved);
        GameState::SetHasSeenTutorialHint();
        driver.Raise("OnContinueGame");
        if (!driver.RunUntil([&] { return shared()->GetGameAction() == GameAction::HighscoreGame && driver.View().IsIdle(); }, 30.0))
            throw std::runtime_error("the saved game did not continue");
        driver.Wait(demo.withInterface ? 5.0 : 1.0); // the in-game display has faded in

        // Close up on the board; without the interface the tutorial's card puts its own text over the
        // frames.
        if (!demo.withInterface)
            render::Renderer::SetUiPass({});
        Camera::Main()->orthographicSize = demo.zoom;
        GlWindow& window = *app.GetOffscreenWindow();
        const std::filesystem::path folder = assets / "Tutorial" / ("Page_" + std::to_string(demo.page));
        std::filesystem::create_directories(folder);
        std::vector<std::vector<tutorial::Colour18>> frames;
        for (int frame = 0; frame < demo.frames; ++frame)
        {
            for (const Step& step : demo.steps)
                if (step.frame == frame && step.kind == Step::Kind::Tap)
                {
                    const glm::vec3 point = Camera::Main()->WorldToScreenPoint(glm::vec3(step.tile.x, -0.051f, step.tile.y));
                    app.GetBackend().PressPointer({point.x, point.y});
                }
                else if (step.frame == frame)
                    driver.Click(step.button);
            engine.Frame();
            const bool cut = std::any_of(demo.cuts.begin(), demo.cuts.end(),
                                         [frame](const auto& run) { return frame >= run.first && frame <= run.second; });
            if (!cut)
                frames.push_back(tutorial::ToColour18(HalfSize(window.ReadFrame(engine.GetScene()), size, size)));
        }
        const tutorial::Palette palette = tutorial::MakePalette(frames);
        for (size_t frame = 0; frame < frames.size(); ++frame)
            tutorial::WritePalettePng(folder / ("frame " + std::to_string(frame) + ".png"), size / 2, size / 2,
                                      frames[frame], palette);
        // No frame of an earlier, longer capture stays behind.
        for (int stale = static_cast<int>(frames.size()); std::filesystem::remove(folder / ("frame " + std::to_string(stale) + ".png")); ++stale)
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
    // The frames are shown about 720 canvas units wide: filmed at twice that and averaged down.
    int size = 1440;
    cli.add_option("--assets", assets, "folder of the scene data to read and write");
    cli.add_option("--size", size, "window size in pixels; the frames are half of it")->check(CLI::Range(64, 2048));
    CLI11_PARSE(cli, argc, argv);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    try
    {
        for (const auto& demo : velmora::Demonstrations())
        {
            velmora::Capture(demo, assets, size);
            std::cout << "page " << demo.page << ": " << velmora::FilmedFrames(demo) << " frames\n";
        }
    }
    catch (const std::exception& failure)
    {
        std::cerr << "error: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
