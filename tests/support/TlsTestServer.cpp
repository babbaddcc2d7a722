#include "support/TlsTestServer.h"

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

#include "support/TestCertificate.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <set>
#include <stdexcept>

namespace velmora::test
{

TlsTestServer::TlsTestServer(const TestCertificate& certificate, Handler handlerToUse)
    : server(certificate.CertFile().c_str(), certificate.KeyFile().c_str()), handler(std::move(handlerToUse))
{
    // cpp-httplib writes without MSG_NOSIGNAL; a client that hangs up must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!server.is_valid())
        throw std::runtime_error("test server: certificate or key not usable");
    // Without it a split answer waits for the client's delayed ACK (about 40 ms a request).
    server.set_tcp_nodelay(true);
    // Stop() waits for workers idling on kept-alive connections; a short idle time keeps that short.
    server.set_keep_alive_timeout(1);
    // Routes rather than a pre-routing handler: only routes see the request body.
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back({request.method, request.target, request.path, request.headers, request.body});
            current = handler;
        }
        if (current)
            current(request, response);
    };
    const char* const everything = ".*";
    server.Get(everything, serve);
    server.Put(everything, serve);
    server.Post(everything, serve);
    server.Delete(everything, serve);
    server.Patch(everything, serve);
    server.Options(everything, serve);
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("test server: cannot bind 127.0.0.1");
    // The socket listens from here on, so clients may connect before the thread runs.
    listener = std::thread([this] {
        server.listen_after_bind();
        listenReturned = true;
    });
}

TlsTestServer::~TlsTestServer()
{
    Stop();
}

void TlsTestServer::SetHandler(Handler handlerToUse)
{
    std::lock_guard lock(mutex);
    handler = std::move(handlerToUse);
}

std::string TlsTestServer::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(port);
}

std::string TlsTestServer::Recorded::HeaderNames() const
{
    std::set<std::string> names;
    for (const auto& [name, value] : headers)
    {
        if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_"))
            continue;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::vector<TlsTestServer::Recorded> TlsTestServer::Requests() const
{
    std::lock_guard lock(mutex);
    return requests;
}

void TlsTestServer::Stop()
{
    if (!listener.joinable())
        return;
    // stop() only takes effect once the accept loop runs; wait for it (bounded) before asking.
    for (long i = 0; i < 100'000'000 && !server.is_running() && !listenReturned; ++i)
        std::this_thread::yield();
    server.stop();
    listener.join();
}

} // namespace velmora::test

#endif
