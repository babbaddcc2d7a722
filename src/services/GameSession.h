#pragma once

#include "rules/Replay.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// Which game the board plays and what it records. A game's buildings come from its own seeded stream
// (rules::ReplayMachine), never from the engine's generator, and every tap and joker purchase is played
// by the rules beside the board as it happens; each save writes the replay so far with the board. A
// game is normal (a fresh seed), the daily city (the day's seed, its own saved game) or a replay being
// watched (its recorded seed, saved nowhere).
class GameSession
{
public:
    // The next game the menu starts. Until one of these, and after each game, it is a normal one.
    static void ChooseNormal();
    static void ChooseDaily(std::string date);
    static void ChoosePlayback(rules::Replay replay);

    // The board starts: a new game draws its start from the stream, a continued one replays its saved
    // record to reach its stream again.
    static void BeginBoard(bool isNewGame);
    // The level is gone: the next game is a normal one again.
    static void EndBoard();

    // The new game's eight starting tiles, in the order the buildings appear.
    static std::array<int, 8> StartingTiles();
    // The next building for the board, in the order the stream gave them.
    static int DrawType();
    static void RecordTap(int tile);
    static void RecordJoker(int type);
    // The board's save: the saved game together with the replay so far, checked against the rules' own
    // game; the save that ends the game also files it.
    static void Save(const SavedGame& saved);

    // The rules the game plays by, from its scene data (scores, weights, start cards, joker prices).
    static rules::ReplayRules RulesFromScene();
    // The day in UTC, "YYYY-MM-DD".
    static std::string TodayUtc();

    // The chosen playback speed, a multiple of the normal pace (1, 2, 4 or 8).
    static void SetPlaybackSpeed(int speed);
    static int PlaybackSpeed();

    static bool IsPlayback();
    static bool IsDaily();
    // The replay being watched, when one is.
    static const rules::Replay* Playback();
    // The game the rules played beside the board (nullptr before a board starts).
    static const rules::ReplayMachine* Machine();
    // The finished game's replay as it is exported, with its end line; empty while the game is not over
    // (or not recorded).
    static std::string FinishedReplay();
    // The day of the daily city being played, when one is.
    static std::optional<std::string> DailyDate();
    // The game's replay so far.
    static const rules::Replay& Record();
    // False once the board and the rules' game parted (a damaged save): the game is no longer recorded.
    static bool IsRecording();
};

} // namespace velmora
