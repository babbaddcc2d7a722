#pragma once

#include "rules/Replay.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora
{

class Engine;

// A replay file that cannot be used, or a replay that cannot be exported; the text says why.
class ReplayFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The replay in file, read and checked against the game's rules: a damaged, foreign or rule-breaking
// file is a ReplayFileError naming the file and, where there is one, the line.
rules::Replay ReadReplayFile(const std::filesystem::path& file, const rules::ReplayRules& gameRules);

// Writes the best or the last finished game of the store in dataDir to file. which: "best" or "last".
void ExportReplay(const std::filesystem::path& dataDir, std::string_view which, const std::filesystem::path& file);

// Runs frames until the main menu takes a choice, then starts the daily city of date (today in UTC when
// unset).
void StartDailyCity(Engine& engine, std::optional<std::string> date);

// Runs frames until the main menu takes a choice, then starts playing replay. fast: each input as soon
// as the board takes it; stay: the game-over screen stays at the end.
void StartReplay(Engine& engine, rules::Replay replay, bool fast, bool stay);

// Runs frames until the started replay ends (or time runs out); true when it reached its final state.
// The reason of a failure goes to failure.
bool RunReplayToEnd(Engine& engine, std::string& failure);

} // namespace velmora
