#include "app/Application.h"
#include "core/SharedGameData.h"
#include "platform/render/Picture.h"
#include "support/TempFolder.h"
#include "ui/SpriteAnimator.h"
#include "ui/UITutorial.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace velmora
{
namespace
{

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
    Application app(options);
    Engine& engine = app.GetEngine();
    // Headless frames take microseconds; each waits for the decodes asked for before it, so the
    // frames' outcome does not depend on the machine's speed.
    const auto runUntil = [&](const std::function<bool()>& condition) {
        for (int frame = 0; frame < 3000 && !condition(); ++frame)
        {
            engine.Frame();
            PictureRequest::WaitDecoded();
        }
        return condition();
    };
    const auto mode = [&] { return engine.GetResources().LoadAsset<SharedGameData>("SharedData/SharedGameData")->GetGameAction(); };
    const auto raise = [&](const std::string& name) { engine.GetResources().LoadAsset<GameEvent>("Events/" + name)->Raise(); };
    engine.Frame();
    ASSERT_TRUE(runUntil([&] { return mode() == GameAction::MainMenu; }));
    raise("OnNewGame");
    ASSERT_TRUE(runUntil([&] { return mode() == GameAction::Tutorial; }));
    raise("OnTutorialHintYes");
    ASSERT_TRUE(runUntil([&] { return engine.GetScene().Find("UITutorial") != nullptr; }));
    auto* tutorial = engine.GetScene().Find("UITutorial")->GetComponent<UITutorial>();
    ASSERT_EQ(tutorial->spriteAnimators.size(), 3u);
    SpriteAnimator* broken = tutorial->spriteAnimators[1];
    SpriteAnimator* gappy = tutorial->spriteAnimators[2];

    ASSERT_TRUE(runUntil([&] { return tutorial->spriteAnimators[0]->IsCompleteLoading() && gappy->IsCompleteLoading(); }));
    PictureRequest::FinishAll();
    for (int frame = 0; frame < 120; ++frame)
        engine.Frame();
    EXPECT_FALSE(broken->IsCompleteLoading());

    // Page 1 never moves; page 2 shows nothing exactly while its missing frame is up.
    raise("OnTutorialNext");
    for (int frame = 0; frame < 60; ++frame)
        engine.Frame();
    EXPECT_EQ(broken->GetFrameNumber(), 0);
    raise("OnTutorialNext");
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
