#include "game/Game.h"

#include "board/Grid.h"
#include "core/Logger.h"
#include "core/Trace.h"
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

#include <algorithm>
#include <any>
#include <cassert>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace velmora
{

namespace
{
using ModeSet = uint32_t;

constexpr ModeSet Modes(std::initializer_list<GameAction> modes)
{
    ModeSet set = 0;
    for (GameAction mode : modes)
        set |= ModeSet{1} << static_cast<uint32_t>(mode);
    return set;
}

// The modes in which the controller acts on each of its events: those in which the event's button can be
// pressed, and for the board's game over every mode of a running game, a panel change included. Anywhere
// else the event would start a transition under or over the screen that is up, so it is ignored.
struct EventModes
{
    std::string_view event;
    ModeSet modes;
};
constexpr EventModes EVENT_MODES[] = {
    {"OnNewGame", Modes({GameAction::MainMenu})},
    {"OnContinueGame", Modes({GameAction::MainMenu})},
    {"OnPauseGame", Modes({GameAction::HighscoreGame})},
    {"OnGameOver", Modes({GameAction::HighscoreGame, GameAction::JokerMenu, GameAction::Tutorial, GameAction::Busy})},
    {"OnJokerMenu", Modes({GameAction::HighscoreGame})},
    {"OnJokerMenuCancel", Modes({GameAction::JokerMenu})},
    {"OnPlaceJokerBuilding", Modes({GameAction::JokerMenu})},
    {"OnTutorial", Modes({GameAction::HighscoreGame})},
    {"OnTutorialClose", Modes({GameAction::Tutorial})},
    {"OnTutorialHintYes", Modes({GameAction::Tutorial})},
    {"OnTutorialHintNo", Modes({GameAction::Tutorial})},
    {"OnHighscoreGameFinished", Modes({GameAction::GameOver})},
};
} // namespace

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
    // The trophies live as long as the controller: a trophy the service has answered is not asked for
    // again in this run.
    if (gameJoltTrophiesPrefab)
        InstantiateEntity<GameJoltTrophies>(*gameJoltTrophiesPrefab);
}

bool Game::ActsOn(std::string_view event, bool stateAllows) const
{
    const GameAction mode = SharedData().GetGameAction();
    const auto entry = std::find_if(std::begin(EVENT_MODES), std::end(EVENT_MODES),
                                    [event](const EventModes& e) { return e.event == event; });
    assert(entry != std::end(EVENT_MODES) && "every handler of the controller has its modes");
    const bool acts = stateAllows && entry != std::end(EVENT_MODES) && (entry->modes & Modes({mode})) != 0;
    if (!acts && Trace::onIgnored)
        Trace::onIgnored(event, mode);
    return acts;
}

void Game::SetMode(GameAction mode)
{
    SharedData().SetGameAction(mode);
}

// ---- Handlers ----------------------------------------------------------------------------------

void Game::OnNewGame()
{
    if (!ActsOn("OnNewGame"))
        return;
    InitInterstitial();
    StartProcess(LoadGameProcess(true));
}

void Game::OnContinueGame()
{
    // The continue button is disabled without a saved game: there is nothing to continue.
    if (!ActsOn("OnContinueGame", GameState::IsGameSaved()))
        return;
    InitInterstitial();
    StartProcess(LoadGameProcess(false));
}

void Game::OnPauseGame()
{
    if (ActsOn("OnPauseGame"))
        StartProcess(PauseGameProcess());
}

void Game::OnGameOver()
{
    // Once per game: a second game over would upload again and show a second game-over screen.
    if (!ActsOn("OnGameOver", isGameUnderWay))
        return;
    isGameUnderWay = false;
    StartProcess(GameOverProcess());
}

void Game::OnJokerMenu()
{
    if (ActsOn("OnJokerMenu"))
        StartProcess(ShowJokerMenuProcess());
}

void Game::OnJokerMenuCancel()
{
    if (ActsOn("OnJokerMenuCancel"))
        StartProcess(HideJokerMenuProcess());
}

void Game::OnPlaceJokerBuilding()
{
    if (!ActsOn("OnPlaceJokerBuilding"))
        return;
    // The joker-building button stores the type it offers; from anywhere else the argument may be missing,
    // of another kind, a type the menu does not offer or one the cards do not pay for, and then nothing
    // changes. The price is the menu entry's, so a raise buys exactly what a press would.
    const std::vector<std::any>& args = EventManager().eventArgs;
    const int32_t* type = args.size() == 1 ? std::any_cast<int32_t>(&args[0]) : nullptr;
    const UIJokerMenu* menu = ui ? ui->Newest<UIJokerMenu>() : nullptr;
    const std::optional<int32_t> price = type && menu ? menu->PriceOf(*type) : std::nullopt;
    SharedGameData& shared = SharedData();
    auto refuse = [](const std::string& why) { Logger::Log("OnPlaceJokerBuilding: " + why, LogLevel::ERROR); };
    if (!type)
        return refuse("the argument is not one building type");
    if (!price)
        return refuse("the joker menu offers no building type " + std::to_string(*type));
    if (shared.joker.cards < *price)
        return refuse("building type " + std::to_string(*type) + " costs " + std::to_string(*price) + " cards, " +
                      std::to_string(shared.joker.cards) + " are left");
    shared.joker.cards -= *price;
    if (Grid* board = level ? level->grid.Get() : nullptr)
        board->PlaceJoker(*type);
    StartProcess(HideJokerMenuProcess());
}

void Game::OnTutorial()
{
    if (ActsOn("OnTutorial"))
        StartProcess(TutorialProcess());
}

// The tutorial and its hint share the mode: each answer needs its own panel on screen.
void Game::OnTutorialClose()
{
    if (ActsOn("OnTutorialClose", ui && ui->Newest<UITutorial>()))
        StartProcess(TutorialHideProcess());
}

void Game::OnTutorialHintYes()
{
    if (!ActsOn("OnTutorialHintYes", ui && ui->Newest<UITutorialHint>()))
        return;
    StartProcess(TutorialHintYesProcess());
    GameState::SetHasSeenTutorialHint();
}

void Game::OnTutorialHintNo()
{
    if (!ActsOn("OnTutorialHintNo", ui && ui->Newest<UITutorialHint>()))
        return;
    StartProcess(TutorialHintNoProcess());
    GameState::SetHasSeenTutorialHint();
}

void Game::OnHighscoreGameFinished()
{
    if (ActsOn("OnHighscoreGameFinished"))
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
    isGameUnderWay = true;
}

Process Game::PauseGameProcess()
{
    if (!SharedData().isGridReady)
        co_return;
    isGameUnderWay = false;
    SetMode(GameAction::Busy);
    co_await StartProcess(ui->Hide<UIHighscoreGame>(0.0f));
    co_await StartProcess(level->UnloadLevelProcess());
    ShowAd();
    co_await StartProcess(ui->Show<UIMainMenu>(0.0f));
    SetMode(GameAction::MainMenu);
}

Process Game::GameOverProcess()
{
    // A game over during an overlay's change (the joker menu opened while the last merge flew) waits for
    // it to end; then it hides whichever of the game's panels is up, so no panel stays over the next
    // screen. Other holders of the mode (the in-game display's new-joker animation) are not waited for.
    while (overlayChanges > 0)
        co_await NextFrame();
    SetMode(GameAction::Busy);
    const SharedGameData& shared = SharedData();
    if (HighscoreManager::ShouldUploadScore(shared.populationScore))
        StartProcess(HighscoreManager::UploadScore("Android", shared.populationScore, shared.highestBuilding));
    firework = InstantiateEntity<Firework>();
    co_await StartProcess(ui->Hide<UIHighscoreGame>(0.0f));
    co_await StartProcess(ui->Hide<UIJokerMenu>(0.0f));
    co_await StartProcess(ui->Hide<UITutorial>(0.0f));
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
    ++overlayChanges;
    SetMode(GameAction::Busy);
    co_await StartProcess(ui->Hide<Hidden>(0.0f));
    co_await StartProcess(ui->Show<Shown>(0.0f));
    --overlayChanges;
    // A game over that came in meanwhile takes the screen from here, in the mode Busy.
    if (isGameUnderWay)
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
