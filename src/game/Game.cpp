#include "game/Game.h"

#include "core/Logger.h"
#include "game/InputListener.h"
#include "game/Level.h"
#include "platform/scene/Fields.h"
#include "scenery/AudioManager.h"
#include "scenery/Firework.h"
#include "scenery/IsometricCamera.h"
#include "scenery/PostProcessing.h"
#include "services/GameJoltTrophies.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "ui/UI.h"
#include "ui/UIGameOver.h"
#include "ui/UIHighscoreGame.h"
#include "ui/UIJokerMenu.h"
#include "ui/UIMainMenu.h"
#include "ui/UITutorial.h"
#include "ui/UITutorialHint.h"

namespace velmora
{

Game::Game() = default;

Game::~Game() = default;

void Game::Awake()
{
    Logger::SetLogLevel(LogLevel::ERROR);
}

void Game::Start()
{
    Init();
    ads::AdService::Current().Initialize([] {});
    StartProcess(InitProcess());
}

void Game::InitEntities()
{
    isometricCamera = InstantiateEntity<IsometricCamera>();
    postProcessing = InstantiateEntity<PostProcessing>();
    audioManager = InstantiateEntity<AudioManager>();
    inputListener = InstantiateEntity<InputListener>();
    ui = InstantiateEntity<UI>();
    level = InstantiateEntity<Level>();
    if (!fogPrefab)
        throw FatalError("the game controller has no fog template");
    InstantiateEntity(*fogPrefab);
    GameState::Init();
    // The trophies live as long as the controller, so a trophy is asked for at most once per run.
    if (gameJoltTrophiesPrefab)
        InstantiateEntity<GameJoltTrophies>(*gameJoltTrophiesPrefab);
}

bool Game::IsBusy() const
{
    return SharedData().GetGameAction() == GameAction::Busy;
}

void Game::SetMode(GameAction mode)
{
    SharedData().SetGameAction(mode);
}

// ---- Handlers ----------------------------------------------------------------------------------

void Game::OnNewGame()
{
    if (IsBusy())
        return;
    InitInterstitial();
    StartProcess(LoadGameProcess(true));
}

void Game::OnContinueGame()
{
    if (IsBusy())
        return;
    InitInterstitial();
    StartProcess(LoadGameProcess(false));
}

void Game::OnPauseGame()
{
    const GameAction mode = SharedData().GetGameAction();
    if (mode == GameAction::Busy || mode == GameAction::MainMenu || mode == GameAction::GameOver)
        return;
    StartProcess(PauseGameProcess());
}

void Game::OnGameOver()
{
    StartProcess(GameOverProcess());
}

void Game::OnJokerMenu()
{
    if (!IsBusy())
        StartProcess(ShowJokerMenuProcess());
}

void Game::OnJokerMenuCancel()
{
    if (!IsBusy())
        StartProcess(HideJokerMenuProcess());
}

void Game::OnPlaceJokerBuilding()
{
    if (!IsBusy())
        StartProcess(HideJokerMenuProcess());
}

void Game::OnTutorial()
{
    if (!IsBusy())
        StartProcess(TutorialProcess());
}

void Game::OnTutorialClose()
{
    if (!IsBusy())
        StartProcess(TutorialHideProcess());
}

void Game::OnTutorialHintYes()
{
    if (IsBusy())
        return;
    StartProcess(TutorialHintYesProcess());
    GameState::SetHasSeenTutorialHint();
}

void Game::OnTutorialHintNo()
{
    if (IsBusy())
        return;
    StartProcess(TutorialHintNoProcess());
    GameState::SetHasSeenTutorialHint();
}

void Game::OnHighscoreGameFinished()
{
    if (!IsBusy())
        StartProcess(OnHighscoreGameFinishedProcess());
}

// ---- Processes ---------------------------------------------------------------------------------

Process Game::InitProcess()
{
    SetMode(GameAction::Busy);
    InitEntities();
    co_await StartProcess(ui->Show<UIMainMenu>(0.0f));
    SetMode(GameAction::MainMenu);
}

Process Game::LoadGameProcess(bool isNewGame)
{
    SetMode(GameAction::Busy);
    co_await StartProcess(ui->Hide<UIMainMenu>(0.0f));
    co_await StartProcess(level->Load(isNewGame));
    if (GameState::HasSeenTutorialHint())
    {
        co_await StartProcess(ui->Show<UIHighscoreGame>(5.0f));
        SetMode(GameAction::HighscoreGame);
    }
    else
    {
        co_await StartProcess(ui->Show<UITutorialHint>(5.0f));
        SetMode(GameAction::Tutorial);
    }
}

Process Game::PauseGameProcess()
{
    if (!SharedData().isGridReady)
        co_return;
    SetMode(GameAction::Busy);
    co_await StartProcess(ui->Hide<UIHighscoreGame>(0.0f));
    co_await StartProcess(level->UnloadLevelProcess());
    ShowAd();
    co_await StartProcess(ui->Show<UIMainMenu>(0.0f));
    SetMode(GameAction::MainMenu);
}

Process Game::GameOverProcess()
{
    SetMode(GameAction::Busy);
    const SharedGameData& shared = SharedData();
    if (HighscoreManager::ShouldUploadScore(shared.populationScore))
        StartProcess(HighscoreManager::UploadScore("Android", shared.populationScore, shared.highestBuilding));
    firework = InstantiateEntity<Firework>();
    co_await StartProcess(ui->Hide<UIHighscoreGame>(0.0f));
    co_await StartProcess(ui->Show<UIGameOver>(2.0f));
    GameState::SetIsGameSaved(0);
    SetMode(GameAction::GameOver);
}

Process Game::OnHighscoreGameFinishedProcess()
{
    SetMode(GameAction::Busy);
    if (Firework* display = firework.Get())
        Scene::Current().Destroy(display->GetSceneObject());
    co_await StartProcess(ui->Hide<UIGameOver>(0.0f));
    co_await StartProcess(level->UnloadLevelProcess());
    ShowAd();
    co_await StartProcess(ui->Show<UIMainMenu>(0.0f));
    SetMode(GameAction::MainMenu);
}

template <typename Hidden, typename Shown> Process Game::OverlayProcess(GameAction finalMode)
{
    SetMode(GameAction::Busy);
    co_await StartProcess(ui->Hide<Hidden>(0.0f));
    co_await StartProcess(ui->Show<Shown>(0.0f));
    SetMode(finalMode);
}

Process Game::ShowJokerMenuProcess()
{
    return OverlayProcess<UIHighscoreGame, UIJokerMenu>(GameAction::JokerMenu);
}

Process Game::HideJokerMenuProcess()
{
    return OverlayProcess<UIJokerMenu, UIHighscoreGame>(GameAction::HighscoreGame);
}

Process Game::TutorialProcess()
{
    return OverlayProcess<UIHighscoreGame, UITutorial>(GameAction::Tutorial);
}

Process Game::TutorialHideProcess()
{
    return OverlayProcess<UITutorial, UIHighscoreGame>(GameAction::HighscoreGame);
}

Process Game::TutorialHintYesProcess()
{
    return OverlayProcess<UITutorialHint, UITutorial>(GameAction::Tutorial);
}

Process Game::TutorialHintNoProcess()
{
    return OverlayProcess<UITutorialHint, UIHighscoreGame>(GameAction::HighscoreGame);
}

// ---- Advertising -------------------------------------------------------------------------------

void Game::InitInterstitial()
{
    interstitial.reset();
    ads::AdRequest request;
    interstitial = ads::AdService::Current().CreateInterstitial(interstitial_id);
    interstitial->LoadAd(request);
}

void Game::ShowAd()
{
    if (interstitial && interstitial->IsLoaded())
        interstitial->Show();
}

const ClassInfo& Game::StaticClass()
{
    constexpr auto PRIVATE = HandlerAccess::Private;
    static const ClassInfo info = ClassBuilder<Game, Entity>("Game")
                                      .Field("fogPrefab", &Game::fogPrefab)
                                      .Field("gameJoltAPIPrefab", &Game::gameJoltAPIPrefab)
                                      .Field("gameJoltTrophiesPrefab", &Game::gameJoltTrophiesPrefab)
                                      .Handler<&Game::OnNewGame>("OnNewGame", PRIVATE)
                                      .Handler<&Game::OnContinueGame>("OnContinueGame", PRIVATE)
                                      .Handler<&Game::OnPauseGame>("OnPauseGame", PRIVATE)
                                      .Handler<&Game::OnGameOver>("OnGameOver", PRIVATE)
                                      .Handler<&Game::OnJokerMenu>("OnJokerMenu", PRIVATE)
                                      .Handler<&Game::OnJokerMenuCancel>("OnJokerMenuCancel", PRIVATE)
                                      .Handler<&Game::OnPlaceJokerBuilding>("OnPlaceJokerBuilding", PRIVATE)
                                      .Handler<&Game::OnTutorial>("OnTutorial", PRIVATE)
                                      .Handler<&Game::OnTutorialClose>("OnTutorialClose", PRIVATE)
                                      .Handler<&Game::OnTutorialHintYes>("OnTutorialHintYes", PRIVATE)
                                      .Handler<&Game::OnTutorialHintNo>("OnTutorialHintNo", PRIVATE)
                                      .Handler<&Game::OnHighscoreGameFinished>("OnHighscoreGameFinished", PRIVATE)
                                      .Build();
    return info;
}

} // namespace velmora
