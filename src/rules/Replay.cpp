/*
 * Writes a game as lines of text, reads such text back, and proves it by playing it again.
 * ParseReplay judges only the form of the text; ReplayMachine then rebuilds the start from the
 * seed and applies the inputs in order, refusing what the rules forbid. VerifyReplay drives the
 * machine and compares its last state with the recorded end. Since tiles and buildings come from
 * one random stream, the order of draws in the machine is part of the replay format.
 */
#include "rules/Replay.h"

#include "rules/WeightedRandomizer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace velmora::rules
{

namespace
{
std::string Hex(uint64_t value, int digits)
{
    // Sixteen hex digits are the most a 64-bit value needs, plus the terminator. Zero padding
    // matters because ParseReplay demands exactly 16 digits for the rules and 8 for the check.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

template <typename T> bool ParseNumber(std::string_view text, T& value, int base = 10)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12x" fails although from_chars reads 12 from it. A
    // number too large for T fails through the error code.
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line)
{
    // The words are views into the line, so they hold only as long as the replay's text does. Runs
    // of spaces count as one separator.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// "a,b,c" as exactly count integers.
template <size_t N> bool ParseList(std::string_view text, std::array<int32_t, N>& values)
{
    size_t index = 0;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // The bound is tested before values[index++] is touched, so a list that is too long is
        // refused without writing past the array. A trailing comma leaves an empty item, which
        // ParseNumber refuses.
        if (index >= N || !ParseNumber(item, values[index++]))
            return false;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return index == N;
}

template <typename Range> std::string JoinList(const Range& values)
{
    std::string text;
    for (const auto value : values)
    {
        if (!text.empty())
            text += ',';
        text += std::to_string(value);
    }
    return text;
}

std::string DescribeState(const SavedGame& game)
{
    // The labels and their order must agree with ParseEnd, which reads this text back from the end
    // line. The same text serves in the message about a wrong end.
    return "population " + std::to_string(game.populationScore) + " points " + std::to_string(game.joker.points) +
           " limit " + std::to_string(game.joker.limit) + " cards " + std::to_string(game.joker.cards) + " board " +
           JoinList(game.tiles) + " queue " + JoinList(game.queue);
}

ReplayError Fail(ReplayFault fault, int line, std::string message)
{
    return {fault, line, std::move(message)};
}

// The end line's words after "end".
std::optional<SavedGame> ParseEnd(std::span<const std::string_view> words)
{
    // Six labels, each followed by one value, make twelve words; the two lists count as one word
    // each because they hold no spaces.
    if (words.size() != 12 || words[0] != "population" || words[2] != "points" || words[4] != "limit" ||
        words[6] != "cards" || words[8] != "board" || words[10] != "queue")
        return std::nullopt;
    SavedGame game;
    if (!ParseNumber(words[1], game.populationScore) || !ParseNumber(words[3], game.joker.points) ||
        !ParseNumber(words[5], game.joker.limit) || !ParseNumber(words[7], game.joker.cards) ||
        !ParseList(words[9], game.tiles) || !ParseList(words[11], game.queue))
        return std::nullopt;
    return game;
}
} // namespace

uint64_t ReplayRules::Fingerprint() const
{
    // This text is hashed, so its labels and order are as binding as the numbers: changing a word
    // here gives the same rules another fingerprint, and VerifyReplay would then refuse replays
    // recorded before.
    const std::string text = "scores " + JoinList(mergeScore) + " weights " + JoinList(nextBlockWeights) +
                             " cards " + std::to_string(jokerCardStartCount) + " prices " + JoinList(jokerPrice);
    return Fnv1a64(text);
}

std::string ReplayError::Describe() const
{
    return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

// ---- Text ------------------------------------------------------------------------------------------

std::string FormatReplay(const Replay& replay)
{
    std::string text;
    text += std::string(REPLAY_MAGIC) + " " + std::to_string(REPLAY_VERSION) + "\n";
    text += replay.mode == ReplayMode::Daily ? "mode daily " + replay.date + "\n" : std::string("mode normal\n");
    text += "seed " + std::to_string(replay.seed) + "\n";
    text += "rules " + Hex(replay.rules, 16) + "\n";
    for (const ReplayInput& input : replay.inputs)
    {
        // A tap records how many buildings had been drawn before it and a joker records its price.
        // Neither is needed to play the input; they let Play notice a replay that has drifted from
        // the game.
        if (input.kind == ReplayInput::Kind::Tap)
            text += "tap " + std::to_string(TileX(input.tile)) + " " + std::to_string(TileY(input.tile)) + " draw " +
                    std::to_string(input.draw) + "\n";
        else
            text += "joker " + std::to_string(input.type) + " cost " + std::to_string(input.cost) + "\n";
    }
    if (replay.end)
        text += "end " + DescribeState(*replay.end) + "\n";
    // The hash is taken before the check line is appended, so it covers the text up to and
    // including the line break in front of it, the same bytes ParseReplay hashes.
    text += "check " + Hex(Fnv1a32(text), 8) + "\n";
    return text;
}

ParsedReplay ParseReplay(std::string_view text)
{
    ParsedReplay result;
    const auto refuse = [&](ReplayFault fault, int line, std::string message) {
        result.error = Fail(fault, line, std::move(message));
        return result;
    };
    if (!text.starts_with(REPLAY_MAGIC))
        return refuse(ReplayFault::NotAReplay, 1, "this is not a Velmora replay (it does not begin with \"" +
                                                      std::string(REPLAY_MAGIC) + "\")");
    // The check line covers every byte before it; it is looked for first, so that a damaged file is
    // reported as damaged rather than by the first odd line the damage made.
    std::string_view body = text;
    // Line breaks after the check line are outside the hash, so extra ones at the end do no harm.
    while (body.ends_with('\n') || body.ends_with('\r'))
        body.remove_suffix(1);
    const size_t lastBreak = body.rfind('\n');
    const std::string_view lastLine = lastBreak == std::string_view::npos ? body : body.substr(lastBreak + 1);
    uint32_t check = 0;
    if (!lastLine.starts_with("check ") || lastBreak == std::string_view::npos)
        return refuse(ReplayFault::Damaged, 0, "the replay is incomplete: its closing check line is missing "
                                               "(the file was cut short or edited)");
    // "check " has 6 characters and the hash 8 digits, hence 14.
    if (lastLine.size() != 14 || !ParseNumber(lastLine.substr(6), check, 16))
        return refuse(ReplayFault::Damaged, 0, "the replay's check line is garbled");
    // The covered part ends with its line break, so the search for '\n' in the loop below finds
    // one for each line and end is never npos.
    const std::string_view covered = text.substr(0, lastBreak + 1);
    if (Fnv1a32(covered) != check)
        return refuse(ReplayFault::Damaged, 0, "the replay is damaged: its content does not match its check line");

    Replay replay;
    int lineNumber = 0;
    size_t start = 0;
    bool sawMode = false;
    bool sawSeed = false;
    bool sawRules = false;
    while (start < covered.size())
    {
        const size_t end = covered.find('\n', start);
        std::string_view line = covered.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Carriage returns are dropped only for reading the line. They were hashed with the rest,
        // so converting the line endings of a finished replay breaks its check.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::vector<std::string_view> words = Words(line);
        if (lineNumber == 1)
        {
            int version = 0;
            if (words.size() != 3 || !ParseNumber(words[2], version))
                return refuse(ReplayFault::NotAReplay, 1, "the first line is not \"velmora replay VERSION\"");
            if (version != REPLAY_VERSION)
                return refuse(ReplayFault::Version, 1,
                              "this replay has format version " + std::to_string(version) + "; this game reads version " +
                                  std::to_string(REPLAY_VERSION));
            continue;
        }
        // Blank lines and notes are skipped but have been counted, so messages still give the
        // line's place in the file. They may also stand after the end line.
        if (words.empty() || words[0].starts_with('#'))
            continue;
        // The mode, seed and rules lines may come in any order among themselves, but a tap, joker
        // or end line before all three is refused.
        const std::string_view verb = words[0];
        const auto malformed = [&](const std::string& what) {
            return refuse(ReplayFault::Malformed, lineNumber, what + ": \"" + std::string(line) + "\"");
        };
        if (replay.end)
            return malformed("nothing may follow the end line");
        if (verb == "mode")
        {
            if (sawMode)
                return malformed("a second mode line");
            sawMode = true;
            if (words.size() == 2 && words[1] == "normal")
                replay.mode = ReplayMode::Normal;
            else if (words.size() == 3 && words[1] == "daily" && IsCalendarDate(words[2]))
            {
                replay.mode = ReplayMode::Daily;
                replay.date = std::string(words[2]);
            }
            else
                return malformed("expected \"mode normal\" or \"mode daily YYYY-MM-DD\"");
        }
        else if (verb == "seed")
        {
            if (sawSeed || words.size() != 2 || !ParseNumber(words[1], replay.seed))
                return malformed("expected one \"seed NUMBER\"");
            sawSeed = true;
        }
        else if (verb == "rules")
        {
            if (sawRules || words.size() != 2 || words[1].size() != 16 || !ParseNumber(words[1], replay.rules, 16))
                return malformed("expected one \"rules HEX16\"");
            sawRules = true;
        }
        else if (!sawMode || !sawSeed || !sawRules)
            return malformed("the mode, seed and rules lines come before the game");
        else if (verb == "tap")
        {
            ReplayInput input;
            int x = -1;
            int y = -1;
            if (words.size() != 5 || !ParseNumber(words[1], x) || !ParseNumber(words[2], y) || words[3] != "draw" ||
                !ParseNumber(words[4], input.draw))
                return malformed("expected \"tap X Y draw N\"");
            if (!IsOnBoard(x, y))
                return malformed("the tile is not on the board");
            // Whether the tile is free depends on the play so far, so that is left to Tap. The
            // line number is kept so that a refusal there can point back into the text.
            input.tile = TileIndex(x, y);
            input.line = lineNumber;
            replay.inputs.push_back(input);
        }
        else if (verb == "joker")
        {
            ReplayInput input;
            input.kind = ReplayInput::Kind::Joker;
            // Type and cost are only read as numbers here; Play and Joker judge them against the
            // rules in use.
            if (words.size() != 4 || !ParseNumber(words[1], input.type) || words[2] != "cost" ||
                !ParseNumber(words[3], input.cost))
                return malformed("expected \"joker TYPE cost CARDS\"");
            input.line = lineNumber;
            replay.inputs.push_back(input);
        }
        else if (verb == "end")
        {
            replay.end = ParseEnd(std::span(words).subspan(1));
            if (!replay.end)
                return malformed("expected \"end population P points J limit L cards C board 25 TYPES queue 3 TYPES\"");
            replay.endLine = lineNumber;
        }
        else
            return malformed("unknown line");
    }
    if (!sawMode || !sawSeed || !sawRules)
        return refuse(ReplayFault::Malformed, 0, "the replay lacks its mode, seed or rules line");
    // The replay is handed over only at this point, so a refused text leaves result.replay empty,
    // which is what VerifyReplayText tests.
    result.replay = std::move(replay);
    return result;
}

// ---- Play ------------------------------------------------------------------------------------------

ReplayMachine::ReplayMachine(const ReplayRules& gameRules, uint64_t seed) : rules(gameRules), stream(seed)
{
    // The constructor leaves a game ready for its first input: start tiles chosen and built on,
    // their scores counted and the queue filled.
    state.populationScore = 0;
    state.joker = {0, JOKER_POINT_LIMIT_START, rules.jokerCardStartCount};
    state.tiles.fill(EMPTY);
    draws.reserve(256);
    for (size_t i = 0; i < rules.nextBlockWeights.size(); ++i)
    {
        // The sum is the range of Draw's roll, so it has to be complete before the first building
        // is drawn below.
        weights.emplace(static_cast<int>(i), rules.nextBlockWeights[i]);
        weightSum += rules.nextBlockWeights[i];
    }

    // The board's start: eight tiles of which no two share an edge. A choice can leave no candidate
    // before eight are chosen; then all of them are chosen again.
    std::array<int, TILE_COUNT> candidates{};
    int candidateCount = 0;
    int chosenCount = 0;
    const auto resetCandidates = [&] {
        for (int i = 0; i < TILE_COUNT; ++i)
            candidates[static_cast<size_t>(i)] = i;
        candidateCount = TILE_COUNT;
        chosenCount = 0;
    };
    resetCandidates();
    while (chosenCount < static_cast<int>(startingTiles.size()))
    {
        // Starting over resets the choice but not the stream: the numbers already used stay used,
        // and the new choices continue from there. Rewinding would repeat the same dead end.
        if (candidateCount == 0)
            resetCandidates();
        const int r = stream.Below(candidateCount);
        const int chosen = candidates[static_cast<size_t>(r)];
        startingTiles[static_cast<size_t>(chosenCount++)] = chosen;
        const auto removeAt = [&](int at) {
            // Closing the gap by shifting keeps the remaining candidates in their order. Moving
            // the last one into the gap would be quicker, but a later r would then pick another
            // tile for the same seed.
            std::copy(candidates.begin() + at + 1, candidates.begin() + candidateCount, candidates.begin() + at);
            --candidateCount;
        };
        removeAt(r);
        const Neighbors around = NeighborsOf(chosen);
        for (int k = 0; k < around.count; ++k)
        {
            // A neighbour may already be gone because it touches an earlier choice too; then there
            // is nothing to remove.
            const auto found = std::find(candidates.begin(), candidates.begin() + candidateCount,
                                         around.tiles[static_cast<size_t>(k)]);
            if (found != candidates.begin() + candidateCount)
                removeAt(static_cast<int>(found - candidates.begin()));
        }
    }
    // Buildings are drawn only after all the tiles are chosen, and the queue after the buildings.
    // Mixing these steps would give each seed another city. No merge is looked for, since no two
    // start tiles touch.
    for (const int tile : startingTiles)
    {
        const int type = Draw();
        state.tiles[static_cast<size_t>(tile)] = type;
        AddScore(ScoreOf(rules.mergeScore, type));
    }
    for (int32_t& slot : state.queue)
        slot = Draw();
}

int ReplayMachine::Draw()
{
    // Without any weight the roll is 0 and the stream does not move. Otherwise roll lies between 0
    // and weightSum - 1.
    const int roll = weightSum > 0 ? stream.Below(weightSum) : 0;
    const int type = From(weights).Pick(roll);
    draws.push_back(type);
    // Play compares this count with the one recorded in a tap. Choosing start tiles uses the
    // stream too but does not count, as it draws no building.
    ++drawCount;
    return type;
}

void ReplayMachine::AddScore(int32_t score)
{
    // One score feeds both the population and the joker points, so a merge can bring cards that
    // the very next joker input spends.
    state.populationScore += score;
    AddJokerPoints(state.joker, score);
}

std::optional<std::string> ReplayMachine::Tap(int tile)
{
    // The refusals come before any change, so a refused tap leaves the state, the queue and the
    // stream untouched. An empty result means the tap was played.
    if (over)
        return "the game is already over";
    if (tile < 0 || tile >= TILE_COUNT)
        return "no such tile";
    if (state.tiles[static_cast<size_t>(tile)] != EMPTY)
        return "tile (" + std::to_string(TileX(tile)) + ", " + std::to_string(TileY(tile)) + ") is not free";
    const int type = state.queue[0];
    const Placement placement = Place(state.tiles, tile, type, rules.mergeScore);
    AddScore(placement.placementScore);
    for (const MergeStep& step : placement.Steps())
    {
        AddScore(step.score * step.pass);
        // The tally counts buildings made by merges here and the placed one below. Placing type 0
        // and merging it once adds one to type 0 and one to type 1.
        ++tally.reached[static_cast<size_t>(step.newType)];
        tally.highestReached = std::max(tally.highestReached, step.newType);
    }
    if (type >= 0 && type < TYPE_COUNT)
        ++tally.reached[static_cast<size_t>(type)];
    tally.highestReached = std::max(tally.highestReached, type);
    tally.longestChain = std::max(tally.longestChain, placement.stepCount);
    ++tally.placements;
    state.tiles = placement.board;
    // The queue moves up and one new building is drawn, also by the tap that fills the board. The
    // queue in the end line therefore includes that last draw.
    state.queue[0] = state.queue[1];
    state.queue[1] = state.queue[2];
    state.queue[2] = Draw();
    over = placement.isGameOver;
    return std::nullopt;
}

std::optional<std::string> ReplayMachine::Joker(int type)
{
    if (over)
        return "the game is already over";
    // A price of zero or less marks a type that cannot be bought. The range test comes first
    // because it guards the index into jokerPrice.
    if (type < 0 || type >= TYPE_COUNT || rules.jokerPrice[static_cast<size_t>(type)] <= 0)
        return "building type " + std::to_string(type) + " is not for sale";
    const int32_t price = rules.jokerPrice[static_cast<size_t>(type)];
    if (state.joker.cards < price)
        return "a joker of type " + std::to_string(type) + " costs " + std::to_string(price) + " cards; the player has " +
               std::to_string(state.joker.cards);
    state.joker.cards -= price;
    // The bought building replaces the one at the front, which is lost. Nothing moves up and
    // nothing is drawn, so the next tap records the same draw count as if no joker had been
    // played.
    state.queue[0] = type;
    return std::nullopt;
}

std::optional<std::string> ReplayMachine::Play(const ReplayInput& input)
{
    if (input.kind == ReplayInput::Kind::Joker)
    {
        // Only a type that is for sale can have a wrong cost. Other types fall through to Joker,
        // whose message names the real reason.
        if (input.type >= 0 && input.type < TYPE_COUNT && input.cost != rules.jokerPrice[static_cast<size_t>(input.type)] &&
            rules.jokerPrice[static_cast<size_t>(input.type)] > 0)
            return "a joker of type " + std::to_string(input.type) + " costs " +
                   std::to_string(rules.jokerPrice[static_cast<size_t>(input.type)]) + " cards, not " +
                   std::to_string(input.cost);
        return Joker(input.type);
    }
    // Each accepted tap draws one building, so the counts of successive taps rise by one. If the
    // tap recorded at 12 is cut out, the next one says 13 while the machine still stands at 12,
    // and it is refused here.
    if (input.draw != drawCount)
        return "the tap comes after " + std::to_string(input.draw) + " buildings were drawn, but the game had drawn " +
               std::to_string(drawCount);
    return Tap(input.tile);
}

Verification VerifyReplay(const Replay& replay, const ReplayRules& rules, const VerifyOptions& options)
{
    Verification result;
    // The rules are compared before anything is played: under other scores or weights the same
    // inputs lead elsewhere, and the failure would be blamed on some innocent tap.
    if (replay.rules != rules.Fingerprint())
    {
        result.error = Fail(ReplayFault::ForeignRules, 4,
                            "the replay was played by other rules (" + Hex(replay.rules, 16) + ", these are " +
                                Hex(rules.Fingerprint(), 16) + ")");
        return result;
    }
    // A caller asking for a certain day gets a refusal for normal games and for other days.
    // Without dailyDate, both modes pass this test.
    if (options.dailyDate && (replay.mode != ReplayMode::Daily || replay.date != *options.dailyDate))
    {
        result.error = Fail(ReplayFault::WrongSeed, 2, "the replay is not the daily city of " + *options.dailyDate);
        return result;
    }
    // The date alone determines a daily seed, so a daily replay cannot bring a seed of its own
    // choosing.
    if (replay.mode == ReplayMode::Daily && replay.seed != DailySeed(replay.date))
    {
        result.error = Fail(ReplayFault::WrongSeed, 3, "the seed is not the daily city's of " + replay.date);
        return result;
    }
    ReplayMachine machine(rules, replay.seed);
    for (const ReplayInput& input : replay.inputs)
    {
        if (const std::optional<std::string> broken = machine.Play(input))
        {
            // Playing stops at the first refused input. The state and tally returned are those
            // reached just before it, since a refusal changes nothing.
            result.error = Fail(ReplayFault::BrokenRule, input.line, *broken);
            result.final = machine.State();
            result.tally = machine.Tally();
            return result;
        }
        if (options.afterInput)
            options.afterInput(input, machine.State());
    }
    result.final = machine.State();
    result.tally = machine.Tally();
    // A recorded end must match in every compared value and the machine must be over as well. A
    // replay without an end line is accepted while its game is still running, unless the caller
    // requires a finished one.
    if (replay.end && (!(*replay.end == machine.State()) || !machine.IsOver()))
        result.error = Fail(ReplayFault::WrongEnd, replay.endLine,
                            machine.IsOver() ? "the inputs reach " + DescribeState(machine.State())
                                             : "the inputs do not end the game");
    else if (!replay.end && machine.IsOver())
        result.error = Fail(ReplayFault::Malformed, 0, "the game is over but the replay has no end line");
    else if (options.requireFinished && !replay.end)
        result.error = Fail(ReplayFault::Unfinished, 0, "the game is not over");
    return result;
}

Verification VerifyReplayText(std::string_view text, const ReplayRules& rules, const VerifyOptions& options)
{
    const ParsedReplay parsed = ParseReplay(text);
    // A text that cannot be read keeps the parser's error, and no machine is built for it.
    if (!parsed.replay)
    {
        Verification result;
        result.error = parsed.error;
        return result;
    }
    return VerifyReplay(*parsed.replay, rules, options);
}

} // namespace velmora::rules
