/*
 * Keeps the sound switch, the saved board, the high score and the tutorial mark as single keys in
 * the current settings store. Nothing is cached here, so each getter asks the store again. Values
 * that belong together, such as a board or a high score with its rank, are written inside a Batch,
 * while single settings are written on their own. LoadGame checks the scores and joker numbers it
 * reads and replaces impossible ones.
 */
#include "services/GameState.h"

#include "core/Logger.h"
#include "platform/store/SettingsStore.h"

#include <array>
#include <cassert>
#include <string>

namespace velmora
{

namespace
{
// The store must be open before any method here is called; it is looked up on each call and not
// owned.
SettingsStore& Store()
{
    SettingsStore* store = SettingsStore::Current();
    assert(store && "the program opens the settings store before the game starts");
    return *store;
}

void SetIntAndFlush(std::string_view key, int32_t value)
{
    Store().SetInt(key, value);
    Store().Flush();
}

// A tile's building type is kept under the tile's name followed by "-blockType". The keys are made once:
// the board is saved after every move.
const std::string& TileKey(int tile)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The tile must lie from 0 to TILE_COUNT - 1. Changing how the keys are formed would
    // make existing saves unreadable.
    static const std::array<std::string, rules::TILE_COUNT> keys = [] {
        std::array<std::string, rules::TILE_COUNT> made;
        for (int i = 0; i < rules::TILE_COUNT; ++i)
            made[static_cast<size_t>(i)] = rules::TileName(i) + std::string(GameState::KEY_BLOCK_TYPE);
        return made;
    }();
    return keys[static_cast<size_t>(tile)];
}

// Slot 0 is the key prefix followed by "0", and so on; slot must be below QUEUE_LENGTH.
const std::string& QueueKey(size_t slot)
{
    static const std::array<std::string, rules::QUEUE_LENGTH> keys = [] {
        std::array<std::string, rules::QUEUE_LENGTH> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = std::string(GameState::KEY_NEXT_BLOCK) + std::to_string(i);
        return made;
    }();
    return keys[slot];
}

// A stored value that the game could not have written is damaged: the error names it and the key, and
// the game goes on with the safe value, as it does with a damaged building type.
int32_t Checked(std::string_view key, int32_t value, bool possible, int32_t safe)
{
    if (possible)
        return value;
    Logger::Log("Saved " + std::string(key) + " " + std::to_string(value) + " is impossible; it is read as " +
                    std::to_string(safe) + ".",
                LogLevel::ERROR);
    return safe;
}

// Writes between its start and its end commit together or not at all, also when a write throws.
class Batch
{
public:
    explicit Batch(SettingsStore& settings) : store(settings) { store.BeginBatch(); }
    ~Batch() { store.EndBatch(); }
    // A copy would end the same batch a second time.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    SettingsStore& store;
};
} // namespace

// Writes only keys that are absent, so choices from earlier runs survive a restart.
void GameState::Init()
{
    if (!Store().HasKey(KEY_SOUND_SETTING))
        Store().SetInt(KEY_SOUND_SETTING, 1);
    if (!Store().HasKey(KEY_IS_GAME_SAVED_SETTING))
        Store().SetInt(KEY_IS_GAME_SAVED_SETTING, 0);
}

bool GameState::IsSoundEnabled()
{
    // Exactly 1 means on; any other stored number counts as off.
    return Store().GetInt(KEY_SOUND_SETTING) == 1;
}

void GameState::SetIsSoundEnabled(int32_t enabled)
{
    SetIntAndFlush(KEY_SOUND_SETTING, enabled);
}

bool GameState::HighscoreSubmitted()
{
    // An empty identifier counts as not submitted, even though its key exists.
    return Store().HasKey(KEY_HIGHSCORE_UUID) && !Store().GetString(KEY_HIGHSCORE_UUID).empty();
}

bool GameState::HighscoreValueAvailable()
{
    return Store().HasKey(KEY_HIGHSCORE_VALUE);
}

bool GameState::IsGameSaved()
{
    return Store().GetInt(KEY_IS_GAME_SAVED_SETTING) == 1;
}

void GameState::SetIsGameSaved(int32_t isSaved)
{
    SetIntAndFlush(KEY_IS_GAME_SAVED_SETTING, isSaved);
}

void GameState::SaveGame(const SavedGame& game)
{
    SettingsStore& store = Store();
    // Opened before the first write, so an interrupted save cannot mix tiles of the new board with
    // scores of the old one.
    const Batch batch(store);
    store.SetInt(KEY_POPULATION_SCORE, game.populationScore);
    store.SetInt(KEY_JOKER_CARDS, game.joker.cards);
    store.SetInt(KEY_JOKER_POINTS, game.joker.points);
    store.SetInt(KEY_JOKER_POINT_LIMIT, game.joker.limit);
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        store.SetInt(TileKey(tile), game.tiles[static_cast<size_t>(tile)]);
    for (size_t i = 0; i < game.queue.size(); ++i)
        store.SetInt(QueueKey(i), game.queue[i]);
    // Set in the same batch as the board, so the mark cannot appear without the data it announces.
    store.SetInt(KEY_IS_GAME_SAVED_SETTING, 1);
    store.Flush();
}

// Reads the keys SaveGame writes but not the mark that a game exists; that is what IsGameSaved
// answers.
SavedGame GameState::LoadGame()
{
    const SettingsStore& store = Store();
    SavedGame game;
    const int32_t population = store.GetInt(KEY_POPULATION_SCORE);
    // A stored -5, for example, is logged and becomes 0, and loading goes on.
    game.populationScore = Checked(KEY_POPULATION_SCORE, population, population >= 0, 0);
    // The second argument is used when the key is absent, so a save without joker keys starts with
    // 3 cards, a limit of 500 and 0 points.
    const int32_t cards = store.GetInt(KEY_JOKER_CARDS, 3);
    game.joker.cards = Checked(KEY_JOKER_CARDS, cards, cards >= 0, 0);
    // The limit has to be settled before the points, which are measured against the checked limit
    // and not the stored one. At a limit of 500, stored points of 500 pass and 620 become 0.
    const int32_t limit = store.GetInt(KEY_JOKER_POINT_LIMIT, 500);
    game.joker.limit =
        Checked(KEY_JOKER_POINT_LIMIT, limit, rules::IsReachableJokerLimit(limit), rules::JOKER_POINT_LIMIT_START);
    // The rules turn every full limit into a card, so the points stay within the limit.
    const int32_t points = store.GetInt(KEY_JOKER_POINTS, 0);
    game.joker.points = Checked(KEY_JOKER_POINTS, points, points >= 0 && points <= game.joker.limit, 0);
    // Tiles and queue are handed on as stored, without a check at this point.
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        game.tiles[static_cast<size_t>(tile)] = store.GetInt(TileKey(tile));
    for (size_t i = 0; i < game.queue.size(); ++i)
        game.queue[i] = store.GetInt(QueueKey(i));
    return game;
}

std::string GameState::LoadHighscoreUUID()
{
    return Store().GetString(KEY_HIGHSCORE_UUID);
}

void GameState::SaveHighscoreUUID(std::string_view value)
{
    Store().SetString(KEY_HIGHSCORE_UUID, value);
    Store().Flush();
}

void GameState::SaveHighscoreValue(int32_t value)
{
    SetIntAndFlush(KEY_HIGHSCORE_VALUE, value);
}

int32_t GameState::LoadHighscoreValue()
{
    return Store().GetInt(KEY_HIGHSCORE_VALUE);
}

void GameState::SaveHighscoreRank(int32_t value)
{
    SetIntAndFlush(KEY_HIGHSCORE_RANK, value);
}

int32_t GameState::LoadHighscoreRank()
{
    return Store().GetInt(KEY_HIGHSCORE_RANK);
}

bool GameState::HasSeenTutorialHint()
{
    // Only the key's presence counts, not its value.
    return Store().HasKey(KEY_TUTORIAL_HINT);
}

void GameState::SetHasSeenTutorialHint()
{
    Store().SetInt(KEY_TUTORIAL_HINT, 1);
}

void GameState::SaveHighscore(std::string_view uuid, int32_t value, int32_t rank)
{
    SettingsStore& store = Store();
    // Identifier, value and rank describe one submission; the batch keeps a new value from
    // standing beside an old rank.
    const Batch batch(store);
    store.SetString(KEY_HIGHSCORE_UUID, uuid);
    store.SetInt(KEY_HIGHSCORE_VALUE, value);
    store.SetInt(KEY_HIGHSCORE_RANK, rank);
    store.Flush();
}

} // namespace velmora
