// The replay by the rules alone: its text, its refusals with their lines, the board's own stream, and the
// daily city's seed.

#include "rules/Replay.h"
#include "support/BotReplay.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

using rules::ReplayFault;

// The text with its check line made again, so that a test reaches the checks after it.
std::string Resealed(std::string text)
{
    // The text must hold a check line: without one rfind gives npos and erase throws. Erasing from
    // the last one to the end leaves just the bytes that the hash covers.
    text.erase(text.rfind("check "));
    char check[32];
    std::snprintf(check, sizeof check, "check %08x\n", rules::Fnv1a32(text));
    return text + check;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced. A missing one fails the test but returns the text
    // unchanged, so the caller goes on.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Replay, AWholeGameSurvivesItsTextAndVerifiesToItsEnd)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    for (const uint64_t seed : {1ull, 77ull, 123456789ull})
    {
        const rules::Replay game = test::BotReplay(gameRules, seed);
        ASSERT_GT(game.inputs.size(), 50u);
        const std::string text = rules::FormatReplay(game);
        const rules::ParsedReplay parsed = rules::ParseReplay(text);
        ASSERT_TRUE(parsed.replay) << parsed.error.Describe();
        EXPECT_EQ(parsed.replay->inputs, game.inputs);
        EXPECT_EQ(parsed.replay->seed, seed);
        // Formatting what was parsed gives the same bytes, so nothing in the text is lost on the
        // way.
        EXPECT_EQ(rules::FormatReplay(*parsed.replay), text);

        int placements = 0;
        rules::VerifyOptions options;
        options.requireFinished = true;
        // The callback counts the taps apart from the verifier's own tally. Jokers are inputs as
        // well but not placements, so they are left out.
        options.afterInput = [&](const rules::ReplayInput& input, const SavedGame&) {
            placements += input.kind == rules::ReplayInput::Kind::Tap;
        };
        const rules::Verification verified = rules::VerifyReplayText(text, gameRules, options);
        ASSERT_TRUE(verified.Ok()) << verified.error.Describe();
        EXPECT_EQ(verified.final, *game.end);
        EXPECT_EQ(verified.tally.placements, placements);
        EXPECT_TRUE(rules::IsFull(verified.final.tiles));
    }
}

TEST(Replay, TheStartIsEightBuildingsOnTilesThatShareNoEdgeAndTheScoreCountsThem)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    for (uint64_t seed = 0; seed < 200; ++seed)
    {
        const rules::ReplayMachine machine(gameRules, seed);
        const std::set<int> tiles(machine.StartingTiles().begin(), machine.StartingTiles().end());
        // A set drops repeats, so a size of eight shows that no tile was chosen twice.
        ASSERT_EQ(tiles.size(), 8u);
        int32_t score = 0;
        for (const int tile : tiles)
        {
            const rules::Neighbors around = rules::NeighborsOf(tile);
            for (int k = 0; k < around.count; ++k)
                EXPECT_FALSE(tiles.count(around.tiles[static_cast<size_t>(k)])) << "seed " << seed;
            score += rules::ScoreOf(gameRules.mergeScore, machine.State().tiles[static_cast<size_t>(tile)]);
        }
        EXPECT_EQ(machine.State().populationScore, score);
        // Setting up uses eleven draws before the first input. The refusals below depend on this
        // number: a tap there that names draw 10 is too early.
        EXPECT_EQ(machine.DrawCount(), 11);
    }
}

TEST(Replay, EveryRefusalNamesItsFaultAndLine)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    const std::string text = rules::FormatReplay(test::BotReplay(gameRules, 5));
    // Line 5 is the first tap.
    const size_t firstTap = text.find("tap ");
    // The newline is left out, so replacing the line keeps the numbering of those after it.
    const std::string firstTapLine = text.substr(firstTap, text.find('\n', firstTap) - firstTap);
    rules::ReplayRules otherRules = gameRules;
    // One changed price makes a different set of rules, under which the unchanged text has to be
    // refused.
    otherRules.jokerPrice[3] = 2;

    struct Case
    {
        const char* name;
        std::string text;
        ReplayFault fault;
        // Zero means that the line is not checked.
        int line;
        // Rules to verify by; null stands for gameRules.
        const rules::ReplayRules* by = nullptr;
    };
    const std::vector<Case> cases = {
        {"not a replay", "GIF89a...", ReplayFault::NotAReplay, 1},
        {"cut short", text.substr(0, text.size() / 2), ReplayFault::Damaged, 0},
        {"one byte changed", Replace(text, "seed 5", "seed 6"), ReplayFault::Damaged, 0},
        {"a newer version", Resealed(Replace(text, "velmora replay 1", "velmora replay 2")), ReplayFault::Version, 1},
        {"an unknown line", Resealed(Replace(text, firstTapLine, "teleport 1 1")), ReplayFault::Malformed, 5},
        {"a tile off the board", Resealed(Replace(text, firstTapLine, "tap 5 0 draw 11")), ReplayFault::Malformed, 5},
        {"a tap too early", Resealed(Replace(text, firstTapLine, "tap 0 0 draw 10")), ReplayFault::BrokenRule, 5},
        {"a joker never paid for", Resealed(Replace(text, firstTapLine, "joker 4 cost 5\n" + firstTapLine)),
         ReplayFault::BrokenRule, 5},
        {"a joker at the wrong price", Resealed(Replace(text, firstTapLine, "joker 0 cost 0\n" + firstTapLine)),
         ReplayFault::BrokenRule, 5},
        {"a building not for sale", Resealed(Replace(text, firstTapLine, "joker 6 cost 0\n" + firstTapLine)),
         ReplayFault::BrokenRule, 5},
        {"a forged population", Resealed(Replace(text, "end population ", "end population 9")), ReplayFault::WrongEnd,
         0},
        {"other rules", text, ReplayFault::ForeignRules, 4, &otherRules},
        {"a daily city of a foreign seed", Resealed(Replace(text, "mode normal", "mode daily 2026-12-25")),
         ReplayFault::WrongSeed, 3},
        {"a day that does not exist", Resealed(Replace(text, "mode normal", "mode daily 2026-02-30")),
         ReplayFault::Malformed, 2},
    };
    for (const Case& c : cases)
    {
        const rules::Verification verified = rules::VerifyReplayText(c.text, c.by ? *c.by : gameRules);
        EXPECT_EQ(verified.error.fault, c.fault) << c.name << ": " << verified.error.Describe();
        if (c.line > 0)
        {
            EXPECT_EQ(verified.error.line, c.line) << c.name << ": " << verified.error.Describe();
        }
        EXPECT_FALSE(verified.error.message.empty()) << c.name;
    }
}

TEST(Replay, ATapOnATakenTileIsRefusedAtItsLine)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    rules::Replay game = test::BotReplay(gameRules, 9);
    // A game cut after two inputs would not reach its recorded end, so the end is dropped.
    game.end.reset();
    const rules::ReplayMachine start(gameRules, 9);
    // The second tap goes where the first one put its building.
    game.inputs.resize(2);
    // start is built from the same seed as the game, so its first starting tile is one that holds
    // a building when the replay begins.
    game.inputs[1].tile = start.StartingTiles()[0];
    const rules::Verification verified = rules::VerifyReplayText(rules::FormatReplay(game), gameRules);
    EXPECT_EQ(verified.error.fault, ReplayFault::BrokenRule);
    EXPECT_EQ(verified.error.line, 6);
    EXPECT_NE(verified.error.message.find("not free"), std::string::npos) << verified.error.message;
    // The game up to the line before holds, unfinished.
    game.inputs.resize(1);
    // Without requireFinished an open game passes as long as its inputs keep the rules; the same
    // game fails below once the option is set.
    const rules::Verification partial = rules::VerifyReplay(game, gameRules);
    EXPECT_TRUE(partial.Ok()) << partial.error.Describe();
    rules::VerifyOptions finished;
    finished.requireFinished = true;
    EXPECT_EQ(rules::VerifyReplay(game, gameRules, finished).error.fault, ReplayFault::Unfinished);
}

TEST(DailyCity, TheSameDayIsTheSameCityAndAnotherDayAnother)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    const rules::ReplayMachine first(gameRules, rules::DailySeed("2026-12-25"));
    const rules::ReplayMachine second(gameRules, rules::DailySeed("2026-12-25"));
    const rules::ReplayMachine nextDay(gameRules, rules::DailySeed("2026-12-26"));
    EXPECT_EQ(first.State(), second.State());
    EXPECT_EQ(first.StartingTiles(), second.StartingTiles());
    EXPECT_FALSE(first.State() == nextDay.State());
    // Pinned: any platform or library that draws differently would give players different cities.
    EXPECT_EQ(rules::DailySeed("2026-12-25"), rules::Fnv1a64("velmora daily 2026-12-25"));
    // The number pins the hash itself, since the comparison above would still hold if Fnv1a64
    // changed.
    EXPECT_EQ(rules::DailySeed("2026-12-25"), 11664147083214506180ull);
    // Raw draws are pinned apart from the city built from them, which shows whether a difference
    // lies in the generator or in the set-up.
    rules::BoardStream stream(rules::DailySeed("2026-12-25"));
    for (const uint32_t draw : {0x433cdb72u, 0xaa5b3569u, 0xacaee7e1u, 0x70fde872u})
        EXPECT_EQ(stream.Next(), draw);
    EXPECT_EQ(first.StartingTiles(), (std::array<int, 8>{10, 14, 3, 16, 7, 24, 18, 22}));
    EXPECT_EQ(first.Draws(), (std::vector<int>{1, 2, 3, 0, 3, 0, 2, 0, 0, 0, 1}));
    EXPECT_EQ(rules::Fnv1a64(""), 14695981039346656037ull);
    // Fnv1a32 seals the replay text, so another result would turn texts written before into
    // Damaged ones.
    EXPECT_EQ(rules::Fnv1a32("a"), 0xe40c292cu);
}

TEST(DailyCity, ADaysRankingTakesOnlyThatDaysCity)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    const std::string day = "2026-12-25";
    const rules::Replay daily = test::BotReplay(gameRules, rules::DailySeed(day), rules::ReplayMode::Daily, day);
    // The same seed without a mode or date gives a normal replay, so the seed alone cannot tell it
    // from the daily one.
    const rules::Replay normal = test::BotReplay(gameRules, rules::DailySeed(day));
    rules::VerifyOptions forDay;
    forDay.requireFinished = true;
    forDay.dailyDate = day;
    EXPECT_TRUE(rules::VerifyReplay(daily, gameRules, forDay).Ok());
    // The same draws played as a normal game, or the city of another day, are not this day's city.
    EXPECT_EQ(rules::VerifyReplay(normal, gameRules, forDay).error.fault, ReplayFault::WrongSeed);
    forDay.dailyDate = "2026-12-24";
    EXPECT_EQ(rules::VerifyReplay(daily, gameRules, forDay).error.fault, ReplayFault::WrongSeed);
}

TEST(DailyCity, OnlyRealCalendarDatesAreDays)
{
    // 2000 is a leap year because 400 divides it; 2100 is not, as 100 divides it and 400 does not.
    // The last four fail on their form: a short year, slashes, a letter and no text.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"2026-12-25", true}, {"2024-02-29", true},  {"2000-02-29", true},  {"2100-02-29", false},
        {"2026-02-29", false}, {"2026-13-01", false}, {"2026-00-10", false}, {"2026-04-31", false},
        {"26-12-25", false},  {"2026/12/25", false}, {"2026-12-2x", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(rules::IsCalendarDate(text), valid) << text;
}

TEST(BoardStream, BoundedDrawsCoverTheirRangeEvenly)
{
    // A fixed seed makes the counts the same on each run. 70000 / 7 = 10000 is the even share,
    // with a standard deviation of about 93, so 400 allows more than four of them.
    rules::BoardStream stream(42);
    std::vector<int> counts(7, 0);
    for (int i = 0; i < 70000; ++i)
    {
        const int value = stream.Below(7);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 7);
        ++counts[static_cast<size_t>(value)];
    }
    for (const int count : counts)
        EXPECT_NEAR(count, 10000, 400);
    // An empty range has no value to draw, and 0 is the agreed answer.
    EXPECT_EQ(stream.Below(0), 0);
}

} // namespace
} // namespace velmora
