/*
 * Sends a finished game's replay to the highscore server and stores the rank that comes back.
 * Address, credential, transport and time limits come from HighscoreManager, so it has to be
 * configured first. The process then waits frame by frame for the outcome, and only an answer that
 * parses as a valid standing reaches GameState.
 */
#include "services/VerifiedUpload.h"

#include "core/Logger.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TextEncoding.h"
#include "rules/BoardStream.h"
#include "services/GameState.h"
#include "services/HighscoreEntryData.h"
#include "services/HighscoreManager.h"

namespace velmora
{

std::string VerifiedUpload::PathFor(const std::optional<std::string>& dailyDate)
{
    // The date goes into the path only when it is a date: nothing else can reach the URL.
    if (dailyDate && rules::IsCalendarDate(*dailyDate))
        return std::string(DAILY_PATH) + *dailyDate + "/";
    return std::string(VERIFIED_PATH);
}

// Both arguments are taken by value because the coroutine outlives the call expression: its frame
// must own them across each wait.
Process VerifiedUpload::Upload(std::string replay, std::optional<std::string> dailyDate)
{
    const std::string url = HighscoreManager::ServerUrl(PathFor(dailyDate));
    const std::optional<std::string> authorization = HighscoreManager::GetAuthorizationHeader();
    HttpClient* transport = HighscoreManager::Client();
    // The highscore upload already says when the server settings are missing.
    if (url.empty() || !authorization || !transport)
        co_return;
    HttpRequest request = HighscoreManager::ServerRequest(url, *authorization, std::move(replay));
    request.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    HttpRequestLease lease(*transport, std::move(request));
    std::optional<HttpOutcome> outcome = lease.TakeOutcome();
    // An outcome that is already there skips the wait; otherwise control goes back to the frame
    // loop between polls, so the game keeps running.
    while (!outcome)
    {
        co_await NextFrame();
        outcome = lease.TakeOutcome();
    }
    if (!outcome->Succeeded())
    {
        Logger::Log("verified upload failed: " + EscapeControlCharacters(outcome->errorText), LogLevel::ERROR);
        co_return;
    }
    const HighscoreEntryData entry(outcome->body);
    if (!entry.isValid)
    {
        // HighscoreEntryData has logged the reason by now; this line tells which upload it
        // belonged to.
        Logger::Log("verified upload: the server's answer is not a standing", LogLevel::ERROR);
        co_return;
    }
    if (dailyDate)
        GameState::SaveDailyRank(entry.nr);
    else
        GameState::SaveVerifiedStanding(entry.population, entry.nr);
}

} // namespace velmora
