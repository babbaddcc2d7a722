#pragma once

#include "HighscoreStore.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace httplib
{
class SSLServer;
}

namespace velmora
{

// The highscore service: HTTPS, one route.
//
//   PUT /velmora/highscore/
//   Authorization: Basic base64(ISO-8859-1 bytes of "user:password")
//   body: cityName,population,cityIcon          (UTF-8, no line end, e.g. "Android,850,5")
//
//   200  cityName,population,cityIcon,rank,identifier   (one line, no line end)
//        rank = 1 + entries with a strictly higher population; identifier is new and random
//   400  body is not such an entry (fields, numbers, name, size)
//   401  credential missing or wrong
//   404  other paths, 405 other methods on the route
//
// Runs on cpp-httplib's thread pool; Bind() and Run() from one thread, Stop() from any.
class HighscoreServer
{
public:
    static constexpr const char* PATH = "/velmora/highscore/";

    struct Options
    {
        std::filesystem::path certFile;
        std::filesystem::path keyFile;
        std::filesystem::path databaseFile;
        std::string credential; // "user:password", UTF-8 text of ISO-8859-1 characters
    };

    // Throws std::invalid_argument for an unusable credential and std::runtime_error when the certificate,
    // key or database cannot be used.
    explicit HighscoreServer(const Options& options);
    ~HighscoreServer();
    HighscoreServer(const HighscoreServer&) = delete;
    HighscoreServer& operator=(const HighscoreServer&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the port, throws std::runtime_error on failure.
    int Bind(const std::string& address, int port);
    // Serves until Stop(); false if serving could not start.
    bool Run();
    // Ends Run(); harmless when it is not running (a later Run() then returns at once).
    void Stop();

private:
    void Route();
    bool Authorized(const std::string& authorization) const;

    std::string expectedDigest; // SHA-256 of the full expected Authorization value
    std::unique_ptr<httplib::SSLServer> server;
    std::mutex storeMutex;
    std::unique_ptr<HighscoreStore> store;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
};

} // namespace velmora
