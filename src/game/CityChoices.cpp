/*
 * Handles the menu's choices around a city: playing the daily one, watching a replay, and the
 * statistics screen, plus the upload after a game. Each handler first asks ActsOn whether its
 * event counts now, except those for pausing and game over, which check for themselves. A choice
 * is stored in GameSession before OnNewGame or OnContinueGame is raised, so the handlers of those
 * events find it in place.
 */
#include "game/CityChoices.h"

#include "core/Logger.h"
#include "game/Game.h"
#include "game/ModeBadge.h"
#include "game/ReplayPlayer.h"
#include "game/SceneSearch.h"
#include "platform/scene/Fields.h"
#include "services/GameSession.h"
#include "services/GameState.h"
#include "services/VerifiedUpload.h"
#include "ui/UI.h"
#include "ui/UIMainMenu.h"
#include "ui/UIStatistics.h"

#include <iterator>

namespace velmora
{

namespace
{
// These three options belong to the program, not to one object: the static setters can be called
// before a CityChoices exists.
std::optional<std::string> dailyDate;
bool leaveAfterReplay = true;
bool fastReplay = false;

void SetMenuInteractable(bool interactable)
{
    if (UIMainMenu* menu = FindInScene<UIMainMenu>())
        if (menu->canvasGroup)
            menu->canvasGroup->interactable = interactable;
}
} // namespace

void CityChoices::Start()
{
    // Binds the handlers below to their events; until it has run, no event reaches them.
    Init();
    InstantiateEntity<ModeBadge>();
}

void CityChoices::SetDailyDate(std::optional<std::string> date)
{
    dailyDate = std::move(date);
}

void CityChoices::SetLeaveAfterReplay(bool leave)
{
    leaveAfterReplay = leave;
}

void CityChoices::SetFastReplay(bool fast)
{
    fastReplay = fast;
}

bool CityChoices::ActsOn(std::string_view event) const
{
    // The statistics screen lies over the menu: only its own close is pressed while it is up.
    const bool statisticsShown = FindInScene<UIStatistics>() != nullptr;
    // The last argument is true in two cases: the close event while the statistics are up, and any
    // other event while they are not.
    return Game::ActsIn(event, SharedData().GetGameAction(), statisticsShown == (event == "OnCloseStatistics"));
}

void CityChoices::OnDailyCity()
{
    if (!ActsOn("OnDailyCity"))
        return;
    // The date is read once, so the choice and the check for a saved city mean the same day even
    // if midnight UTC passes in between. A date that was set beforehand wins over today's.
    const std::string date = dailyDate.value_or(GameSession::TodayUtc());
    GameSession::ChooseDaily(date);
    // Today's city goes on where the player left it; another day's saved city is left behind.
    if (GameState::IsDailyCitySaved(date))
        Raise("OnContinueGame");
    else
        Raise("OnNewGame");
}

void CityChoices::OnWatchBestCity()
{
    if (!ActsOn("OnWatchBestCity"))
        return;
    const rules::ParsedReplay parsed = rules::ParseReplay(GameState::LoadBestReplay());
    // A missing or unreadable replay ends here with a warning, before the session's choice is
    // touched.
    if (!parsed.replay)
    {
        Logger::Log("There is no best city to watch: " + parsed.error.Describe(), LogLevel::WARNING);
        return;
    }
    GameSession::ChoosePlayback(*parsed.replay);
    StartPlayback();
}

void CityChoices::OnWatchReplay()
{
    // The replay was chosen beforehand (the command line's --replay).
    if (ActsOn("OnWatchReplay") && GameSession::Playback())
        StartPlayback();
}

void CityChoices::StartPlayback()
{
    // The player must exist with its pause and leaving time set before OnNewGame is raised, as
    // that event starts the game it is to play.
    ReplayPlayer* player = InstantiateEntity<ReplayPlayer>();
    // At speed 2 the pause is half of NORMAL_PAUSE. The lower bound of 1 prevents a division by
    // zero, and a fast replay ignores the speed altogether.
    player->pause = fastReplay ? 0.0f : NORMAL_PAUSE / static_cast<float>(std::max(1, GameSession::PlaybackSpeed()));
    player->leaveAfter = leaveAfterReplay ? 4.0f : -1.0f;
    Raise("OnNewGame");
}

void CityChoices::OnWatchSpeed()
{
    if (!ActsOn("OnWatchSpeed"))
        return;
    const int speed = GameSession::PlaybackSpeed();
    const auto* at = std::find(std::begin(SPEEDS), std::end(SPEEDS), speed);
    // Steps to the next speed and wraps from the last to the first. A speed that is not in the
    // list also goes to the first; that test comes first because at + 1 may not be formed from the
    // end.
    GameSession::SetPlaybackSpeed(at == std::end(SPEEDS) || at + 1 == std::end(SPEEDS) ? SPEEDS[0] : *(at + 1));
}

void CityChoices::OnShowStatistics()
{
    if (ActsOn("OnShowStatistics"))
        StartProcess(StatisticsProcess(true));
}

void CityChoices::OnCloseStatistics()
{
    if (ActsOn("OnCloseStatistics"))
        StartProcess(StatisticsProcess(false));
}

Process CityChoices::StatisticsProcess(bool show)
{
    UI* ui = FindInScene<UI>();
    // Leaving before the menu is locked matters: without a UI nothing would unlock it again.
    if (!ui)
        co_return;
    // The screen lies over the menu, which takes no press while it is there.
    SetMenuInteractable(false);
    // After showing, the menu stays locked; only the closing branch releases it, and only once the
    // screen has finished hiding.
    if (show)
        co_await StartProcess(ui->Show<UIStatistics>(0.0f));
    else
    {
        co_await StartProcess(ui->Hide<UIStatistics>(0.0f));
        SetMenuInteractable(true);
    }
}

void CityChoices::OnPauseGame()
{
    // Pausing in the main menu acts as a close press while the statistics are up, and does nothing
    // here otherwise. The call still passes the check in OnCloseStatistics.
    if (SharedData().GetGameAction() == GameAction::MainMenu && FindInScene<UIStatistics>())
        OnCloseStatistics();
}

void CityChoices::OnGameOver()
{
    // A watched replay was uploaded when it was played; a game that parted from its record has none.
    if (GameSession::IsPlayback())
        return;
    std::string replay = GameSession::FinishedReplay();
    if (!replay.empty())
        StartProcess(VerifiedUpload::Upload(std::move(replay), GameSession::DailyDate()));
}

const ClassInfo& CityChoices::StaticClass()
{
    // A class derived from this one does not inherit private handlers. The strings must equal the
    // event names, since Init finds handlers by name and skips an event without a match.
    constexpr auto PRIVATE = HandlerAccess::Private;
    static const ClassInfo info = ClassBuilder<CityChoices, Entity>("CityChoices")
                                      .Handler<&CityChoices::OnDailyCity>("OnDailyCity", PRIVATE)
                                      .Handler<&CityChoices::OnWatchBestCity>("OnWatchBestCity", PRIVATE)
                                      .Handler<&CityChoices::OnWatchReplay>("OnWatchReplay", PRIVATE)
                                      .Handler<&CityChoices::OnWatchSpeed>("OnWatchSpeed", PRIVATE)
                                      .Handler<&CityChoices::OnShowStatistics>("OnShowStatistics", PRIVATE)
                                      .Handler<&CityChoices::OnCloseStatistics>("OnCloseStatistics", PRIVATE)
                                      .Handler<&CityChoices::OnGameOver>("OnGameOver", PRIVATE)
                                      .Handler<&CityChoices::OnPauseGame>("OnPauseGame", PRIVATE)
                                      .Build();
    return info;
}

} // namespace velmora
