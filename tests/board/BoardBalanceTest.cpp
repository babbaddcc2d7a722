#include "board/BoardFixture.h"
#include "scenery/Environment.h"
#include "platform/frame/Random.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace velmora
{
namespace
{

// The board as types by tile index (rules::TileIndex), -1 for empty: the bot's picture of the game.
using Board = rules::Board;

class BoardBalanceTest : public test::BoardFixture
{
public:
    // Plays one new game to its end: each move takes the free tile with the highest immediate score,
    // then the one that leaves the most tiles free, then the one with most neighbours of the type.
    int PlayGreedyGame()
    {
        CreateGrid(true);
        EXPECT_TRUE(WaitUntilIdle());
        while (shared->isRunning)
        {
            const Board board = grid->BoardTypes();
            const int head = QueueTypes().front();
            std::tuple<int, int, int> best{-1, -1, -1};
            int choice = -1;
            for (int i = 0; i < rules::TILE_COUNT; ++i)
            {
                if (board[static_cast<size_t>(i)] != rules::EMPTY)
                    continue;
                const rules::Placement placement = rules::Place(board, i, head, shared->mergeScore);
                const int free = static_cast<int>(std::count(placement.board.begin(), placement.board.end(), rules::EMPTY));
                int same = 0;
                const rules::Neighbors around = rules::NeighborsOf(i);
                for (int n = 0; n < around.count; ++n)
                    same += board[static_cast<size_t>(around.tiles[static_cast<size_t>(n)])] == head ? 1 : 0;
                const std::tuple<int, int, int> key{placement.TotalScore(), free, same};
                if (key > best)
                {
                    best = key;
                    choice = i;
                }
            }
            const int before = shared->populationScore;
            Tap(rules::TileX(choice), rules::TileY(choice));
            if (!RunUntil([this] { return !shared->isRunning || IsIdle(); }))
                return -1;
            // The board scored what the rules say.
            EXPECT_EQ(shared->populationScore - before, std::get<0>(best));
        }
        const int population = shared->populationScore;
        Scene().Destroy(grid->GetSceneObject());
        if (auto* scenery = level->environment.Get())
            Scene().Destroy(scenery->GetSceneObject());
        RunSeconds(FRAME_TIME);
        return population;
    }
};

// Whole games played by a greedy bot: every move scores exactly what the rules say, and every game
// ends with a full board. With VELMORA_BOT_GAMES=n it plays n games and prints their median, the
// figure the shared data's scores are tuned by.
TEST_F(BoardBalanceTest, GreedyBotGamesScoreByTheRulesUntilTheBoardIsFull)
{
    const char* requested = std::getenv("VELMORA_BOT_GAMES");
    const int games = requested ? std::max(1, std::atoi(requested)) : 3;
    Random::Seed(2024);
    std::vector<int> populations;
    for (int game = 0; game < games; ++game)
    {
        const int population = PlayGreedyGame();
        ASSERT_GT(population, 0) << "game " << game << " never ended";
        EXPECT_EQ(Count("OnGameOver"), game + 1);
        populations.push_back(population);
    }
    std::sort(populations.begin(), populations.end());
    const int median = populations[populations.size() / 2];
    RecordProperty("medianPopulation", median);
    std::printf("greedy bot: median population %d over %d games (lowest %d, highest %d)\n", median, games,
                populations.front(), populations.back());
}

} // namespace
} // namespace velmora
