// The only file that includes Boost.Asio and Beast: they cost much compile time.
#include "HttpsServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>

namespace velmora
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace
{
// Refused connections past the cap still get their 503, up to this many at once; beyond, they are closed.
constexpr std::size_t MAX_REFUSING = 64;
// After an answer that ends the connection, what the client still sends is read and dropped for a while, so
// that closing with unread data (a TCP reset) cannot destroy the answer before the client read it.
constexpr auto LINGER = std::chrono::milliseconds(1000);
constexpr std::size_t MAX_LINGER_BYTES = 256 * 1024;

int ThreadCount(const HttpsOptions& options)
{
    return options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool IsParseError(const beast::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}
} // namespace

struct HttpsServer::Impl
{
    Impl(const HttpsOptions& options, HttpsHandler& handler)
        : options(options), handler(handler), io(ThreadCount(options))
    {
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        try
        {
            tls.use_certificate_chain_file(options.certFile.string());
            tls.use_private_key_file(options.keyFile.string(), ssl::context::pem);
        }
        catch (const std::exception& error)
        {
            throw std::runtime_error("cannot use certificate " + options.certFile.string() + " with key " +
                                     options.keyFile.string() + ": " + error.what());
        }
        if (SSL_CTX_check_private_key(tls.native_handle()) != 1)
            throw std::runtime_error("key " + options.keyFile.string() + " does not match certificate " +
                                     options.certFile.string());
        // Idle connections give their TLS record buffers back.
        SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    }

    void Accept();

    const HttpsOptions options;
    HttpsHandler& handler;
    // Counters before the context: connections still held by it count down while it is destroyed.
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> refusing{0};
    std::atomic<bool> stopped{false};
    ssl::context tls{ssl::context::tls_server};
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
};

namespace
{
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(HttpsServer::Impl& server, tcp::socket socket, bool refused)
        : server(server), stream(std::move(socket), server.tls), refused(refused),
          buffer(server.options.maxHeaderBytes + server.options.maxBodyBytes + 16 * 1024)
    {
    }

    ~Connection()
    {
        if (refused)
            --server.refusing;
        else
            --server.connections;
    }

    void Start()
    {
        beast::error_code error;
        const auto endpoint = beast::get_lowest_layer(stream).socket().remote_endpoint(error);
        if (!error)
            head.address = endpoint.address().to_string();
        Expire();
        stream.async_handshake(ssl::stream_base::server,
                               beast::bind_front_handler(&Connection::OnHandshake, shared_from_this()));
    }

private:
    void Expire() { beast::get_lowest_layer(stream).expires_after(server.options.clientTimeout); }

    void OnHandshake(beast::error_code error)
    {
        if (error)
            return Dropped(error);
        if (refused)
            return Refuse(HttpRefusal::ServerBusy);
        ReadHead();
    }

    void ReadHead()
    {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(server.options.maxHeaderBytes));
        // The body's cap is set once the handler accepted the header block: a refused request gets the
        // handler's answer (401 before 400), whatever length it declares.
        parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        if (buffer.size() == 0)
            buffer.shrink_to_fit();
        Expire();
        http::async_read_header(stream, buffer, *parser,
                                beast::bind_front_handler(&Connection::OnHead, shared_from_this()));
    }

    void OnHead(beast::error_code error, std::size_t)
    {
        if (Failed(error, http::error::header_limit, HttpRefusal::HeaderTooLarge))
            return;

        const auto& request = parser->get();
        // Two lengths, or a length beside chunked encoding, could be read one way here and another way by a
        // proxy in front.
        if (request.count(http::field::content_length) > 1 || request.count(http::field::transfer_encoding) > 1 ||
            (request.count(http::field::content_length) > 0 && request.count(http::field::transfer_encoding) > 0))
            return Refuse(HttpRefusal::Malformed);
        head.method = std::string(request.method_string());
        const beast::string_view target = request.target();
        head.path = std::string(target.substr(0, target.find('?')));
        head.authorization = std::string(request[http::field::authorization]);
        headRequest = request.method() == http::verb::head;
        keepAlive = request.keep_alive();

        if (std::optional<HttpAnswer> answer = server.handler.OnHead(head))
        {
            answer->close = true;
            return Send(std::move(*answer));
        }
        if (parser->content_length() && *parser->content_length() > server.options.maxBodyBytes)
            return Refuse(HttpRefusal::BodyTooLarge);
        parser->body_limit(server.options.maxBodyBytes);
        if (beast::iequals(request[http::field::expect], "100-continue"))
        {
            continueAnswer = {http::status::continue_, 11};
            Expire();
            return http::async_write(stream, continueAnswer,
                                     beast::bind_front_handler(&Connection::OnContinueSent, shared_from_this()));
        }
        ReadBody();
    }

    void OnContinueSent(beast::error_code error, std::size_t)
    {
        if (error)
            return Dropped(error);
        ReadBody();
    }

    void ReadBody()
    {
        Expire();
        http::async_read(stream, buffer, *parser, beast::bind_front_handler(&Connection::OnBody, shared_from_this()));
    }

    void OnBody(beast::error_code error, std::size_t)
    {
        if (Failed(error, http::error::body_limit, HttpRefusal::BodyTooLarge))
            return;
        // Nothing is read while the handler works: a pipelined request waits in the buffer for its turn.
        beast::get_lowest_layer(stream).expires_never();
        server.handler.OnRequest(head, std::move(parser->get().body()), [self = shared_from_this()](HttpAnswer answer) {
            asio::post(self->stream.get_executor(),
                       [self, answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
        });
    }

    // Answers or drops a failed read; false when there was no failure. Past the limit, or past the buffer,
    // it is the given refusal.
    bool Failed(const beast::error_code& error, http::error limit, HttpRefusal pastLimit)
    {
        if (!error)
            return false;
        if (error == limit || error == http::error::buffer_overflow)
            Refuse(pastLimit);
        else if (IsParseError(error))
            Refuse(HttpRefusal::Malformed);
        else
            Dropped(error);
        return true;
    }

    void Refuse(HttpRefusal refusal)
    {
        keepAlive = false;
        HttpAnswer answer = server.handler.OnRefused(refusal, head.address);
        answer.close = true;
        Send(std::move(answer));
    }

    void Dropped(const beast::error_code& error)
    {
        // A kept-alive connection that sends nothing more is ended quietly: the game keeps its connection
        // after an upload.
        const bool idle = parser && !parser->got_some() && buffer.size() == 0;
        if (error == beast::error::timeout && !idle)
            server.handler.OnRefused(HttpRefusal::TimedOut, head.address);
    }

    void Send(HttpAnswer answer)
    {
        response = {};
        response.version(11);
        response.result(static_cast<unsigned>(answer.status));
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        for (const auto& [name, value] : answer.headers)
            response.set(name, value);
        response.keep_alive(keepAlive && !answer.close);
        response.body() = std::move(answer.body);
        response.prepare_payload();
        if (headRequest)
            response.body().clear();
        Expire();
        http::async_write(stream, response, beast::bind_front_handler(&Connection::OnSent, shared_from_this()));
    }

    void OnSent(beast::error_code error, std::size_t)
    {
        if (error)
            return Dropped(error);
        if (response.keep_alive())
            return ReadHead();
        beast::get_lowest_layer(stream).expires_after(LINGER);
        stream.async_shutdown(beast::bind_front_handler(&Connection::OnShutdown, shared_from_this()));
    }

    void OnShutdown(beast::error_code)
    {
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
        Drain(beast::error_code{}, 0);
    }

    void Drain(beast::error_code error, std::size_t bytes)
    {
        lingered += bytes;
        if (error || lingered > MAX_LINGER_BYTES)
            return;
        beast::get_lowest_layer(stream).async_read_some(
            asio::buffer(drain), beast::bind_front_handler(&Connection::Drain, shared_from_this()));
    }

    HttpsServer::Impl& server;
    beast::ssl_stream<beast::tcp_stream> stream;
    const bool refused;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::empty_body> continueAnswer;
    http::response<http::string_body> response;
    HttpHead head;
    bool headRequest = false;
    bool keepAlive = true;
    std::size_t lingered = 0;
    std::array<char, 4096> drain;
};
} // namespace

void HttpsServer::Impl::Accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
        if (!acceptor.is_open())
            return;
        if (error)
        {
            // Out of descriptors, most likely: try again soon instead of spinning.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code) { Accept(); });
            return;
        }
        bool refuse = false;
        if (++connections > options.maxConnections)
        {
            --connections;
            refuse = true;
            if (++refusing > MAX_REFUSING)
            {
                --refusing;
                socket.close(error);
                return Accept();
            }
        }
        socket.set_option(tcp::no_delay(true), error);
        std::make_shared<Connection>(*this, std::move(socket), refuse)->Start();
        Accept();
    });
}

HttpsServer::HttpsServer(const HttpsOptions& options, HttpsHandler& handler)
    : impl(std::make_unique<Impl>(options, handler))
{
}

HttpsServer::~HttpsServer() = default;

int HttpsServer::Bind(const std::string& address, int port)
{
    beast::error_code error;
    const auto ip = asio::ip::make_address(address, error);
    if (!error)
    {
        const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
        impl->acceptor.open(endpoint.protocol(), error);
        // SO_REUSEADDR lets a restart bind past connections in TIME_WAIT; unlike SO_REUSEPORT it never lets
        // two programs listen on one port.
        if (!error)
            impl->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            impl->acceptor.bind(endpoint, error);
        if (!error)
            impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error)
    {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + error.message());
    }
    return impl->acceptor.local_endpoint().port();
}

void HttpsServer::Run()
{
    if (impl->stopped)
        return;
    impl->Accept();
    std::vector<std::thread> workers;
    for (int i = 1; i < ThreadCount(impl->options); ++i)
        workers.emplace_back([this] { impl->io.run(); });
    impl->io.run();
    for (std::thread& worker : workers)
        worker.join();
}

void HttpsServer::Stop()
{
    impl->stopped = true;
    impl->io.stop();
}

} // namespace velmora
