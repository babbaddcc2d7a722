#include "game/ModeBadge.h"
#include "services/GameSession.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

// The line names the game that is on: nothing for a normal one, the day for the daily city, the replay
// and its speed while one is watched.
TEST(ModeBadge, NamesTheDailyCityAndTheReplay)
{
    GameSession::ChooseNormal();
    EXPECT_EQ(ModeBadge::Line(), "");
    GameSession::ChooseDaily("2026-12-25");
    EXPECT_EQ(ModeBadge::Line(), "daily city  ·  2026-12-25");
    rules::Replay replay;
    replay.mode = rules::ReplayMode::Daily;
    replay.date = "2026-12-24";
    GameSession::SetPlaybackSpeed(2);
    GameSession::ChoosePlayback(replay);
    EXPECT_EQ(ModeBadge::Line(), "replay of the daily city 2026-12-24  ·  2x");
    GameSession::EndBoard();
    EXPECT_EQ(ModeBadge::Line(), "");
    GameSession::SetPlaybackSpeed(1);
}

} // namespace
} // namespace velmora
