#include "app/Application.h"
#include "core/SharedGameData.h"
#include "platform/render/Picture.h"
#include "support/GameHarness.h"
#include "support/TempFolder.h"
#include "ui/SpriteAnimator.h"
#include "ui/UITutorial.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

namespace velmora
{
namespace
{

// Every animator of the tutorial's template finds a committed frame for each of its frames, and no more;
// the frames are at least as large as the tutorial shows them, so they are sharp, and small on disk (the
// web build downloads them): palette pictures, not true colour.
TEST(TutorialFramesTest, EveryAnimatorHasAFrameFileForEachOfItsLength)
{
    std::ifstream file(std::filesystem::path(VELMORA_ASSET_DIR) / "UITutorial.json");
    ASSERT_TRUE(file);
    const auto json = nlohmann::json::parse(file);
    std::vector<std::pair<int, int>> animators;
    std::vector<float> shownWidths;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& object) {
        float width = 0.0f;
        for (const auto& component : object.value("components", nlohmann::json::array()))
            if (component.value("type", "") == "RectTransform")
                width = component.at("sizeDelta").at(0).get<float>();
        for (const auto& component : object.value("components", nlohmann::json::array()))
            if (component.value("type", "") == "SpriteAnimator")
            {
                animators.emplace_back(component.value("pageNumber", 0), component.value("length", 1));
                shownWidths.push_back(width);
            }
        for (const auto& child : object.value("children", nlohmann::json::array()))
            walk(child);
    };
    walk(json);
    ASSERT_EQ(animators.size(), 3u);
    uintmax_t bytes = 0;
    int frames = 0;
    for (size_t a = 0; a < animators.size(); ++a)
    {
        const auto [page, length] = animators[a];
        ASSERT_GE(length, 1);
        const auto folder = std::filesystem::path(VELMORA_ASSET_DIR) / ("Tutorial/Page_" + std::to_string(page));
        for (int frame = 0; frame < length; ++frame)
        {
            PictureOutcome outcome = PictureOutcome::Missing;
            const auto picture = DecodePictureFile(folder / ("frame " + std::to_string(frame) + ".png"), outcome);
            ASSERT_NE(picture, nullptr) << "page " << page << " frame " << frame;
            EXPECT_EQ(picture->width, picture->height);
            EXPECT_GE(static_cast<float>(picture->width), shownWidths[a]) << "page " << page << " frame " << frame;
            bytes += std::filesystem::file_size(folder / ("frame " + std::to_string(frame) + ".png"));
            ++frames;
        }
        EXPECT_FALSE(std::filesystem::exists(folder / ("frame " + std::to_string(length) + ".png"))) << "page " << page;
    }
    // A true-colour frame of that size takes about 300 kB.
    EXPECT_LT(bytes / static_cast<uintmax_t>(frames), 64u * 1024u) << "frames average " << bytes / static_cast<uintmax_t>(frames) << " bytes";
}

// A missing frame leaves an empty entry, shown as no picture when its turn comes; a file that is not a
// picture stops that animation's loading for good, and the other animations play on.
TEST(TutorialFramesTest, AMissingFrameShowsNoPictureAndABrokenOneStopsOnlyItsAnimation)
{
    test::TempFolder assets;
    std::filesystem::copy(VELMORA_ASSET_DIR, assets.Path(), std::filesystem::copy_options::recursive);
    assets.Write("Tutorial/Page_1/frame 3.png", "this is not a picture");
    std::filesystem::remove(assets.Path() / "Tutorial/Page_2/frame 5.png");

    test::TempFolder data;
    AppOptions options;
    options.assetDir = assets.Path();
    options.dataDir = data.Path();
    options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    options.seed = 2;
    test::GameHarness game(options, test::GameHarness::Pictures::WaitEachFrame);
    Engine& engine = game.GetEngine();
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Raise("OnNewGame");
    ASSERT_TRUE(game.RunUntilMode(GameAction::Tutorial));
    game.Raise("OnTutorialHintYes");
    ASSERT_TRUE(game.RunUntil([&] { return engine.GetScene().Find("UITutorial") != nullptr; }));
    auto* tutorial = engine.GetScene().Find("UITutorial")->GetComponent<UITutorial>();
    ASSERT_EQ(tutorial->spriteAnimators.size(), 3u);
    SpriteAnimator* broken = tutorial->spriteAnimators[1];
    SpriteAnimator* gappy = tutorial->spriteAnimators[2];

    ASSERT_TRUE(game.RunUntil([&] { return tutorial->spriteAnimators[0]->IsCompleteLoading() && gappy->IsCompleteLoading(); }));
    PictureRequest::FinishAll();
    for (int frame = 0; frame < 120; ++frame)
        engine.Frame();
    EXPECT_FALSE(broken->IsCompleteLoading());

    // Page 1 never moves; page 2 shows nothing exactly while its missing frame is up.
    game.Raise("OnTutorialNext");
    for (int frame = 0; frame < 60; ++frame)
        engine.Frame();
    EXPECT_EQ(broken->GetFrameNumber(), 0);
    game.Raise("OnTutorialNext");
    int missingShown = 0;
    for (int frame = 0; frame < 240; ++frame)
    {
        engine.Frame();
        if (gappy->GetFrameNumber() == 0)
            continue;
        const bool missingTurn = gappy->GetFrameNumber() % gappy->GetLength() == 5;
        EXPECT_EQ(gappy->image->picture == nullptr, missingTurn) << "frame " << gappy->GetFrameNumber();
        missingShown += missingTurn;
    }
    EXPECT_GT(missingShown, 0);
}

} // namespace
} // namespace velmora
