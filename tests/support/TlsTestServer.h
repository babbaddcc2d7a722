#pragma once

// Needs cpp-httplib with TLS (pkg-config cpp-httplib defines CPPHTTPLIB_OPENSSL_SUPPORT); without it
// this helper, and the tests that use it, compile to nothing.
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test
{

class TestCertificate;

// An HTTPS server on 127.0.0.1 with an ephemeral port, serving every method and path with one handler that
// the test sets, and recording each request it got. Stops with the object.
class TlsTestServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Recorded
    {
        std::string method;
        std::string target; // path and query exactly as sent
        std::string path;
        httplib::Headers headers;
        std::string body;

        // The names of the headers the client sent, lower case, sorted, one space apart; without the
        // ones cpp-httplib adds itself (REMOTE_ADDR, LOCAL_PORT and the like).
        std::string HeaderNames() const;
    };

    explicit TlsTestServer(const TestCertificate& certificate, Handler handler = {});
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    void SetHandler(Handler handler);
    int Port() const { return port; }
    // "https://127.0.0.1:PORT"
    std::string BaseUrl() const;
    std::vector<Recorded> Requests() const;
    void Stop();

private:
    httplib::SSLServer server;
    int port = 0;
    std::thread listener;
    std::atomic<bool> listenReturned{false};
    mutable std::mutex mutex;
    Handler handler;
    std::vector<Recorded> requests;
};

} // namespace velmora::test

#endif
