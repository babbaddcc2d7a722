/*
 * Registers the classes of the platform and then those of the game, with one call for each area:
 * core, controller, board, services, scenery and user interface. The lists are written out by
 * hand, so this function registers no class merely because it has a StaticClass().
 */
#include "game/GameClasses.h"

#include "board/Building.h"
#include "board/Grid.h"
#include "board/HiddenTileReveal.h"
#include "board/Tile.h"
#include "core/GameEvent.h"
#include "core/GameEventManager.h"
#include "core/SharedGameData.h"
#include "game/Game.h"
#include "game/InputListener.h"
#include "game/Level.h"
#include "platform/PlatformClasses.h"
#include "scenery/AudioManager.h"
#include "scenery/Environment.h"
#include "scenery/Firework.h"
#include "scenery/FrameCounter.h"
#include "scenery/IsometricCamera.h"
#include "scenery/PlacementParticle.h"
#include "scenery/PostProcessing.h"
#include "services/GameJoltTrophies.h"
#include "ui/AdditionalScore.h"
#include "ui/SpriteAnimator.h"
#include "ui/UI.h"
#include "ui/UIButton.h"
#include "ui/UIEntity.h"
#include "ui/UIGameOver.h"
#include "ui/UIHighscoreGame.h"
#include "ui/UIJokerMenu.h"
#include "ui/UIMainMenu.h"
#include "ui/UITutorial.h"
#include "ui/UITutorialHint.h"

namespace velmora
{

void RegisterGameClasses()
{
    // The platform's classes come from their own function, so the lists below name just the game's
    // types.
    RegisterPlatformClasses();
    RegisterClasses<GameEvent, GameEventManager, SharedGameData>();
    RegisterClasses<Game, Level, InputListener>();
    RegisterClasses<Grid, Tile, Building, HiddenTileReveal>();
    RegisterClasses<GameJoltTrophies>();
    RegisterClasses<AudioManager, Environment, Firework, FrameCounter, IsometricCamera, PlacementParticle,
                    PostProcessing>();
    // UIButtonContinue and UIButtonJokerBuilding stand beside UIButton because each template
    // argument names one exact type; naming a base does not bring in its derived classes.
    RegisterClasses<UI, UIEntity, UIButton, UIButtonContinue, UIButtonJokerBuilding, UIMainMenu, UITutorial,
                    UITutorialHint, UIJokerMenu, UIHighscoreGame, UIGameOver, AdditionalScore, SpriteAnimator>();
}

} // namespace velmora
