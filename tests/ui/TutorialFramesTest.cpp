#include "app/Application.h"
#include "core/SharedGameData.h"
#include "platform/render/Picture.h"
#include "support/GameHarness.h"
#include "support/TempFolder.h"
#include "ui/SpriteAnimator.h"
#include "ui/UITutorial.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace velmora
{
namespace
{

// A new game whose tutorial hint is answered with yes, until the tutorial is up; nullptr if it never is.
UITutorial* OpenTutorial(test::GameHarness& game)
{
    Engine& engine = game.GetEngine();
    if (!game.RunUntilMode(GameAction::MainMenu))
        return nullptr;
    game.Raise("OnNewGame");
    if (!game.RunUntilMode(GameAction::Tutorial))
        return nullptr;
    game.Raise("OnTutorialHintYes");
    if (!game.RunUntil([&] { return engine.GetScene().Find("UITutorial") != nullptr; }))
        return nullptr;
    return engine.GetScene().Find("UITutorial")->GetComponent<UITutorial>();
}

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

// While a page plays, each frame shown is the picture of that frame's file, one after another, the image
// never goes blank waiting for a decode, and only the shown and the next frame of an animator are held
// in pixels: so whether the decodes keep up with the frames or come several frames late.
TEST(TutorialFramesTest, EachShownFrameIsItsFilesPictureAndFewAreDecodedAtOnce)
{
    test::TempFolder data;
    AppOptions options;
    options.assetDir = VELMORA_ASSET_DIR;
    options.dataDir = data.Path();
    options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    test::GameHarness game(options, test::GameHarness::Pictures::WaitEachFrame);
    Engine& engine = game.GetEngine();
    UITutorial* tutorial = OpenTutorial(game);
    ASSERT_NE(tutorial, nullptr);
    ASSERT_FALSE(tutorial->spriteAnimators.empty());
    ASSERT_TRUE(game.RunUntil([&] {
        return std::all_of(tutorial->spriteAnimators.begin(), tutorial->spriteAnimators.end(),
                           [](const SpriteAnimator* animator) { return animator->IsCompleteLoading(); });
    }));

    // The first page is open.
    SpriteAnimator* animator = tutorial->spriteAnimators[0];
    const int length = animator->GetLength();
    const auto folder = std::filesystem::path(VELMORA_ASSET_DIR) / ("Tutorial/Page_" + std::to_string(animator->GetPageNumber()));
    // Frames between the waits for the decoder: 1 keeps up; 7 leaves most decodes late at their turn
    // (a frame is due every other frame).
    for (const int waitEvery : {1, 7})
    {
        SCOPED_TRACE("waiting for the decoder every " + std::to_string(waitEvery) + " frames");
        int shown = animator->GetFrameNumber();
        int checked = 0;
        size_t mostDecoded = 0;
        for (int frame = 1; frame < 20 * length && checked <= length + 1; ++frame)
        {
            engine.Frame();
            if (frame % waitEvery == 0)
                PictureRequest::WaitDecoded();
            mostDecoded = std::max(mostDecoded, PictureRequest::DecodedFromCompressedAlive());
            if (shown > 0)
            {
                ASSERT_NE(animator->image->picture, nullptr) << "blank after frame " << shown;
            }
            if (animator->GetFrameNumber() == shown)
                continue;
            ASSERT_EQ(animator->GetFrameNumber(), shown + 1) << "a frame was skipped";
            shown = animator->GetFrameNumber();
            PictureOutcome outcome = PictureOutcome::Missing;
            const auto expected = DecodePictureFile(folder / ("frame " + std::to_string(shown % length) + ".png"), outcome);
            ASSERT_NE(expected, nullptr);
            ASSERT_NE(animator->image->picture, nullptr) << "frame " << shown;
            EXPECT_EQ(animator->image->picture->width, expected->width);
            EXPECT_TRUE(animator->image->picture->pixels == expected->pixels) << "frame " << shown;
            ++checked;
        }
        EXPECT_GT(checked, length) << "the animation did not play round";
        // The open page's animator holds its shown and next frames; the others, not playing, at most
        // the next one each.
        EXPECT_GE(mostDecoded, 1u);
        EXPECT_LE(mostDecoded, tutorial->spriteAnimators.size() + 1);
    }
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
    UITutorial* tutorial = OpenTutorial(game);
    ASSERT_NE(tutorial, nullptr);
    ASSERT_EQ(tutorial->spriteAnimators.size(), 3u);
    SpriteAnimator* broken = tutorial->spriteAnimators[1];
    SpriteAnimator* gappy = tutorial->spriteAnimators[2];

    ASSERT_TRUE(game.RunUntil([&] { return tutorial->spriteAnimators[0]->IsCompleteLoading() && gappy->IsCompleteLoading(); }));
    PictureRequest::FinishAll();
    for (int frame = 0; frame < 120; ++frame)
        game.Frame();
    EXPECT_FALSE(broken->IsCompleteLoading());

    // Page 1 never moves; page 2 shows nothing exactly while its missing frame is up.
    game.Raise("OnTutorialNext");
    for (int frame = 0; frame < 60; ++frame)
        game.Frame();
    EXPECT_EQ(broken->GetFrameNumber(), 0);
    game.Raise("OnTutorialNext");
    int missingShown = 0;
    for (int frame = 0; frame < 240; ++frame)
    {
        game.Frame();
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
