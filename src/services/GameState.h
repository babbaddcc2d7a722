#pragma once

#include "rules/SavedGame.h"
#include "services/PlayerStatistics.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora
{

// Which game the saved-game keys belong to: the normal one under the keys of old, the daily city under
// the same keys behind "daily.", and a replay being watched under none (it is never saved).
enum class GameSlot
{
    Normal,
    Daily,
    Playback,
};

// What a save writes beside the board: the game's replay so far, and when the save ends the game, the
// finished game for the archive and the statistics.
struct GameRecordWrite
{
    std::string_view replay;
    int32_t playSeconds = 0;
    const FinishedGame* finished = nullptr;
};

// The one place that reads and writes the settings store: preferences, the saved game and the local
// copy of the player's highscore standing. No state of its own; every call goes to the store.
class GameState
{
public:
    static constexpr std::string_view KEY_SOUND_SETTING = "Sound";
    static constexpr std::string_view KEY_IS_GAME_SAVED_SETTING = "IsGameSaved";
    static constexpr std::string_view KEY_NEXT_BLOCK = "nextBlocks";
    static constexpr std::string_view KEY_BLOCK_TYPE = "-blockType";
    static constexpr std::string_view KEY_HIGHSCORE_UUID = "HighscoreUUID";
    static constexpr std::string_view KEY_HIGHSCORE_VALUE = "HighscoreValue";
    static constexpr std::string_view KEY_HIGHSCORE_RANK = "HighscoreRank";
    static constexpr std::string_view KEY_POPULATION_SCORE = "populationScore";
    static constexpr std::string_view KEY_JOKER_POINTS = "jokerPoints";
    static constexpr std::string_view KEY_JOKER_POINT_LIMIT = "jokerPointLimit";
    static constexpr std::string_view KEY_JOKER_CARDS = "jokerCards";
    static constexpr std::string_view KEY_TUTORIAL_HINT = "tutorialHint";

    static constexpr std::string_view KEY_DAILY_PREFIX = "daily.";
    static constexpr std::string_view KEY_DAILY_DATE = "daily.date";
    // Behind the slot's prefix: the running game's replay and its play time so far.
    static constexpr std::string_view KEY_REPLAY_CURRENT = "replay.current";
    static constexpr std::string_view KEY_REPLAY_SECONDS = "replay.seconds";
    // The last finished games: "replay.last.0" to "replay.last.19", a ring; "replay.last.count" finished
    // games so far, so the newest is at (count - 1) % 20.
    static constexpr std::string_view KEY_REPLAY_LAST = "replay.last.";
    static constexpr std::string_view KEY_REPLAY_LAST_COUNT = "replay.last.count";
    static constexpr int REPLAYS_KEPT = 20;
    static constexpr std::string_view KEY_REPLAY_BEST = "replay.best";
    static constexpr std::string_view KEY_REPLAY_BEST_POPULATION = "replay.best.population";
    static constexpr std::string_view KEY_STATS = "stats.";
    static constexpr std::string_view KEY_VERIFIED_POPULATION = "verified.population";
    static constexpr std::string_view KEY_VERIFIED_RANK = "verified.rank";

    // The slot the saved-game functions read and write; Normal at start. date: the daily city's day.
    static void SetSlot(GameSlot slot, std::string_view date = {});
    static GameSlot Slot();
    // The day of the saved daily city, empty when none was saved.
    static std::string SavedDailyDate();
    // Whether the daily city of date is saved and unfinished, whatever the slot.
    static bool IsDailyCitySaved(std::string_view date);

    // First-start defaults: "Sound" 1 and "IsGameSaved" 0 where absent. No flush.
    static void Init();

    static bool IsSoundEnabled();
    static void SetIsSoundEnabled(int32_t enabled);
    static bool HighscoreSubmitted();
    static bool HighscoreValueAvailable();
    static bool IsGameSaved();
    static void SetIsGameSaved(int32_t isSaved);

    // Writes the whole saved game and "IsGameSaved" 1 as one durable commit: a kill leaves either the
    // previous save or this one, never a mix.
    static void SaveGame(const SavedGame& game);
    // The saved game; an absent key reads as its default (a tile or a queue entry as 0, the scores as
    // population 0, joker points 0, limit 500, cards 3). A score or joker value the rules cannot produce
    // (a negative population, points or cards, points above the limit, a limit off the rules' steps) is
    // logged as an error and read as a safe value: 0, or the first limit. Tiles and the queue are checked
    // by the board, which knows the building types.
    static SavedGame LoadGame();
    // The same save, together with the game's replay so far, in one commit. A save that ends the game
    // also files its replay among the last games (and as the best one when it is), and counts it in the
    // statistics, all in that same commit: a kill loses neither the game nor its count.
    static void SaveGame(const SavedGame& game, const GameRecordWrite& record);
    // The slot's running game's replay ("" if none) and its play seconds.
    static std::string LoadCurrentReplay();
    static int32_t LoadCurrentPlaySeconds();
    // The best finished game's replay, or the back-th newest one (0: the last); "" when there is none.
    static std::string LoadBestReplay();
    static std::string LoadLastReplay(int back = 0);
    static PlayerStatistics LoadStatistics();
    // A daily rank the server gave; kept when it is the best so far.
    static void SaveDailyRank(int32_t rank);
    // The standing the server computed from the last uploaded replay: "verified.population" and
    // "verified.rank", in one commit.
    static void SaveVerifiedStanding(int32_t population, int32_t rank);
    static int32_t LoadVerifiedRank();

    static std::string LoadHighscoreUUID();
    static void SaveHighscoreUUID(std::string_view value);
    static void SaveHighscoreValue(int32_t value);
    static int32_t LoadHighscoreValue();
    static void SaveHighscoreRank(int32_t value);
    static int32_t LoadHighscoreRank();

    static bool HasSeenTutorialHint();
    // Written without a flush: it becomes durable with the next flushing write.
    static void SetHasSeenTutorialHint();

    // "HighscoreUUID", "HighscoreValue" and "HighscoreRank" in one flushed write, so that a kill leaves
    // either the previous standing or this one, never a mix.
    static void SaveHighscore(std::string_view uuid, int32_t value, int32_t rank);
};

} // namespace velmora
