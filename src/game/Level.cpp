/*
 * Runs the start and the end of one game as two processes paced by fixed waits, not by a signal
 * from the scenery or the board. Load fills the shared score and joker state first, then stores
 * the references that UnloadLevelProcess later works from.
 */
#include "game/Level.h"

#include "board/Grid.h"
#include "platform/scene/Fields.h"
#include "scenery/Environment.h"
#include "services/GameState.h"

#include <optional>

namespace velmora
{

Process Level::Load(bool isNewGame)
{
    SharedGameData& shared = SharedData();
    // A continued game is read from the store once; the board gets its tiles and queue from this copy.
    std::optional<SavedGame> saved;
    if (isNewGame)
    {
        shared.populationScore = 0;
        shared.joker = {0, rules::JOKER_POINT_LIMIT_START, shared.jokerCardStartCount};
    }
    else
    {
        // The controller comes here from OnContinueGame, which has already required
        // GameState::IsGameSaved().
        saved = GameState::LoadGame();
        shared.populationScore = saved->populationScore;
        shared.joker = saved->joker;
    }
    shared.isRunning = true;
    shared.isGridReady = true;

    Environment* scenery = InstantiateEntity<Environment>();
    environment = scenery;
    scenery->Show();

    co_await WaitSeconds(1.7f);

    Grid* board = InstantiateEntity<Grid>();
    grid = board;
    board->saveGame = GameState::SaveGame;
    // For a new game saved is still empty, which tells the board that there are no tiles or queue
    // to restore.
    board->Load(saved);
}

Process Level::UnloadLevelProcess()
{
    if (Environment* scenery = environment.Get())
        scenery->Hide();
    if (Grid* board = grid.Get())
        board->LetBlocksFallDown();
    co_await WaitSeconds(2.0f);
    SceneObject& self = GetSceneObject();
    for (size_t i = 0; i < self.GetChildCount(); ++i)
        Scene::Current().Destroy(*self.GetChild(i));
}

const ClassInfo& Level::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Level, Entity>("Level").Build();
    return info;
}

} // namespace velmora
