// Drawing on demand: a window draws again only what changed since the frame it shows, and the picture
// it keeps is the picture a whole frame would draw.

#include "platform/render/OffscreenGame.h"
#include "platform/render/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{

int LargestDifference(const Picture& a, const Picture& b)
{
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (i % 4 != 3)
            most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return most;
}

// What the window shows, against the same frame drawn whole into the window again. (The window's own
// surface, not a framebuffer like ReadFrame's, since a depth buffer of another kind may settle a tie
// between touching faces another way at a pixel or two.)
int KeptAgainstWhole(OffscreenGame& game)
{
    const Picture kept = game.Shown();
    game.Window().GetRenderer().ForgetShown();
    game.Window().Present(game.GetScene());
    EXPECT_EQ(game.Stats().redraw, render::FramePlan::Redraw::Whole);
    return LargestDifference(kept, game.Shown());
}

void CheckIdleBoardAndTap()
{
    OffscreenGame game({540, 960});
    game.StartGame();
    game.Driver().Wait(2.0); // the queue head's glow has faded in
    game.SetPresenting(true);
    // The first presented frames draw whole, and again when the pictures of the interface arrive.
    game.GetEngine().Frame();
    PictureRequest::FinishAll();
    game.GetEngine().Frame();

    using Redraw = render::FramePlan::Redraw;
    const long window = 540L * 960L;
    int whole = 0;
    long mostPixels = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        game.GetEngine().Frame();
        whole += game.Stats().redraw == Redraw::Whole ? 1 : 0;
        mostPixels = std::max(mostPixels, game.Stats().drawnPixels);
    }
    EXPECT_EQ(whole, 0);
    // At most the queue head's pulse: a small box, not the window.
    EXPECT_LT(mostPixels, window / 20);
    // What the window kept through those frames is what a whole frame draws.
    EXPECT_EQ(KeptAgainstWhole(game), 0);

    const GameView::Board board = game.View().BoardTypes();
    const auto free = std::find(board.begin(), board.end(), rules::EMPTY);
    ASSERT_NE(free, board.end());
    const int tile = static_cast<int>(free - board.begin());
    const glm::vec2 point = *game.View().TileScreenPoint(tile / rules::BOARD_SIDE, tile % rules::BOARD_SIDE);
    game.Driver().TapTile(tile / rules::BOARD_SIDE, tile % rules::BOARD_SIDE);
    // The press and the release take a frame each; the frame that places the building shows it.
    bool drawnOverTile = false;
    for (int frame = 0; frame < 3 && !drawnOverTile; ++frame)
    {
        game.GetEngine().Frame();
        const render::FrameStats& stats = game.Stats();
        drawnOverTile = game.View().BoardTypes() != board && stats.redraw != Redraw::Nothing &&
                        stats.damage.Contains(point);
    }
    EXPECT_TRUE(drawnOverTile) << "the tap's building is not drawn within the frames of the tap";
    // Through the move's fall, shake and pop-ups the kept picture stays right, checked every third
    // frame (a check draws whole, and the next frames change from there again).
    int worst = 0;
    for (int frame = 0; frame < 90; ++frame)
    {
        game.GetEngine().Frame();
        if (frame % 3 == 2)
            worst = std::max(worst, KeptAgainstWhole(game));
    }
    EXPECT_EQ(worst, 0);
}

// Both ways of keeping the frame: on the surface (the offscreen driver's one buffer) and in a
// framebuffer copied to the surface (every other driver, and the web).
TEST(RenderTest, AnIdleBoardDrawsNoWholeFrameAndATapDrawsAtOnce)
{
    {
        SCOPED_TRACE("the frame kept on the surface");
        CheckIdleBoardAndTap();
    }
    setenv("VELMORA_FRAME_IN_FRAMEBUFFER", "1", 1);
    {
        SCOPED_TRACE("the frame kept in a framebuffer");
        CheckIdleBoardAndTap();
    }
    unsetenv("VELMORA_FRAME_IN_FRAMEBUFFER");
}

} // namespace
} // namespace velmora::test
