#pragma once

#include "platform/process/Process.h"
#include "services/HighscoreEntryData.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora
{

class HttpClient;
struct HttpRequest;

// The port of the highscore protocol.
inline constexpr int HIGHSCORE_PORT = 4433;
// An upload whose connection (TCP and TLS) is not made within the first limit, or that has not finished
// within the second, fails like one without network.
inline constexpr std::chrono::seconds HIGHSCORE_CONNECT_TIMEOUT{10};
inline constexpr std::chrono::seconds HIGHSCORE_TRANSFER_TIMEOUT{30};

// Where the highscore server is: deployment settings, never built in.
struct HighscoreServerSettings
{
    std::optional<std::string> host;       // host name or address, without scheme, port or path
    std::optional<std::string> credential; // "user:password"; never logged
    std::string caFile;                    // extra CA bundle for private deployments
    // The protocol's port; only tests that run their own server on 127.0.0.1 change it.
    int port = HIGHSCORE_PORT;
    // Only tests change these, to see a stalled server end an upload in moments.
    std::chrono::milliseconds connectTimeout = HIGHSCORE_CONNECT_TIMEOUT;
    std::chrono::milliseconds transferTimeout = HIGHSCORE_TRANSFER_TIMEOUT;
};

// Sends the best population known on this device at game over and stores the player's standing.
class HighscoreManager
{
public:
    static constexpr const char* PATH = "/velmora/highscore/";

    static void Configure(HighscoreServerSettings settings, HttpClient* client);

    // Whether a game over with this population should upload.
    static bool ShouldUploadScore(int score);
    // The upload, run as a process of the caller; never fails, only stores and logs. Before the request
    // goes out, the store already holds the value being sent as unconfirmed, so an upload cut short by
    // the end of the program is sent again at the next game over.
    static Process UploadScore(std::string username, int score, int cityIcon);

    // The outcome of the last finished upload (not persisted).
    static bool HasError() { return hasError; }
    static const std::optional<HighscoreEntryData>& GetHighscoreUser() { return highscoreUser; }

    // "https://HOST:4433/velmora/highscore/", or empty when no usable host is set.
    static std::string ServerUrl();
    // The same server and port with another path (which must start with '/'), or empty.
    static std::string ServerUrl(std::string_view path);
    // "Basic ..." of the configured credential, or nullopt without a usable one.
    static std::optional<std::string> GetAuthorizationHeader();
    // A PUT of body to url with the credential and the deployment's CA file and time limits.
    static HttpRequest ServerRequest(std::string url, std::string authorization, std::string body);
    // The transport, for the other uploads to the same server.
    static HttpClient* Client() { return client; }

private:
    static void UpdateHighscoreCache(int backupScore);
    static void Fail(int score);

    static inline bool hasError = false;
    // The first upload without usable settings has said that the service is off.
    static inline bool offNoticeGiven = false;
    static inline std::optional<HighscoreEntryData> highscoreUser;
    static inline HighscoreServerSettings settings;
    static inline HttpClient* client = nullptr;
};

} // namespace velmora
