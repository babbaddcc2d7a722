// velmora-highscore-server: the reference highscore service (see README.md).

#include "HighscoreServer.h"
#include "HighscoreStore.h"

#include "platform/log/Log.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
// "127.0.0.1:4433" or "[::1]:4433"; false when it is neither.
bool SplitListen(const std::string& text, std::string& address, int& port)
{
    // Searching from the right keeps the colons of a bracketed IPv6 address out of the split:
    // "[::1]:4433" gives "[::1]" and "4433".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    address = text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string portText = text.substr(colon + 1);
    // std::stoi would accept a sign or leading blanks and throw on overflow. Digits alone, at most
    // five and at least one after the test above, leave 99999 as the largest value it can meet.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5)
        return false;
    port = std::stoi(portText);
    // Five digits still allow 65536 to 99999, so the range is tested here. By now both outputs are
    // written even when the result is false, so a caller may use them only after true. Port 0
    // passes.
    return port <= 65535;
}
} // namespace

int main(int argc, char** argv)
{
    using namespace velmora;
    CLI::App app{"Velmora highscore server: stores uploaded cities and answers their rank over HTTPS.\n"
                 "The accepted credential (user:password) comes from VELMORA_HIGHSCORE_CREDENTIAL."};
    // CLI11 writes into these variables while parsing. The values they hold when an option is
    // added are the defaults the help text shows, so they must be set before
    // capture_default_str().
    std::string listen = "127.0.0.1:4433";
    HighscoreServer::Options options;
    app.add_option("--listen", listen, "ADDRESS:PORT to listen on (port 0 picks a free one)")
        ->capture_default_str();
    app.add_option("--cert", options.certFile, "PEM certificate (chain) the server presents")->required();
    app.add_option("--key", options.keyFile, "PEM private key of the certificate")->required();
    std::string database;
    app.add_option("--db", database,
                   "SQLite file holding the entries (created when missing), or postgresql://... of a PostgreSQL "
                   "database")
        ->required();
    app.add_option("--max-connections", options.maxConnections, "connections served at once; more get 503")
        ->capture_default_str();
    app.add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                   "connections from one address at once; more get 503")
        ->capture_default_str();
    app.add_option("--allow-origin", options.allowedOrigins,
                   "an origin (scheme://host[:port]) whose pages may upload from a browser; repeatable")
        ->take_all()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Durations are parsed as plain milliseconds and copied back into options after the parse.
    // Without that copy the flag would be accepted and change nothing.
    int databaseTimeout = static_cast<int>(options.databaseTimeout.count());
    app.add_option("--db-timeout-ms", databaseTimeout, "time limit of each database call")->capture_default_str();
    app.add_option("--threads", options.threads, "network threads (0: one per core)")->capture_default_str();
    int clientTimeout = static_cast<int>(options.clientTimeout.count());
    app.add_option("--client-timeout-ms", clientTimeout,
                   "time a client gets for its handshake, each request's header block or body, and each answer")
        ->capture_default_str();
    int loginWindow = static_cast<int>(options.loginLimits.window.count());
    app.add_option("--login-window-ms", loginWindow,
                   "more than " + std::to_string(options.loginLimits.maxFailures) +
                       " refused logins from one address within this block it for a while")
        ->capture_default_str();
    // The macro returns from main by itself on --help or a bad argument, so the code below sees a
    // completed parse.
    CLI11_PARSE(app, argc, argv);

    std::string address;
    int port = 0;
    if (!SplitListen(listen, address, port))
    {
        log::Error("--listen wants ADDRESS:PORT, e.g. 127.0.0.1:4433");
        // Exit code 2 marks unusable settings; 1 is kept for failures while starting or serving.
        return 2;
    }
    const char* credential = std::getenv("VELMORA_HIGHSCORE_CREDENTIAL");
    if (!credential || !*credential)
    {
        log::Error("refusing to start: VELMORA_HIGHSCORE_CREDENTIAL (user:password) is not set");
        return 2;
    }
    options.credential = credential;
    options.databaseFile = database;
    options.clientTimeout = std::chrono::milliseconds(clientTimeout);
    options.loginLimits.window = std::chrono::milliseconds(loginWindow);
    options.databaseTimeout = std::chrono::milliseconds(databaseTimeout);

    // Every connection takes a descriptor: allow as many as the system lets this process have, and say so
    // when that is too few for the cap.
    rlimit descriptors{};
    // When the limit cannot be read, the whole block is skipped and the server starts with
    // whatever limit it has.
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0)
    {
        const rlim_t before = descriptors.rlim_cur;
        // The 64 on top of the cap leave room for descriptors that are not client connections: a
        // cap of 1000 asks for 1064.
        const rlim_t needed = options.maxConnections + 64;
        if (descriptors.rlim_cur < descriptors.rlim_max)
        {
            // Any process may lift its soft limit up to the hard one. If the call fails, the old
            // value is put back, so that rlim_cur goes on naming the limit in force for the tests
            // and the log below.
            descriptors.rlim_cur = descriptors.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
                descriptors.rlim_cur = before;
        }
        // A privileged process may raise the hard limit too.
        if (descriptors.rlim_cur < needed)
        {
            // The maximum keeps this call from lowering a hard limit that is already above the
            // need, which an unprivileged process could not undo.
            const rlimit wider{needed, std::max(needed, descriptors.rlim_max)};
            if (setrlimit(RLIMIT_NOFILE, &wider) == 0)
                descriptors = wider;
        }
        const std::string limit = std::to_string(descriptors.rlim_cur);
        log::Info("velmora-highscore-server: file limit " + limit +
                  (descriptors.rlim_cur != before ? " (raised from " + std::to_string(before) + ")" : ""));
        // Too low a limit is only warned about; the server starts all the same.
        if (descriptors.rlim_cur < needed)
            log::Warning("velmora-highscore-server: the file limit " + limit + " is below --max-connections (" +
                         std::to_string(options.maxConnections) + ") and the server's own files; raise it (ulimit -n)");
    }

    // Signals are taken by one thread with sigwait, so stopping happens outside a signal handler. The mask
    // is set before any thread starts, so the server's threads inherit it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A blocked signal stays pending, so a SIGTERM that arrives before the stopper thread waits is
    // neither lost nor ends the process by its default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try
    {
        HighscoreServer server(options);
        // With port 0 the system picks the port, so the log names the returned one and not the one
        // asked for.
        const int bound = server.Bind(address, port);
        // A PostgreSQL URI may hold a password: it is never logged.
        log::Info("velmora-highscore-server: listening on " + address + ":" + std::to_string(bound) + ", entries in " +
                  (HighscoreStore::IsPostgresLocation(database) ? "a PostgreSQL database" : database));
        // Run() keeps the main thread busy, so Stop() has to come from this second thread. It
        // holds references to server and stopSignals and must be joined before either goes out of
        // scope.
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.Stop();
        });
        const bool served = server.Run();
        // Wakes the stopper if serving ended on its own.
        kill(getpid(), SIGTERM);
        // If a signal ended the serving, the stopper has already taken it and the SIGTERM sent
        // above stays blocked and pending until the process exits.
        stopper.join();
        log::Info("velmora-highscore-server: stopped");
        return served ? 0 : 1;
    }
    catch (const std::exception& error)
    {
        log::Error(std::string("velmora-highscore-server: ") + error.what());
        return 1;
    }
}
