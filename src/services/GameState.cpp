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
    static const std::array<std::string, rules::TILE_COUNT> keys = [] {
        std::array<std::string, rules::TILE_COUNT> made;
        for (int i = 0; i < rules::TILE_COUNT; ++i)
            made[static_cast<size_t>(i)] = rules::TileName(i) + std::string(GameState::KEY_BLOCK_TYPE);
        return made;
    }();
    return keys[static_cast<size_t>(tile)];
}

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

GameSlot currentSlot = GameSlot::Normal;
std::string currentDate;

// A saved-game key of the current slot: the daily city keeps the same keys behind its prefix.
std::string SlotKey(std::string_view key)
{
    if (currentSlot == GameSlot::Daily)
        return std::string(GameState::KEY_DAILY_PREFIX) + std::string(key);
    return std::string(key);
}

std::string StatsKey(std::string_view name)
{
    return std::string(GameState::KEY_STATS) + std::string(name);
}

std::string LastReplayKey(int index)
{
    return std::string(GameState::KEY_REPLAY_LAST) + std::to_string(index);
}

// 64-bit counts are kept as decimal text: the store's integers have 32 bits.
int64_t GetInt64(const SettingsStore& store, std::string_view key)
{
    const std::string text = store.GetString(key);
    try
    {
        return text.empty() ? 0 : std::stoll(text);
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// Writes between its start and its end commit together or not at all, also when a write throws.
class Batch
{
public:
    explicit Batch(SettingsStore& settings) : store(settings) { store.BeginBatch(); }
    ~Batch() { store.EndBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    SettingsStore& store;
};
} // namespace

void GameState::Init()
{
    if (!Store().HasKey(KEY_SOUND_SETTING))
        Store().SetInt(KEY_SOUND_SETTING, 1);
    if (!Store().HasKey(KEY_IS_GAME_SAVED_SETTING))
        Store().SetInt(KEY_IS_GAME_SAVED_SETTING, 0);
}

bool GameState::IsSoundEnabled()
{
    return Store().GetInt(KEY_SOUND_SETTING) == 1;
}

void GameState::SetIsSoundEnabled(int32_t enabled)
{
    SetIntAndFlush(KEY_SOUND_SETTING, enabled);
}

bool GameState::HighscoreSubmitted()
{
    return Store().HasKey(KEY_HIGHSCORE_UUID) && !Store().GetString(KEY_HIGHSCORE_UUID).empty();
}

bool GameState::HighscoreValueAvailable()
{
    return Store().HasKey(KEY_HIGHSCORE_VALUE);
}

void GameState::SetSlot(GameSlot slot, std::string_view date)
{
    currentSlot = slot;
    currentDate = date;
}

GameSlot GameState::Slot()
{
    return currentSlot;
}

std::string GameState::SavedDailyDate()
{
    return Store().GetString(KEY_DAILY_DATE);
}

bool GameState::IsDailyCitySaved(std::string_view date)
{
    return Store().GetInt(std::string(KEY_DAILY_PREFIX) + std::string(KEY_IS_GAME_SAVED_SETTING)) == 1 &&
           SavedDailyDate() == date;
}

bool GameState::IsGameSaved()
{
    if (currentSlot == GameSlot::Playback)
        return false;
    return Store().GetInt(SlotKey(KEY_IS_GAME_SAVED_SETTING)) == 1;
}

void GameState::SetIsGameSaved(int32_t isSaved)
{
    // A replay being watched is nobody's saved game.
    if (currentSlot != GameSlot::Playback)
        SetIntAndFlush(SlotKey(KEY_IS_GAME_SAVED_SETTING), isSaved);
}

namespace
{
void WriteGame(SettingsStore& store, const SavedGame& game)
{
    store.SetInt(SlotKey(GameState::KEY_POPULATION_SCORE), game.populationScore);
    store.SetInt(SlotKey(GameState::KEY_JOKER_CARDS), game.joker.cards);
    store.SetInt(SlotKey(GameState::KEY_JOKER_POINTS), game.joker.points);
    store.SetInt(SlotKey(GameState::KEY_JOKER_POINT_LIMIT), game.joker.limit);
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        store.SetInt(SlotKey(TileKey(tile)), game.tiles[static_cast<size_t>(tile)]);
    for (size_t i = 0; i < game.queue.size(); ++i)
        store.SetInt(SlotKey(QueueKey(i)), game.queue[i]);
    if (currentSlot == GameSlot::Daily)
        store.SetString(GameState::KEY_DAILY_DATE, currentDate);
    store.SetInt(SlotKey(GameState::KEY_IS_GAME_SAVED_SETTING), 1);
}

void WriteStatistics(SettingsStore& store, const PlayerStatistics& statistics)
{
    store.SetInt(StatsKey("games"), statistics.gamesPlayed);
    store.SetString(StatsKey("populationTotal"), std::to_string(statistics.populationTotal));
    store.SetInt(StatsKey("bestPopulation"), statistics.bestPopulation);
    store.SetInt(StatsKey("highestBuilding"), statistics.highestBuilding);
    for (size_t type = 0; type < statistics.reached.size(); ++type)
        store.SetInt(StatsKey("reached." + std::to_string(type)), statistics.reached[type]);
    store.SetInt(StatsKey("longestChain"), statistics.longestChain);
    store.SetString(StatsKey("playSeconds"), std::to_string(statistics.playSeconds));
    store.SetInt(StatsKey("dailyPlayed"), statistics.dailyPlayed);
    store.SetInt(StatsKey("bestDailyRank"), statistics.bestDailyRank);
}

// Files a finished game: among the last ones, as the best one when it beats it, and in the statistics.
void FileFinishedGame(SettingsStore& store, const FinishedGame& game)
{
    const int32_t count = store.GetInt(GameState::KEY_REPLAY_LAST_COUNT);
    store.SetString(LastReplayKey(count % GameState::REPLAYS_KEPT), game.replay);
    store.SetInt(GameState::KEY_REPLAY_LAST_COUNT, count + 1);
    if (!store.HasKey(GameState::KEY_REPLAY_BEST) ||
        game.population > store.GetInt(GameState::KEY_REPLAY_BEST_POPULATION))
    {
        store.SetString(GameState::KEY_REPLAY_BEST, game.replay);
        store.SetInt(GameState::KEY_REPLAY_BEST_POPULATION, game.population);
    }
    PlayerStatistics statistics = GameState::LoadStatistics();
    Count(statistics, game);
    WriteStatistics(store, statistics);
}
} // namespace

void GameState::SaveGame(const SavedGame& game)
{
    if (currentSlot == GameSlot::Playback)
        return;
    SettingsStore& store = Store();
    const Batch batch(store);
    WriteGame(store, game);
    store.Flush();
}

void GameState::SaveGame(const SavedGame& game, const GameRecordWrite& record)
{
    if (currentSlot == GameSlot::Playback)
        return;
    SettingsStore& store = Store();
    const Batch batch(store);
    WriteGame(store, game);
    store.SetString(SlotKey(KEY_REPLAY_CURRENT), record.replay);
    store.SetInt(SlotKey(KEY_REPLAY_SECONDS), record.playSeconds);
    if (record.finished)
        FileFinishedGame(store, *record.finished);
    store.Flush();
}

SavedGame GameState::LoadGame()
{
    const SettingsStore& store = Store();
    SavedGame game;
    const std::string populationKey = SlotKey(KEY_POPULATION_SCORE);
    const int32_t population = store.GetInt(populationKey);
    game.populationScore = Checked(populationKey, population, population >= 0, 0);
    const std::string cardsKey = SlotKey(KEY_JOKER_CARDS);
    const int32_t cards = store.GetInt(cardsKey, 3);
    game.joker.cards = Checked(cardsKey, cards, cards >= 0, 0);
    const std::string limitKey = SlotKey(KEY_JOKER_POINT_LIMIT);
    const int32_t limit = store.GetInt(limitKey, 500);
    game.joker.limit =
        Checked(limitKey, limit, rules::IsReachableJokerLimit(limit), rules::JOKER_POINT_LIMIT_START);
    // The rules turn every full limit into a card, so the points stay within the limit.
    const std::string pointsKey = SlotKey(KEY_JOKER_POINTS);
    const int32_t points = store.GetInt(pointsKey, 0);
    game.joker.points = Checked(pointsKey, points, points >= 0 && points <= game.joker.limit, 0);
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        game.tiles[static_cast<size_t>(tile)] = store.GetInt(SlotKey(TileKey(tile)));
    for (size_t i = 0; i < game.queue.size(); ++i)
        game.queue[i] = store.GetInt(SlotKey(QueueKey(i)));
    return game;
}

std::string GameState::LoadCurrentReplay()
{
    return Store().GetString(SlotKey(KEY_REPLAY_CURRENT));
}

int32_t GameState::LoadCurrentPlaySeconds()
{
    return Store().GetInt(SlotKey(KEY_REPLAY_SECONDS));
}

std::string GameState::LoadBestReplay()
{
    return Store().GetString(KEY_REPLAY_BEST);
}

std::string GameState::LoadLastReplay(int back)
{
    const int32_t count = Store().GetInt(KEY_REPLAY_LAST_COUNT);
    if (back < 0 || back >= REPLAYS_KEPT || back >= count)
        return {};
    return Store().GetString(LastReplayKey((count - 1 - back) % REPLAYS_KEPT));
}

PlayerStatistics GameState::LoadStatistics()
{
    const SettingsStore& store = Store();
    PlayerStatistics statistics;
    statistics.gamesPlayed = store.GetInt(StatsKey("games"));
    statistics.populationTotal = GetInt64(store, StatsKey("populationTotal"));
    statistics.bestPopulation = store.GetInt(StatsKey("bestPopulation"));
    statistics.highestBuilding = store.GetInt(StatsKey("highestBuilding"), rules::EMPTY);
    for (size_t type = 0; type < statistics.reached.size(); ++type)
        statistics.reached[type] = store.GetInt(StatsKey("reached." + std::to_string(type)));
    statistics.longestChain = store.GetInt(StatsKey("longestChain"));
    statistics.playSeconds = GetInt64(store, StatsKey("playSeconds"));
    statistics.dailyPlayed = store.GetInt(StatsKey("dailyPlayed"));
    statistics.bestDailyRank = store.GetInt(StatsKey("bestDailyRank"));
    return statistics;
}

void GameState::SaveVerifiedStanding(int32_t population, int32_t rank)
{
    SettingsStore& store = Store();
    const Batch batch(store);
    store.SetInt(KEY_VERIFIED_POPULATION, population);
    store.SetInt(KEY_VERIFIED_RANK, rank);
    store.Flush();
}

int32_t GameState::LoadVerifiedRank()
{
    return Store().GetInt(KEY_VERIFIED_RANK);
}

void GameState::SaveDailyRank(int32_t rank)
{
    const int32_t best = Store().GetInt(StatsKey("bestDailyRank"));
    if (rank >= 1 && (best < 1 || rank < best))
        SetIntAndFlush(StatsKey("bestDailyRank"), rank);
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
    return Store().HasKey(KEY_TUTORIAL_HINT);
}

void GameState::SetHasSeenTutorialHint()
{
    Store().SetInt(KEY_TUTORIAL_HINT, 1);
}

void GameState::SaveHighscore(std::string_view uuid, int32_t value, int32_t rank)
{
    SettingsStore& store = Store();
    const Batch batch(store);
    store.SetString(KEY_HIGHSCORE_UUID, uuid);
    store.SetInt(KEY_HIGHSCORE_VALUE, value);
    store.SetInt(KEY_HIGHSCORE_RANK, rank);
    store.Flush();
}

} // namespace velmora
