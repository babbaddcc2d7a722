#include "services/GameState.h"

#include "board/Building.h"
#include "platform/scene/SceneObject.h"
#include "platform/store/SettingsStore.h"

#include <cassert>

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

std::string Key(std::string_view first, std::string_view second)
{
    std::string key(first);
    key += second;
    return key;
}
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

bool GameState::IsGameSaved()
{
    return Store().GetInt(KEY_IS_GAME_SAVED_SETTING) == 1;
}

void GameState::SetIsGameSaved(int32_t isSaved)
{
    SetIntAndFlush(KEY_IS_GAME_SAVED_SETTING, isSaved);
}

int32_t GameState::LoadNextBlock(int32_t nr)
{
    return Store().GetInt(Key(KEY_NEXT_BLOCK, std::to_string(nr)));
}

void GameState::SaveNextBlocks(const std::vector<SceneObject*>& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const Building* building = blocks[i] ? blocks[i]->GetComponent<Building>() : nullptr;
        assert(building && "every queue object is a building");
        Store().SetInt(Key(KEY_NEXT_BLOCK, std::to_string(i)), building->type);
    }
    Store().SetInt(KEY_IS_GAME_SAVED_SETTING, 1);
    Store().Flush();
}

int32_t GameState::LoadBlockType(std::string_view name)
{
    return Store().GetInt(Key(name, KEY_BLOCK_TYPE));
}

void GameState::SaveBlockType(std::string_view name, int32_t value)
{
    SetIntAndFlush(Key(name, KEY_BLOCK_TYPE), value);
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

int32_t GameState::LoadPopulationScore()
{
    return Store().GetInt(KEY_POPULATION_SCORE);
}

void GameState::SavePopulationScore(int32_t value)
{
    SetIntAndFlush(KEY_POPULATION_SCORE, value);
}

int32_t GameState::LoadJokerPoints()
{
    return Store().GetInt(KEY_JOKER_POINTS, 0);
}

void GameState::SaveJokerPoints(int32_t value)
{
    SetIntAndFlush(KEY_JOKER_POINTS, value);
}

int32_t GameState::LoadJokerPointLimit()
{
    return Store().GetInt(KEY_JOKER_POINT_LIMIT, 500);
}

void GameState::SaveJokerPointLimit(int32_t value)
{
    SetIntAndFlush(KEY_JOKER_POINT_LIMIT, value);
}

int32_t GameState::LoadJokerCards()
{
    return Store().GetInt(KEY_JOKER_CARDS, 3);
}

void GameState::SaveJokerCards(int32_t value)
{
    SetIntAndFlush(KEY_JOKER_CARDS, value);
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
    Store().BeginBatch();
    Store().SetString(KEY_HIGHSCORE_UUID, uuid);
    Store().SetInt(KEY_HIGHSCORE_VALUE, value);
    Store().SetInt(KEY_HIGHSCORE_RANK, rank);
    Store().Flush();
    Store().EndBatch();
}

} // namespace velmora
