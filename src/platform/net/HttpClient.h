#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora
{

// One HTTPS request. Only https:// URLs are accepted, and the server's certificate is always verified.
// The request carries exactly the listed headers, plus the Host and Content-Length that HTTP needs:
// libcurl's own Accept, Content-Type and Expect headers are left out unless listed.
struct HttpRequest
{
    std::string method{}; // "GET", "PUT", "POST", ...; anything but GET sends body
    std::string url{};
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // CA bundle trusted in addition to the system's certificates, for private deployments.
    std::string caFile{};
    // Limit of the connection phase (TCP and TLS handshakes); 0 leaves libcurl's 300 s.
    std::chrono::milliseconds connectTimeout{0};
    // Limit of the whole transfer, connection included; 0 leaves it unlimited.
    std::chrono::milliseconds timeout{0};
};

struct HttpOutcome
{
    // False when no complete answer arrived: connection, TLS or certificate failure, timeout, an answer
    // over HttpClient::MAX_ANSWER_BYTES, or a request that could not be started.
    bool transportOk = false;
    // Empty for a 2xx answer; otherwise libcurl's error text or the answer's status line
    // ("HTTP/1.1 500 Internal Server Error"). Never holds header values or the URL.
    std::string errorText;
    long status = 0; // HTTP status, 0 when no answer arrived
    std::string body{};

    bool Succeeded() const { return transportOk && status >= 200 && status < 300; }
};

using RequestId = std::uint64_t;

// Runs HTTPS requests without blocking the frame: Start() queues a transfer, Poll() once a frame moves
// every transfer along (libcurl multi interface), TakeOutcome() hands over the result, Release() frees it.
// Used from one thread; no threads of its own.
class HttpClient
{
public:
    // Answers beyond this are cut off and fail, so a broken or hostile server cannot fill memory.
    static constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Never fails: a request that cannot be started gets a finished, failed outcome at once.
    RequestId Start(HttpRequest request);
    // Non-blocking; call once a frame.
    void Poll();
    // The outcome once the transfer finished, handed over once; nullopt while it runs or for unknown ids.
    std::optional<HttpOutcome> TakeOutcome(RequestId id);
    // Frees the transfer, aborting it if it still runs. Every started request must be released.
    void Release(RequestId id);

    // Blocks until a transfer has socket activity or maxWaitMilliseconds pass. For tools and tests that
    // drive the client without a frame loop; the game never calls it.
    void WaitForActivity(int maxWaitMilliseconds);
    // Transfers started and not yet finished.
    std::size_t RunningCount() const;

    // Defined in HttpClient.cpp; named here only so that libcurl's callbacks can reach it.
    struct Transfer;

private:

    void Finish(Transfer& transfer, int curlCode);

    void* multi = nullptr; // CURLM*, kept opaque so that users need not include curl
    RequestId nextId = 1;
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> transfers;
};

// Starts a request and releases it when it goes, whatever ends the process that waits for it.
class HttpRequestLease
{
public:
    HttpRequestLease(HttpClient& httpClient, HttpRequest request)
        : client(&httpClient), id(httpClient.Start(std::move(request)))
    {
    }
    ~HttpRequestLease() { client->Release(id); }
    HttpRequestLease(const HttpRequestLease&) = delete;
    HttpRequestLease& operator=(const HttpRequestLease&) = delete;

    // The outcome once the transfer finished, handed over once; nullopt while it runs.
    std::optional<HttpOutcome> TakeOutcome() { return client->TakeOutcome(id); }

private:
    HttpClient* client;
    RequestId id;
};

} // namespace velmora
