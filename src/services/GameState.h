#pragma once

#include "rules/SavedGame.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora
{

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
