#include "HighscoreServer.h"

#include "platform/log/Log.h"
#include "platform/net/TextEncoding.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dirent.h>
#include <sys/socket.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <thread>

namespace velmora
{

namespace
{
constexpr const char* TEXT = "text/plain; charset=utf-8";
constexpr std::size_t MAX_PAYLOAD_BYTES = 64 * 1024; // refused by cpp-httplib before a handler runs

std::string Sha256(std::string_view text)
{
    unsigned char digest[32];
    std::size_t length = 0;
    if (EVP_Q_digest(nullptr, "SHA256", nullptr, text.data(), text.size(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string ExpectedAuthorizationDigest(const std::string& credential)
{
    const std::size_t colon = credential.find(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("the credential must have the form user:password");
    bool latin1 = false;
    const std::string bytes = Utf8ToLatin1(credential, &latin1);
    if (!latin1)
        throw std::invalid_argument("the credential must consist of ISO-8859-1 characters");
    return Sha256("Basic " + Base64Encode(bytes));
}

// cpp-httplib listens with a backlog of 5, so a burst of clients connecting at once loses SYNs and waits a
// second for the resend. Linux lets listen() be called again to raise it; the socket is found by its port.
void RaiseListenBacklog(int port)
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    while (const dirent* item = readdir(folder))
    {
        const int fd = std::atoi(item->d_name);
        int accepting = 0;
        socklen_t size = sizeof accepting;
        if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting)
            continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        const int boundPort = address.ss_family == AF_INET
                                  ? ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port)
                              : address.ss_family == AF_INET6
                                  ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
                                  : -1;
        if (boundPort == port)
            listen(fd, SOMAXCONN);
    }
    closedir(folder);
}

void Reply(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    response.set_content(text, TEXT);
}
} // namespace

HighscoreServer::HighscoreServer(const Options& options)
    : expectedDigest(ExpectedAuthorizationDigest(options.credential))
{
    // cpp-httplib writes without MSG_NOSIGNAL; a client hanging up must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!server->is_valid())
        throw std::runtime_error("cannot use certificate " + options.certFile.string() + " with key " +
                                 options.keyFile.string());
    store = HighscoreStore::Open(options.databaseFile.string());
    server->set_tcp_nodelay(true);
    // Game clients upload rarely but may retry in bursts; keep their connections for many requests.
    server->set_keep_alive_max_count(1000);
    server->set_payload_max_length(MAX_PAYLOAD_BYTES);
    Route();
}

HighscoreServer::~HighscoreServer() = default;

bool HighscoreServer::Authorized(const std::string& authorization) const
{
    // The scheme name is case-insensitive (RFC 9110); the rest is compared as a digest in constant time, so
    // neither the timing nor the length of a wrong guess tells anything.
    std::string normalized = authorization;
    if (normalized.size() >= 6 && normalized[5] == ' ')
    {
        bool basic = true;
        for (int i = 0; i < 5; ++i)
            basic = basic && std::tolower(static_cast<unsigned char>(normalized[i])) == "basic"[i];
        if (basic)
            normalized.replace(0, 5, "Basic");
    }
    const std::string digest = Sha256(normalized);
    return CRYPTO_memcmp(digest.data(), expectedDigest.data(), digest.size()) == 0;
}

void HighscoreServer::Route()
{
    server->Put(PATH, [this](const httplib::Request& request, httplib::Response& response) {
        if (!Authorized(request.get_header_value("Authorization")))
        {
            log::Warning("refused upload from " + request.remote_addr + ": missing or wrong credential");
            response.set_header("WWW-Authenticate", "Basic realm=\"velmora\", charset=\"ISO-8859-1\"");
            Reply(response, 401, "unauthorized");
            return;
        }
        std::string problem;
        const auto entry = HighscoreEntry::Parse(request.body, &problem);
        if (!entry)
        {
            Reply(response, 400, problem);
            return;
        }
        try
        {
            std::unique_lock lock(storeMutex);
            const HighscoreStore::Stored stored = store->Add(*entry);
            lock.unlock();
            Reply(response, 200,
                  entry->cityName + "," + std::to_string(entry->population) + "," +
                      std::to_string(entry->cityIcon) + "," + std::to_string(stored.rank) + "," +
                      stored.identifier);
        }
        catch (const std::exception& error)
        {
            log::Error(std::string("upload not stored: ") + error.what());
            Reply(response, 500, "not stored");
        }
    });
    const auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Allow", "PUT");
        Reply(response, 405, "only PUT");
    };
    server->Get(PATH, notAllowed);
    server->Post(PATH, notAllowed);
    server->Delete(PATH, notAllowed);
    server->Patch(PATH, notAllowed);
    server->Options(PATH, notAllowed);
    server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // An oversized body is as malformed as any other bad entry.
        if (response.status == 413)
            response.status = 400;
        if (response.body.empty())
            response.set_content(response.status == 404 ? "not found" : "refused", TEXT);
    });
}

int HighscoreServer::Bind(const std::string& address, int port)
{
    int bound = port;
    if (port == 0)
        bound = server->bind_to_any_port(address);
    else if (!server->bind_to_port(address, port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    RaiseListenBacklog(bound);
    return bound;
}

bool HighscoreServer::Run()
{
    running = true;
    if (stopRequested)
    {
        running = false;
        return true;
    }
    const bool served = server->listen_after_bind();
    running = false;
    return served;
}

void HighscoreServer::Stop()
{
    stopRequested = true;
    // cpp-httplib's stop() only works once its accept loop runs; a Run() that just began gets there soon.
    for (long i = 0; i < 100'000'000 && running && !server->is_running(); ++i)
        std::this_thread::yield();
    server->stop();
}

} // namespace velmora
