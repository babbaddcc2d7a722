#pragma once

#include "Refusals.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora
{

class GroupCommit;
class HttpsServer;
class HighscoreHandler;

// The highscore service: HTTPS, one route.
//
//   PUT /velmora/highscore/
//   Authorization: Basic base64(ISO-8859-1 bytes of "user:password")
//   body: cityName,population,cityIcon          (UTF-8, no line end, e.g. "Android,850,5")
//
//   200  cityName,population,cityIcon,rank,identifier   (one line, no line end), sent once the entry is durable
//        rank = 1 + entries with a strictly higher population; identifier is new and random, except for a
//        resent upload (same request key within 10 minutes), which gets the entry it made before
//   204  a CORS preflight from an allowed origin
//   400  body is not such an entry (fields, numbers, name, size), or the request is malformed
//   401  credential missing or wrong (decided from the headers; the body is never read)
//   404  other paths, 405 other methods on the route
//   429  too many refused logins from this address lately
//   431  header block over 16 KiB
//   501  a transfer coding the server does not know
//   503  too many connections (from all, or from this address); or the database failed: not stored, or
//        outcome unknown; always with Retry-After
//
// Bind() and Run() from one thread, Stop() from any.
class HighscoreServer
{
public:
    static constexpr const char* PATH = "/velmora/highscore/";

    struct Options
    {
        std::filesystem::path certFile;
        std::filesystem::path keyFile;
        // A SQLite file, or a postgresql:// URI of a PostgreSQL database.
        std::filesystem::path databaseFile;
        std::string credential; // "user:password", UTF-8 text of ISO-8859-1 characters
        std::size_t maxConnections = 4096;
        std::size_t maxConnectionsPerAddress = 256;
        int threads = 0; // 0: one per core
        std::chrono::milliseconds clientTimeout{5000};
        LoginLimiter::Limits loginLimits{};
        std::chrono::milliseconds databaseTimeout{5000};
        // Origins (scheme://host[:port]) whose pages may upload from a browser (CORS).
        std::vector<std::string> allowedOrigins{};
    };

    // Throws std::invalid_argument for an unusable credential and std::runtime_error when the certificate,
    // key or database cannot be used.
    explicit HighscoreServer(const Options& options);
    ~HighscoreServer();
    HighscoreServer(const HighscoreServer&) = delete;
    HighscoreServer& operator=(const HighscoreServer&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the port, throws std::runtime_error on failure
    // (a port where another program listens included).
    int Bind(const std::string& address, int port);
    // Serves until Stop(); false if serving could not start.
    bool Run();
    // Ends Run(); harmless when it is not running (a later Run() then returns at once).
    void Stop();

private:
    // Declared so that the uploads still committing are answered (into the HTTPS server's queue) before the
    // HTTPS server goes.
    std::unique_ptr<HighscoreHandler> handler;
    std::unique_ptr<HttpsServer> https;
    std::unique_ptr<GroupCommit> commits;
};

} // namespace velmora
