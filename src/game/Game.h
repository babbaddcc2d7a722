#pragma once

#include "core/Entity.h"
#include "platform/ads/Advertising.h"
#include "platform/process/Process.h"
#include "platform/scene/Resources.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora
{

class IsometricCamera;
class PostProcessing;
class AudioManager;
class InputListener;
class Firework;
class UI;
class Level;

// The game controller: created with the scene, it creates the other top-level entities, shows the main
// menu and owns the mode, running one transition process per named event it answers.
class Game : public Entity
{
public:
    Game();
    ~Game() override;
    static const ClassInfo& StaticClass();

    // The engine created the controller: the log level is set before any entity is initialised.
    void Awake() override;
    // The engine starts the controller: bind, start the advertising SDK, start the start-up process.
    void Start() override;

    // The ad-unit identifier under which interstitials are requested (a deployment setting).
    static void SetInterstitialId(std::string id) { interstitial_id = std::move(id); }

    TemplateRef fogPrefab;
    TemplateRef gameJoltAPIPrefab;
    TemplateRef gameJoltTrophiesPrefab;
    ObjectRef<IsometricCamera> isometricCamera;
    ObjectRef<PostProcessing> postProcessing;
    ObjectRef<AudioManager> audioManager;
    ObjectRef<InputListener> inputListener;
    ObjectRef<Firework> firework;
    ObjectRef<UI> ui;
    ObjectRef<Level> level;
    std::unique_ptr<ads::Interstitial> interstitial;

private:
    void InitEntities();

    void OnNewGame();
    void OnContinueGame();
    void OnPauseGame();
    void OnGameOver();
    void OnJokerMenu();
    void OnJokerMenuCancel();
    void OnPlaceJokerBuilding();
    void OnTutorial();
    void OnTutorialClose();
    void OnTutorialHintYes();
    void OnTutorialHintNo();
    void OnHighscoreGameFinished();

    Process InitProcess();
    Process LoadGameProcess(bool isNewGame);
    Process PauseGameProcess();
    Process GameOverProcess();
    Process ShowJokerMenuProcess();
    Process HideJokerMenuProcess();
    Process TutorialProcess();
    Process TutorialHideProcess();
    Process TutorialHintYesProcess();
    Process TutorialHintNoProcess();
    Process OnHighscoreGameFinishedProcess();
    template <typename Hidden, typename Shown> Process OverlayProcess(GameAction finalMode);

    void InitInterstitial();
    void ShowAd();

    // Whether the controller acts on its event: the current mode is one of the event's, and stateAllows
    // (the panel whose button raises it is shown, a game is under way). Otherwise the trace hears of it.
    bool ActsOn(std::string_view event, bool stateAllows = true) const;
    void SetMode(GameAction mode);

    // From the end of a game's load (its first panel is up) to its game over or its pause.
    bool isGameUnderWay = false;
    // Overlay processes (the joker menu, the tutorial) between their first and their last panel change.
    int overlayChanges = 0;

    static inline std::string interstitial_id;
};

} // namespace velmora
