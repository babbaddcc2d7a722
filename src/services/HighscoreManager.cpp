#include "services/HighscoreManager.h"

#include "core/Logger.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TextEncoding.h"
#include "services/GameState.h"

#include <algorithm>
#include <cctype>

namespace velmora
{

namespace
{
// A host name, an IPv4 address or a bracketed IPv6 address: nothing that could change the URL's path,
// port or user part.
bool IsPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    if (host.front() == '[')
        return host.back() == ']' && std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
               });
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}
} // namespace

void HighscoreManager::Configure(HighscoreServerSettings newSettings, HttpClient* httpClient)
{
    settings = std::move(newSettings);
    client = httpClient;
    hasError = false;
    offNoticeGiven = false;
    highscoreUser.reset();
}

std::string HighscoreManager::ServerUrl()
{
    return ServerUrl(PATH);
}

std::string HighscoreManager::ServerUrl(std::string_view path)
{
    if (!settings.host || !IsPlainHost(*settings.host) || !path.starts_with('/'))
        return {};
    return "https://" + *settings.host + ":" + std::to_string(settings.port) + std::string(path);
}

bool HighscoreManager::ShouldUploadScore(int score)
{
    // A replay being watched was scored when it was played.
    if (GameState::Slot() == GameSlot::Playback)
        return false;
    if (GameState::HighscoreValueAvailable() && GameState::LoadHighscoreValue() >= score)
        return !GameState::HighscoreSubmitted();
    return true;
}

std::optional<std::string> HighscoreManager::GetAuthorizationHeader()
{
    if (!settings.credential)
        return std::nullopt;
    bool ok = false;
    const std::string latin1 = Utf8ToLatin1(*settings.credential, &ok);
    if (!ok)
        return std::nullopt;
    return "Basic " + Base64Encode(latin1);
}

void HighscoreManager::Fail(int score)
{
    highscoreUser.reset();
    hasError = true;
    UpdateHighscoreCache(score);
}

HttpRequest HighscoreManager::ServerRequest(std::string url, std::string authorization, std::string body)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = std::move(url);
    request.headers.emplace_back("Authorization", std::move(authorization));
    request.body = std::move(body);
    request.caFile = settings.caFile;
    request.connectTimeout = settings.connectTimeout;
    request.timeout = settings.transferTimeout;
    return request;
}

Process HighscoreManager::UploadScore(std::string username, int score, int cityIcon)
{
    Logger::Log("...Update Score...", LogLevel::INFO);
    if (GameState::HighscoreValueAvailable() && GameState::LoadHighscoreValue() >= score)
        score = GameState::LoadHighscoreValue();

    const std::string url = ServerUrl();
    const std::optional<std::string> authorization = GetAuthorizationHeader();
    if (url.empty() || !authorization || !client)
    {
        // Without a usable server setting the upload fails like one without network. The service is off, not
        // failing: the start warned of the missing setting, and this says it once more at most, not at
        // every game over.
        if (!offNoticeGiven)
            Logger::Log(url.empty() ? "highscore upload is off: no usable highscore host is set"
                                    : "highscore upload is off: no usable highscore credential is set",
                        LogLevel::WARNING);
        offNoticeGiven = true;
        Fail(score);
        co_return;
    }

    // The failed state first: a finished upload overwrites it, an unfinished one leaves it for a retry.
    GameState::SaveHighscore("", score, -1);

    HttpRequestLease lease(*client, ServerRequest(url, *authorization,
                                                  username + "," + std::to_string(score) + "," + std::to_string(cityIcon)));
    std::optional<HttpOutcome> outcome = lease.TakeOutcome();
    while (!outcome)
    {
        co_await NextFrame();
        outcome = lease.TakeOutcome();
    }

    if (!outcome->Succeeded())
    {
        // The status line is the server's text.
        Logger::Log(EscapeControlCharacters(outcome->errorText), LogLevel::ERROR);
        Fail(score);
        co_return;
    }
    if (outcome->body.empty())
    {
        Logger::Log("Upload not successful", LogLevel::ERROR);
        Fail(score);
        co_return;
    }
    Logger::Log("Upload successful", LogLevel::INFO);
    highscoreUser.emplace(outcome->body);
    hasError = !highscoreUser->isValid;
    UpdateHighscoreCache(score);
}

void HighscoreManager::UpdateHighscoreCache(int backupScore)
{
    const std::string uuid = hasError || !highscoreUser ? std::string() : highscoreUser->uuid;
    const int value = hasError || !highscoreUser ? backupScore : highscoreUser->population;
    const int rank = hasError || !highscoreUser ? -1 : highscoreUser->nr;
    GameState::SaveHighscore(uuid, value, rank);
    Logger::Log("Update Highscore Cache", LogLevel::INFO);
    Logger::Log("UUID: " + EscapeControlCharacters(uuid), LogLevel::INFO);
    Logger::Log("Population: " + std::to_string(value), LogLevel::INFO);
    Logger::Log("Rank: " + std::to_string(rank), LogLevel::INFO);
}

} // namespace velmora
