// The only file that includes Boost.Asio and Beast: they cost much compile time.
#include "HttpsServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <climits>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace velmora
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace
{
// Refused connections past the cap still get their 503, up to this many at once; beyond, they are closed.
constexpr std::size_t MAX_REFUSING = 64;
// After an answer that ends the connection, what the client still sends is read and dropped for a while, so
// that closing with unread data (a TCP reset) cannot destroy the answer before the client read it.
constexpr auto LINGER = std::chrono::milliseconds(1000);
constexpr std::size_t MAX_LINGER_BYTES = 256 * 1024;
// Answers are small: one write gathers a header block and body up to this into one TLS record.
constexpr std::size_t GATHER_BYTES = 16 * 1024;

int ThreadCount(const HttpsOptions& options)
{
    return options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool IsParseError(const beast::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

std::string Lower(beast::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// What the Transfer-Encoding header asks for: only a lone "chunked" frames a request both ways every proxy
// agrees on; any other list could be read as another body by something in front.
enum class Coding
{
    Chunked,
    Refused, // known codings, but not a lone chunked
    Unknown,
};

Coding ReadTransferCoding(beast::string_view value)
{
    static constexpr const char* KNOWN[] = {"chunked", "gzip", "x-gzip", "deflate", "compress", "x-compress",
                                            "identity", "br", "zstd", "trailers"};
    std::vector<std::string> codings;
    std::string text = Lower(value);
    for (std::size_t start = 0; start <= text.size();)
    {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string coding = text.substr(start, end - start);
        // Parameters (";q=...") belong to the coding and make it another one here.
        const std::size_t first = coding.find_first_not_of(" \t");
        const std::size_t last = coding.find_last_not_of(" \t");
        codings.push_back(first == std::string::npos ? "" : coding.substr(first, last - first + 1));
        start = end + 1;
    }
    for (const std::string& coding : codings)
        if (std::find(std::begin(KNOWN), std::end(KNOWN), coding) == std::end(KNOWN))
            return Coding::Unknown;
    return codings.size() == 1 && codings[0] == "chunked" ? Coding::Chunked : Coding::Refused;
}

bool IsPlainLength(beast::string_view value)
{
    return !value.empty() && value.size() <= 18 &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// OpenSSL working on the socket itself. Unlike asio::ssl::stream, which keeps two 17 KB buffers and a
// pair of memory BIOs for every connection all its life, an idle connection here holds only the SSL
// object, whose record buffers are given back (SSL_MODE_RELEASE_BUFFERS). A Beast AsyncStream.
class TlsSocket
{
public:
    using executor_type = tcp::socket::executor_type;

    TlsSocket(tcp::socket socket, SSL_CTX* context)
        : socket(std::move(socket)), ssl(SSL_new(context))
    {
        beast::error_code ignored;
        this->socket.non_blocking(true, ignored);
        if (ssl)
        {
            SSL_set_fd(ssl, static_cast<int>(this->socket.native_handle()));
            SSL_set_accept_state(ssl);
        }
    }
    ~TlsSocket() { SSL_free(ssl); }
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    executor_type get_executor() { return socket.get_executor(); }
    tcp::socket& Socket() { return socket; }
    // Data that a read returns without waiting for the socket.
    bool HasPending() const { return ssl && SSL_has_pending(ssl) == 1; }

    template <typename Handler> void AsyncHandshake(Handler handler)
    {
        if (!ssl)
            return Complete(std::move(handler), asio::error::no_memory, 0);
        Drive([this] { return SSL_do_handshake(ssl); }, std::move(handler));
    }

    // Sends close_notify without waiting for the client's.
    template <typename Handler> void AsyncShutdown(Handler handler)
    {
        Drive([this] {
            const int result = SSL_shutdown(ssl);
            return result >= 0 ? 1 : result;
        },
              std::move(handler));
    }

    // Beast's composed operations ignore what these return, so they take the handler as it is.
    template <typename Buffers, typename Handler> void async_read_some(const Buffers& into, Handler&& handler)
    {
        std::decay_t<Handler> completion(std::forward<Handler>(handler));
        asio::mutable_buffer buffer;
        for (auto it = asio::buffer_sequence_begin(into); it != asio::buffer_sequence_end(into); ++it)
            if ((buffer = *it).size() > 0)
                break;
        if (buffer.size() == 0)
            return Complete(std::move(completion), {}, 0);
        Drive([this, buffer] {
            return SSL_read(ssl, buffer.data(), static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
        },
              std::move(completion));
    }

    template <typename Buffers, typename Handler> void async_write_some(const Buffers& from, Handler&& handler)
    {
        std::decay_t<Handler> completion(std::forward<Handler>(handler));
        outgoing.clear();
        for (auto it = asio::buffer_sequence_begin(from);
             it != asio::buffer_sequence_end(from) && outgoing.size() < GATHER_BYTES; ++it)
        {
            const asio::const_buffer buffer = *it;
            outgoing.append(static_cast<const char*>(buffer.data()), std::min(buffer.size(), GATHER_BYTES - outgoing.size()));
        }
        if (outgoing.empty())
            return Complete(std::move(completion), {}, 0);
        Drive([this] { return SSL_write(ssl, outgoing.data(), static_cast<int>(outgoing.size())); },
              [this, completion = std::move(completion)](beast::error_code error, std::size_t written) mutable {
                  std::string().swap(outgoing);
                  completion(error, written);
              });
    }

private:
    template <typename Handler> void Complete(Handler handler, beast::error_code error, std::size_t bytes)
    {
        asio::post(socket.get_executor(),
                   [handler = std::move(handler), error, bytes]() mutable { handler(error, bytes); });
    }

    // Runs an OpenSSL call until it is done, waiting on the socket as it asks.
    template <typename Operation, typename Handler> void Drive(Operation operation, Handler handler)
    {
        ERR_clear_error();
        const int result = operation();
        if (result > 0)
            return Complete(std::move(handler), {}, static_cast<std::size_t>(result));
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        {
            socket.async_wait(error == SSL_ERROR_WANT_READ ? tcp::socket::wait_read : tcp::socket::wait_write,
                              [this, operation = std::move(operation),
                               handler = std::move(handler)](beast::error_code waited) mutable {
                                  if (waited)
                                      return handler(waited, 0);
                                  Drive(std::move(operation), std::move(handler));
                              });
            return;
        }
        ERR_clear_error();
        const bool ended = error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL;
        Complete(std::move(handler), ended ? beast::error_code(asio::error::eof) : asio::error::connection_reset, 0);
    }

    tcp::socket socket;
    SSL* ssl;
    std::string outgoing; // only while a write runs
};
} // namespace

struct HttpsServer::Impl
{
    Impl(const HttpsOptions& options, HttpsHandler& handler)
        : options(options), handler(handler), io(ThreadCount(options)), tls(SSL_CTX_new(TLS_server_method()))
    {
        if (!tls)
            throw std::runtime_error("cannot set up TLS");
        SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
        SSL_CTX_set_options(tls, SSL_OP_SINGLE_DH_USE | SSL_OP_NO_RENEGOTIATION);
        if (SSL_CTX_use_certificate_chain_file(tls, options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        {
            SSL_CTX_free(tls);
            ERR_clear_error();
            throw std::runtime_error("cannot use certificate " + options.certFile.string() + " with key " +
                                     options.keyFile.string());
        }
        if (SSL_CTX_check_private_key(tls) != 1)
        {
            SSL_CTX_free(tls);
            ERR_clear_error();
            throw std::runtime_error("key " + options.keyFile.string() + " does not match certificate " +
                                     options.certFile.string());
        }
        // Idle connections give their TLS record buffers back; writes may be partial and retried from a new
        // place, as the stream above hands them over.
        SSL_CTX_set_mode(tls, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                  SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // Resumption by tickets only: a server-side cache would keep a session for every phone.
        SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    }
    ~Impl() { SSL_CTX_free(tls); }

    void Accept();
    // Counts one more connection from the address; false when that is past its cap.
    bool AdmitAddress(const std::string& address)
    {
        std::lock_guard lock(addressMutex);
        return ++perAddress[address] <= options.maxConnectionsPerAddress;
    }
    void ReleaseAddress(const std::string& address)
    {
        std::lock_guard lock(addressMutex);
        const auto found = perAddress.find(address);
        if (found != perAddress.end() && --found->second == 0)
            perAddress.erase(found);
    }

    const HttpsOptions options;
    HttpsHandler& handler;
    // Counters before the context: connections still held by it count down while it is destroyed.
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> refusing{0};
    std::atomic<bool> stopped{false};
    std::mutex addressMutex;
    std::unordered_map<std::string, std::size_t> perAddress;
    asio::io_context io;
    SSL_CTX* tls;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
};

namespace
{
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(HttpsServer::Impl& server, tcp::socket socket, std::string address, bool refused)
        : server(server), tls(std::move(socket), server.tls), timer(tls.get_executor()), refused(refused),
          buffer(server.options.maxHeaderBytes + server.options.maxBodyBytes + 16 * 1024)
    {
        head.address = std::move(address);
    }

    ~Connection()
    {
        server.ReleaseAddress(head.address);
        if (refused)
            --server.refusing;
        else
            --server.connections;
    }

    void Start()
    {
        Expire(server.options.clientTimeout);
        tls.AsyncHandshake(beast::bind_front_handler(&Connection::OnHandshake, shared_from_this()));
    }

private:
    // A time limit on whatever runs next: when it passes, the socket's operations end with an error.
    void Expire(std::chrono::milliseconds limit)
    {
        timedOut = false;
        timer.expires_after(limit);
        timer.async_wait([weak = weak_from_this()](beast::error_code error) {
            const auto self = weak.lock();
            if (error || !self)
                return;
            self->timedOut = true;
            beast::error_code ignored;
            self->tls.Socket().cancel(ignored);
        });
    }

    void ExpireNever() { timer.cancel(); }

    void OnHandshake(beast::error_code error, std::size_t)
    {
        if (error)
            return Dropped(error);
        if (refused)
            return Refuse(HttpRefusal::ServerBusy);
        ReadHead();
    }

    void ReadHead()
    {
        // Between requests a connection holds no parser and no buffer: it waits for the socket to have data.
        parser.reset();
        if (buffer.size() == 0)
            buffer.shrink_to_fit();
        std::string address = std::move(head.address);
        head = HttpHead{};
        head.address = std::move(address);
        Expire(server.options.clientTimeout);
        if (buffer.size() > 0 || tls.HasPending())
            return StartHead({});
        tls.Socket().async_wait(tcp::socket::wait_read,
                                beast::bind_front_handler(&Connection::StartHead, shared_from_this()));
    }

    void StartHead(beast::error_code error)
    {
        if (error)
            return Dropped(error);
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(server.options.maxHeaderBytes));
        // The body's cap is set once the handler accepted the header block: a refused request gets the
        // handler's answer (401 before 400), whatever length it declares.
        parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(tls, buffer, *parser, beast::bind_front_handler(&Connection::OnHead, shared_from_this()));
    }

    void OnHead(beast::error_code error, std::size_t)
    {
        if (Failed(error, http::error::header_limit, HttpRefusal::HeaderTooLarge))
            return;

        const auto& request = parser->get();
        head.method = std::string(request.method_string());
        const beast::string_view target = request.target();
        head.path = std::string(target.substr(0, target.find('?')));
        head.authorization = std::string(request[http::field::authorization]);
        head.idempotencyKey = std::string(request["Idempotency-Key"]);
        head.origin = std::string(request[http::field::origin]);
        head.accessControlMethod = std::string(request[http::field::access_control_request_method]);
        headRequest = request.method() == http::verb::head;
        keepAlive = request.keep_alive();

        // Framing that a proxy in front could read another way than this server: two lengths, a length
        // beside a transfer coding, a length that is a list, codings but a lone chunked. And HTTP/1.1 needs
        // its Host.
        const std::size_t lengths = request.count(http::field::content_length);
        const std::size_t codings = request.count(http::field::transfer_encoding);
        if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0) ||
            (lengths == 1 && !IsPlainLength(request[http::field::content_length])) ||
            request.count(http::field::host) != 1 || request.version() != 11)
            return Refuse(HttpRefusal::Malformed);
        if (codings == 1)
        {
            const Coding coding = ReadTransferCoding(request[http::field::transfer_encoding]);
            if (coding == Coding::Unknown)
                return Refuse(HttpRefusal::NotImplemented);
            if (coding == Coding::Refused)
                return Refuse(HttpRefusal::Malformed);
        }

        if (std::optional<HttpAnswer> answer = server.handler.OnHead(head))
        {
            // A preflight's answer keeps the connection for the upload that follows it.
            answer->close = answer->close || answer->status != 204 || !parser->is_done();
            return Send(std::move(*answer));
        }
        if (parser->content_length() && *parser->content_length() > server.options.maxBodyBytes)
            return Refuse(HttpRefusal::BodyTooLarge);
        parser->body_limit(server.options.maxBodyBytes);
        if (beast::iequals(request[http::field::expect], "100-continue"))
        {
            continueAnswer = {http::status::continue_, 11};
            Expire(server.options.clientTimeout);
            return http::async_write(tls, continueAnswer,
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
        Expire(server.options.clientTimeout);
        http::async_read(tls, buffer, *parser, beast::bind_front_handler(&Connection::OnBody, shared_from_this()));
    }

    void OnBody(beast::error_code error, std::size_t)
    {
        if (Failed(error, http::error::body_limit, HttpRefusal::BodyTooLarge))
            return;
        // Nothing is read while the handler works: a pipelined request waits in the buffer for its turn.
        ExpireNever();
        server.handler.OnRequest(head, std::move(parser->get().body()), [self = shared_from_this()](HttpAnswer answer) {
            asio::post(self->tls.get_executor(),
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
        HttpAnswer answer = server.handler.OnRefused(refusal, head);
        answer.close = true;
        Send(std::move(answer));
    }

    void Dropped(const beast::error_code&)
    {
        ExpireNever();
        // A kept-alive connection that sends nothing more is ended quietly: the game keeps its connection
        // after an upload.
        const bool idle = (!parser || !parser->got_some()) && buffer.size() == 0;
        if (timedOut && !idle)
            server.handler.OnRefused(HttpRefusal::TimedOut, head);
    }

    void Send(HttpAnswer answer)
    {
        response = {};
        response.version(11);
        response.result(static_cast<unsigned>(answer.status));
        if (!answer.body.empty() || answer.status != 204)
            response.set(http::field::content_type, "text/plain; charset=utf-8");
        for (const auto& [name, value] : answer.headers)
            response.set(name, value);
        response.keep_alive(keepAlive && !answer.close);
        response.body() = std::move(answer.body);
        response.prepare_payload();
        if (answer.status == 204)
            response.erase(http::field::content_length);
        if (headRequest)
            response.body().clear();
        Expire(server.options.clientTimeout);
        http::async_write(tls, response, beast::bind_front_handler(&Connection::OnSent, shared_from_this()));
    }

    void OnSent(beast::error_code error, std::size_t)
    {
        if (error)
            return Dropped(error);
        const bool again = response.keep_alive();
        response = {};
        if (again)
            return ReadHead();
        Expire(LINGER);
        tls.AsyncShutdown(beast::bind_front_handler(&Connection::OnShutdown, shared_from_this()));
    }

    void OnShutdown(beast::error_code, std::size_t)
    {
        beast::error_code ignored;
        tls.Socket().shutdown(tcp::socket::shutdown_send, ignored);
        drain = std::make_unique<std::array<char, 4096>>();
        Drain(beast::error_code{}, 0);
    }

    void Drain(beast::error_code error, std::size_t bytes)
    {
        lingered += bytes;
        if (error || lingered > MAX_LINGER_BYTES)
            return ExpireNever();
        tls.Socket().async_read_some(asio::buffer(*drain),
                                     beast::bind_front_handler(&Connection::Drain, shared_from_this()));
    }

    HttpsServer::Impl& server;
    TlsSocket tls;
    asio::steady_timer timer;
    bool timedOut = false;
    const bool refused;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::empty_body> continueAnswer;
    http::response<http::string_body> response;
    HttpHead head;
    bool headRequest = false;
    bool keepAlive = true;
    std::size_t lingered = 0;
    std::unique_ptr<std::array<char, 4096>> drain; // only while lingering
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
        const auto endpoint = socket.remote_endpoint(error);
        std::string address = error ? std::string() : endpoint.address().to_string();
        bool refuse = !AdmitAddress(address);
        if (!refuse && ++connections > options.maxConnections)
        {
            --connections;
            refuse = true;
        }
        if (refuse && ++refusing > MAX_REFUSING)
        {
            --refusing;
            ReleaseAddress(address);
            socket.close(error);
            return Accept();
        }
        socket.set_option(tcp::no_delay(true), error);
        std::make_shared<Connection>(*this, std::move(socket), std::move(address), refuse)->Start();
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
