#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// The main menu's ways into a game beside the new and the continued one: the daily city, watching the
// best city (at a chosen speed) or any replay, and the statistics screen. It lives beside the controller
// for the whole run and leaves the modes to it: it chooses what the next game is and then raises the
// controller's own new-game or continue event.
class CityChoices : public Entity
{
public:
    static const ClassInfo& StaticClass();

    // Playback speeds the speed button steps through, as multiples of the normal pace.
    static constexpr int SPEEDS[] = {1, 2, 4, 8};
    // Seconds between two inputs of a replay at speed 1.
    static constexpr float NORMAL_PAUSE = 1.2f;

    void Start() override;

    // The date of the daily city the next "OnDailyCity" starts; unset: today (UTC).
    static void SetDailyDate(std::optional<std::string> date);
    // Leave the game-over screen after a watched replay (the menu's watch button) or stay (a replay
    // run from the command line, which ends there).
    static void SetLeaveAfterReplay(bool leave);
    // Inputs as fast as the board takes them (a replay run from the command line).
    static void SetFastReplay(bool fast);

private:
    void OnDailyCity();
    void OnWatchBestCity();
    void OnWatchReplay();
    void OnWatchSpeed();
    void OnShowStatistics();
    void OnCloseStatistics();
    void OnGameOver();
    // The escape (a phone's back) key closes the statistics.
    void OnPauseGame();

    // The controller's mode table decides, as for its own events.
    bool ActsOn(std::string_view event) const;
    void StartPlayback();
    Process StatisticsProcess(bool show);
};

} // namespace velmora
