/*
 * Plays a complete game on the rules machine without the application and records it as a replay.
 * Each pass may buy a joker and then taps the tile the bot chooses; every input goes through Play,
 * so the replay holds just what the machine accepted.
 */
#include "support/BotReplay.h"

#include "app/Autoplay.h"
#include "rules/SceneRules.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace velmora::test
{

namespace
{
// The machine judges the input first, so a refused one throws and is never recorded.
void Play(rules::ReplayMachine& machine, rules::Replay& replay, const rules::ReplayInput& input)
{
    if (const std::optional<std::string> broken = machine.Play(input))
        throw std::logic_error("the bot's input breaks a rule: " + *broken);
    replay.inputs.push_back(input);
}

std::string AssetText(const char* path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream file(std::string(VELMORA_ASSET_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
} // namespace

rules::Replay BotReplay(const rules::ReplayRules& gameRules, uint64_t seed, rules::ReplayMode mode,
                        const std::string& date)
{
    rules::Replay replay;
    replay.mode = mode;
    replay.date = date;
    replay.seed = seed;
    replay.rules = gameRules.Fingerprint();
    rules::ReplayMachine machine(gameRules, seed);
    while (!machine.IsOver())
    {
        constexpr int JOKER_TYPE = 3;
        const int32_t price = gameRules.jokerPrice[JOKER_TYPE];
        // The remainder spreads the purchases over the game: they fall at 3, 10, 17 placements and
        // so on, if the cards suffice. A price of zero or less buys none.
        if (price > 0 && machine.State().joker.cards >= price && machine.Tally().placements % 7 == 3)
        {
            rules::ReplayInput joker;
            joker.kind = rules::ReplayInput::Kind::Joker;
            joker.type = JOKER_TYPE;
            joker.cost = price;
            Play(machine, replay, joker);
        }
        const std::vector<int> queue(machine.State().queue.begin(), machine.State().queue.end());
        rules::ReplayInput tap;
        // The state is read after a possible joker, so the bot chooses on the board the joker
        // left.
        tap.tile = *ChooseTile(machine.State().tiles, queue, gameRules.mergeScore);
        tap.draw = machine.DrawCount();
        Play(machine, replay, tap);
    }
    replay.end = machine.State();
    return replay;
}

rules::ReplayRules AssetRules()
{
    return rules::RulesFromSceneData(AssetText("SharedData/SharedGameData.json"), AssetText("UIJokerMenu.json"));
}

} // namespace velmora::test
