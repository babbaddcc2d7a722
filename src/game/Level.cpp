#include "game/Level.h"

#include "board/Grid.h"
#include "platform/scene/Fields.h"
#include "scenery/Environment.h"
#include "services/GameSession.h"
#include "services/GameState.h"

namespace velmora
{

Process Level::Load(bool isNewGame)
{
    SharedGameData& shared = SharedData();
    if (isNewGame)
    {
        shared.populationScore = 0;
        shared.currentJokerCards = shared.jokerCardStartCount;
        shared.currentJokerPoints = 0;
        shared.jokerPointLimit = rules::JOKER_POINT_LIMIT_START;
    }
    else
    {
        const SavedGame saved = GameState::LoadGame();
        shared.populationScore = saved.populationScore;
        shared.currentJokerCards = saved.joker.cards;
        shared.currentJokerPoints = saved.joker.points;
        shared.jokerPointLimit = saved.joker.limit;
    }
    shared.isRunning = true;
    shared.isGridReady = true;

    Environment* scenery = InstantiateEntity<Environment>();
    environment = scenery;
    scenery->Show();

    co_await WaitSeconds(1.7f);

    Grid* board = InstantiateEntity<Grid>();
    grid = board;
    board->Load(isNewGame);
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
    // The daily city or a watched replay lasts one game.
    GameSession::EndBoard();
}

const ClassInfo& Level::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Level, Entity>("Level").Build();
    return info;
}

static const ClassRegistration<Level> registration;

} // namespace velmora
