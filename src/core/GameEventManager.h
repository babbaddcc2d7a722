#pragma once

#include "core/GameEvent.h"
#include "platform/scene/Component.h"

#include <any>
#include <vector>

namespace velmora
{

// The scene's holder of the events the code raises directly, and of the event arguments. Lives on the
// scene object named "GameEventManager".
class GameEventManager : public Component
{
public:
    static const ClassInfo& StaticClass();

    GameEvent* OnBuildingCreated = nullptr;
    GameEvent* OnBuildingMerged = nullptr;
    GameEvent* OnBuildingPlaced = nullptr;
    GameEvent* OnFireworkCreated = nullptr;
    GameEvent* OnFireworkStop = nullptr;
    GameEvent* OnLeftMouseClick = nullptr;
    GameEvent* OnSubmitCity = nullptr;
    GameEvent* OnScoreChanged = nullptr;
    GameEvent* OnGameOver = nullptr;
    GameEvent* OnNewGame = nullptr;
    GameEvent* OnPauseGame = nullptr;
    GameEvent* OnGetNewJoker = nullptr;
    GameEvent* OnClickHighscores = nullptr;
    GameEvent* OnClickSound = nullptr;
    GameEvent* OnEnterButton = nullptr;
    GameEvent* OnFadeInScreen = nullptr;
    GameEvent* OnFadeOutScreen = nullptr;
    GameEvent* OnShowAdditionalScore = nullptr;

    // Arguments for the next handlers: replaced by a raiser before it raises, never cleared. Integers
    // are stored as int; reading another kind is an invalid-cast error (std::bad_any_cast).
    std::vector<std::any> eventArgs;
};

} // namespace velmora
