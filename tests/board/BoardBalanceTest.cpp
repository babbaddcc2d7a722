#include "board/BoardFixture.h"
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

std::vector<int> Neighbours(int i)
{
    const int x = i / 5;
    const int y = i % 5;
    std::vector<int> out;
    if (x <= 3)
        out.push_back(i + 5);
    if (y >= 1)
        out.push_back(i - 1);
    if (x >= 1)
        out.push_back(i - 5);
    if (y <= 3)
        out.push_back(i + 1);
    return out;
}

// What placing type on tile would score and leave, under the merge rules.
std::pair<Board, int> Simulate(Board board, int tile, int type, const std::vector<int32_t>& scores)
{
    board[static_cast<size_t>(tile)] = type;
    int gain = scores[static_cast<size_t>(type)];
    for (int pass = 1;; ++pass)
    {
        const int blockType = board[static_cast<size_t>(tile)];
        if (blockType >= Building::HIGHEST_TYPE)
            break;
        std::vector<int> group{tile};
        std::vector<int> visited{tile};
        std::vector<int> open = Neighbours(tile);
        while (!open.empty())
        {
            const int next = open.front();
            open.erase(open.begin());
            if (board[static_cast<size_t>(next)] == blockType)
            {
                group.push_back(next);
                for (int n : Neighbours(next))
                    if (std::find(open.begin(), open.end(), n) == open.end() &&
                        std::find(visited.begin(), visited.end(), n) == visited.end())
                        open.push_back(n);
            }
            visited.push_back(next);
        }
        if (group.size() < 3)
            break;
        for (int member : group)
            board[static_cast<size_t>(member)] = -1;
        board[static_cast<size_t>(tile)] = blockType + 1;
        gain += (scores[static_cast<size_t>(blockType + 1)] +
                 (static_cast<int>(group.size()) - 3) * scores[static_cast<size_t>(blockType)]) *
                pass;
    }
    return {board, gain};
}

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
            Board board;
            for (Tile* tile : LiveTiles())
                board[static_cast<size_t>(rules::TileIndex(tile->x, tile->y))] = tile->GetBlockType();
            const int head = QueueTypes().front();
            std::tuple<int, int, int> best{-1, -1, -1};
            int choice = -1;
            for (int i = 0; i < 25; ++i)
            {
                if (board[static_cast<size_t>(i)] != -1)
                    continue;
                const auto [after, gain] = Simulate(board, i, head, shared->mergeScore);
                const int free = static_cast<int>(std::count(after.begin(), after.end(), -1));
                int same = 0;
                for (int n : Neighbours(i))
                    same += board[static_cast<size_t>(n)] == head ? 1 : 0;
                const std::tuple<int, int, int> key{gain, free, same};
                if (key > best)
                {
                    best = key;
                    choice = i;
                }
            }
            const int before = shared->populationScore;
            Tap(choice / 5, choice % 5);
            if (!RunUntil([this] { return !shared->isRunning || IsIdle(); }))
                return -1;
            // The board scored what the rules say.
            EXPECT_EQ(shared->populationScore - before, std::get<0>(best));
        }
        const int population = shared->populationScore;
        Scene().Destroy(grid->GetSceneObject());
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
        // What the level does before a new game.
        shared->isRunning = true;
        shared->populationScore = 0;
        shared->currentJokerPoints = 0;
        shared->jokerPointLimit = 250;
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
