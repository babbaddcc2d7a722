#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora
{

// One request as the handler sees it.
struct HttpHead
{
    std::string method;
    std::string path; // the target without its query
    std::string authorization; // empty when the header is missing
    std::string idempotencyKey; // the Idempotency-Key header, empty when missing
    std::string origin; // the Origin header (a page in a browser), empty when missing
    std::string accessControlMethod; // Access-Control-Request-Method of a preflight
    std::string address; // the client's IP address
};

struct HttpAnswer
{
    int status = 200;
    std::string body; // sent as text/plain; charset=utf-8
    std::vector<std::pair<std::string, std::string>> headers{};
    bool close = false; // end the connection after this answer
};

// What the HTTP layer refuses on its own, before or instead of the handler.
enum class HttpRefusal
{
    Malformed, // not HTTP/1.1, no Host, or ambiguous framing: two lengths, a length with chunked encoding, a
               // transfer coding other than a lone chunked
    NotImplemented, // a transfer coding the server does not know
    HeaderTooLarge,
    BodyTooLarge, // declared or (chunked) received past the cap
    ServerBusy, // past the connection cap, or past the cap of one address
    TimedOut, // a client too slow to handshake, send its request or read the answer; nothing is answered
};

class HttpsHandler
{
public:
    virtual ~HttpsHandler() = default;
    // The header block is in and none of the body is read: an answer refuses the request (the connection then
    // ends, its body unread); nullopt reads the body and calls OnRequest.
    virtual std::optional<HttpAnswer> OnHead(const HttpHead& head) = 0;
    // The whole body is in; answer() must be called exactly once, from any thread.
    virtual void OnRequest(const HttpHead& head, std::string body, std::function<void(HttpAnswer)> answer) = 0;
    // The answer to a refusal of the HTTP layer (ignored for TimedOut); the connection ends after it. The
    // head holds what was read of the request (at least the address).
    virtual HttpAnswer OnRefused(HttpRefusal refusal, const HttpHead& head) = 0;
};

struct HttpsOptions
{
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    int threads = 0; // 0: one per core
    std::size_t maxConnections = 4096;
    // Connections from one address at once: past it, that address is refused like past the global cap, so
    // that one client cannot hold every slot.
    std::size_t maxConnectionsPerAddress = 256;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxBodyBytes = 64 * 1024;
    // Each of the handshake, one whole header block (also the keep-alive wait), one body and one answer must
    // finish within this, so a slow or half-open client holds only its own connection, and not for long.
    std::chrono::milliseconds clientTimeout{5000};
};

// An event-driven HTTPS/1.1 server (Boost.Asio and Beast over OpenSSL) on a few threads, for many
// connections: keep-alive, pipelined requests answered in order, a cap on connections (and on those of one
// address) past which new ones get 503, caps on the header block and the body (chunked too). An idle
// connection holds little: OpenSSL works on the socket itself and gives its buffers back
// (SSL_MODE_RELEASE_BUFFERS), and nothing is allocated for reading until the next request's bytes arrive.
// The listening port is never shared (no SO_REUSEPORT): Bind() fails when another program listens there.
class HttpsServer
{
public:
    // Throws std::runtime_error when the certificate or key cannot be used.
    HttpsServer(const HttpsOptions& options, HttpsHandler& handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Binds and listens; port 0 picks a free one. Returns the port; throws std::runtime_error on failure.
    int Bind(const std::string& address, int port);
    // Serves until Stop() on the calling thread and threads - 1 more.
    void Run();
    // Ends Run(); harmless when it is not running (a later Run() then returns at once). Any thread.
    void Stop();
    struct Impl; // Asio and Beast, inside HttpsServer.cpp only

private:
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
