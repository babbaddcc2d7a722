// The highscore server's figures: what an upload costs the store at 10 000, 1 million (and, with --huge,
// 10 million) stored entries, and the server under a bounded load on 127.0.0.1 beside a trivial server on
// the same HTTPS stack that answers a constant, with keep-alive and new connections, 1 to 256 at once, and
// with 1 000 idle connections held.
#include "HighscoreServer.h"
#include "HighscoreStore.h"
#include "HttpsServer.h"

#include "platform/net/TextEncoding.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"

#include <CLI/CLI.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using namespace velmora;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

const std::string CREDENTIAL = "bench:abcdefghijklmnopqrst";

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// ---- rank cost -------------------------------------------------------------------------------------------

std::vector<HighscoreStore::Upload> RandomEntries(std::mt19937_64& random, std::size_t count)
{
    std::vector<HighscoreStore::Upload> uploads(count);
    for (HighscoreStore::Upload& upload : uploads)
    {
        upload.entry = {"Bench City", static_cast<std::int64_t>(random() % 1'000'000), static_cast<std::int64_t>(random() % 8)};
        for (unsigned char& byte : upload.key)
            byte = static_cast<unsigned char>(random());
    }
    return uploads;
}

// The old way, for comparison: counting the entries above by scanning them.
double ScanMicroseconds(const std::string& file, std::int64_t population)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM highscores WHERE population > ?1", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, population);
    const auto before = Clock::now();
    sqlite3_step(statement);
    const double spent = Microseconds(Clock::now() - before);
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return spent;
}

void RankCost(const std::vector<std::size_t>& sizes, const std::string& location)
{
    std::printf("Upload cost in the store (%s, durable commit per batch)\n",
                HighscoreStore::IsPostgresLocation(location) ? "PostgreSQL" : "SQLite, WAL, synchronous=FULL");
    std::printf("%12s %22s %22s %26s %20s\n", "entries", "alone median us", "alone p99 us", "in batches of 256, us each",
                "scan COUNT(*) us");
    const auto store = HighscoreStore::Open(location);
    std::mt19937_64 random(1);
    std::size_t stored = 0;
    for (const std::size_t size : sizes)
    {
        while (stored < size)
        {
            const auto batch = RandomEntries(random, std::min<std::size_t>(4096, size - stored));
            store->AddBatch(batch);
            stored += batch.size();
        }
        std::vector<double> alone;
        for (int i = 0; i < 200; ++i)
        {
            const auto entry = RandomEntries(random, 1);
            const auto before = Clock::now();
            store->AddBatch(entry);
            alone.push_back(Microseconds(Clock::now() - before));
        }
        double batched = 0;
        constexpr int BATCHES = 20;
        for (int i = 0; i < BATCHES; ++i)
        {
            const auto batch = RandomEntries(random, 256);
            const auto before = Clock::now();
            store->AddBatch(batch);
            batched += Microseconds(Clock::now() - before) / (256.0 * BATCHES);
        }
        stored += 200 + 256 * BATCHES;
        const double scan = HighscoreStore::IsPostgresLocation(location) ? 0 : ScanMicroseconds(location, 500'000);
        std::printf("%12zu %22.0f %22.0f %26.1f %20.0f\n", stored, Percentile(alone, 0.5), Percentile(alone, 0.99),
                    batched, scan);
        std::fflush(stdout);
    }
}

// ---- load ------------------------------------------------------------------------------------------------

// The same HTTPS stack answering a constant at once: the ceiling for the highscore server.
class ConstantHandler final : public HttpsHandler
{
public:
    std::optional<HttpAnswer> OnHead(const HttpHead&) override { return std::nullopt; }
    void OnRequest(const HttpHead&, std::string, std::function<void(HttpAnswer)> answer) override
    {
        answer({.status = 200, .body = "Android,850,5,1,3f0c2a5e-9b1d-4c7e-8a44-0e2f6b1d9c85"});
    }
    HttpAnswer OnRefused(HttpRefusal, const HttpHead&) override { return {.status = 400, .body = "refused"}; }
};

struct Connection
{
    int socket = -1;
    SSL* ssl = nullptr;
    std::string pending;

    Connection(SSL_CTX* context, int port)
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const timeval timeout{10, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        ssl = SSL_new(context);
        SSL_set_fd(ssl, socket);
        if (SSL_connect(ssl) != 1)
        {
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    ~Connection()
    {
        if (ssl)
            SSL_free(ssl);
        ::close(socket);
    }

    // One request and its answer; true for a 200.
    bool Exchange(const std::string& request)
    {
        if (!ssl || SSL_write(ssl, request.data(), static_cast<int>(request.size())) <= 0)
            return false;
        std::size_t end;
        char chunk[4096];
        while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        {
            const int read = SSL_read(ssl, chunk, sizeof chunk);
            if (read <= 0)
                return false;
            pending.append(chunk, static_cast<std::size_t>(read));
        }
        const std::size_t lengthAt = pending.find("Content-Length: ");
        const std::size_t length = lengthAt < end ? std::stoul(pending.substr(lengthAt + 16)) : 0;
        while (pending.size() < end + 4 + length)
        {
            const int read = SSL_read(ssl, chunk, sizeof chunk);
            if (read <= 0)
                return false;
            pending.append(chunk, static_cast<std::size_t>(read));
        }
        const bool ok = pending.compare(0, 12, "HTTP/1.1 200") == 0;
        pending.erase(0, end + 4 + length);
        return ok;
    }
};

struct LoadResult
{
    double perSecond = 0;
    double p50Milliseconds = 0;
    double p99Milliseconds = 0;
    std::size_t failures = 0;
};

std::string Request(int client, int index)
{
    const std::string body = "Load" + std::to_string(client) + "," + std::to_string((client * 7919 + index * 104729) % 1'000'000) + ",3";
    return "PUT /velmora/highscore/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + Base64Encode(CREDENTIAL) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The load generator: connections clients on a few threads (Asio, so that the client's own cost stays small
// beside the server's), each doing requests one after another for the given time, on one kept connection or
// a new one per request. Bounded: at most one request per client is in flight.
class AsyncLoad
{
public:
    AsyncLoad(const std::string& caFile, int port, bool keepAlive, Clock::time_point end)
        : port(port), keepAlive(keepAlive), end(end)
    {
        tls.load_verify_file(caFile);
        tls.set_verify_mode(asio::ssl::verify_peer);
    }

    void Add(int client) { clients.push_back(std::make_shared<Client>(*this, client)); }

    LoadResult Run(int threads)
    {
        const auto start = Clock::now();
        for (const auto& client : clients)
            client->Connect();
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this] { io.run(); });
        for (std::thread& worker : workers)
            worker.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> all;
        std::size_t failures = 0;
        for (const auto& client : clients)
        {
            all.insert(all.end(), client->latencies.begin(), client->latencies.end());
            failures += client->failures;
        }
        return {static_cast<double>(all.size()) / seconds, Percentile(all, 0.5), Percentile(all, 0.99), failures};
    }

private:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    struct Client : std::enable_shared_from_this<Client>
    {
        Client(AsyncLoad& load, int index) : load(load), index(index) {}

        void Connect()
        {
            stream = std::make_unique<Stream>(asio::make_strand(load.io), load.tls);
            SSL_set1_host(stream->native_handle(), nullptr);
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream->native_handle()), "127.0.0.1");
            const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(load.port));
            connectStart = Clock::now();
            stream->lowest_layer().async_connect(server, [self = shared_from_this()](boost::system::error_code error) {
                if (error)
                    return self->Failed();
                self->stream->lowest_layer().set_option(asio::ip::tcp::no_delay(true));
                self->stream->async_handshake(asio::ssl::stream_base::client, [self](boost::system::error_code error) {
                    if (error)
                        return self->Failed();
                    self->Send();
                });
            });
        }

        void Send()
        {
            if (Clock::now() >= load.end)
                return;
            request = Request(index, sent++);
            // A new connection per request counts its connect and handshake too.
            started = load.keepAlive ? Clock::now() : connectStart;
            asio::async_write(*stream, asio::buffer(request), [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                if (error)
                    return self->Failed();
                self->ReadHead();
            });
        }

        void ReadHead()
        {
            asio::async_read_until(*stream, asio::dynamic_buffer(pending), "\r\n\r\n",
                                   [self = shared_from_this()](boost::system::error_code error, std::size_t headEnd) {
                                       if (error)
                                           return self->Failed();
                                       const std::size_t at = self->pending.find("Content-Length: ");
                                       const std::size_t length = at < headEnd ? std::stoul(self->pending.substr(at + 16)) : 0;
                                       self->ok = self->pending.compare(0, 12, "HTTP/1.1 200") == 0;
                                       self->ReadBody(headEnd + length);
                                   });
        }

        void ReadBody(std::size_t total)
        {
            const std::size_t missing = total > pending.size() ? total - pending.size() : 0;
            asio::async_read(*stream, asio::dynamic_buffer(pending), asio::transfer_exactly(missing),
                             [self = shared_from_this(), total](boost::system::error_code error, std::size_t) {
                                 if (error)
                                     return self->Failed();
                                 self->pending.erase(0, total);
                                 if (self->ok)
                                     self->latencies.push_back(Microseconds(Clock::now() - self->started) / 1000.0);
                                 else
                                     ++self->failures;
                                 if (self->load.keepAlive)
                                     return self->Send();
                                 self->stream->lowest_layer().close();
                                 if (Clock::now() < self->load.end)
                                     self->Connect();
                             });
        }

        void Failed()
        {
            ++failures;
            pending.clear();
            if (Clock::now() < load.end)
                Connect();
        }

        AsyncLoad& load;
        const int index;
        std::unique_ptr<Stream> stream;
        std::string request;
        std::string pending;
        int sent = 0;
        bool ok = false;
        Clock::time_point connectStart;
        Clock::time_point started;
        std::vector<double> latencies;
        std::size_t failures = 0;
    };

    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    const int port;
    const bool keepAlive;
    const Clock::time_point end;
    std::vector<std::shared_ptr<Client>> clients;
};

LoadResult Load(const std::string& caFile, int port, int connections, bool keepAlive, std::chrono::milliseconds duration,
                int clientThreads)
{
    AsyncLoad load(caFile, port, keepAlive, Clock::now() + duration);
    for (int c = 0; c < connections; ++c)
        load.Add(c);
    return load.Run(clientThreads);
}

SSL_CTX* ClientContext(const std::string& caFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), "127.0.0.1");
    return context;
}

struct Served
{
    std::thread thread;
    std::function<void()> stop;
    ~Served()
    {
        stop();
        thread.join();
    }
};

void LoadSideBySide(const std::vector<int>& connectionCounts, std::chrono::milliseconds duration, int threads,
                    int clientThreads, const std::string& location, int idleConnections)
{
    const test::TestCertificate certificate;
    HighscoreServer highscore(HighscoreServer::Options{.certFile = certificate.CertFile(),
                                                       .keyFile = certificate.KeyFile(),
                                                       .databaseFile = location,
                                                       .credential = CREDENTIAL,
                                                       .maxConnections = 8192,
                                                       .threads = threads});
    const int highscorePort = highscore.Bind("127.0.0.1", 0);
    Served highscoreServing{std::thread([&] { highscore.Run(); }), [&] { highscore.Stop(); }};
    ConstantHandler constant;
    HttpsServer trivial({.certFile = certificate.CertFile(), .keyFile = certificate.KeyFile(), .threads = threads,
                         .maxConnections = 8192},
                        constant);
    const int trivialPort = trivial.Bind("127.0.0.1", 0);
    Served trivialServing{std::thread([&] { trivial.Run(); }), [&] { trivial.Stop(); }};
    SSL_CTX* context = ClientContext(certificate.CertFile());

    std::printf("\nLoad on 127.0.0.1, %lld ms per run, server threads %d (0: one per core), client threads %d, %u cores\n",
                static_cast<long long>(duration.count()), threads, clientThreads, std::thread::hardware_concurrency());
    std::printf("%-10s %5s | %12s %8s %8s %6s | %12s %8s %8s | %6s\n", "mode", "conns", "highscore/s", "p50 ms", "p99 ms",
                "fail", "constant/s", "p50 ms", "p99 ms", "ratio");
    for (const bool keepAlive : {true, false})
        for (const int connections : connectionCounts)
        {
            const LoadResult served = Load(certificate.CertFile(), highscorePort, connections, keepAlive, duration, clientThreads);
            const LoadResult ceiling = Load(certificate.CertFile(), trivialPort, connections, keepAlive, duration, clientThreads);
            std::printf("%-10s %5d | %12.0f %8.2f %8.2f %6zu | %12.0f %8.2f %8.2f | %6.2f\n",
                        keepAlive ? "keep-alive" : "new conn", connections, served.perSecond, served.p50Milliseconds,
                        served.p99Milliseconds, served.failures, ceiling.perSecond, ceiling.p50Milliseconds,
                        ceiling.p99Milliseconds, served.perSecond / std::max(1.0, ceiling.perSecond));
            std::fflush(stdout);
        }

    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < idleConnections; ++i)
        idle.push_back(std::make_unique<Connection>(context, highscorePort));
    const auto held = std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->ssl != nullptr; });
    const LoadResult withIdle = Load(certificate.CertFile(), highscorePort, 16, true, duration, clientThreads);
    // The idle ones are still there and still served.
    std::size_t stillServed = 0;
    for (auto& connection : idle)
        stillServed += connection->Exchange(Request(9999, static_cast<int>(stillServed)));
    std::printf("\n%lld idle connections held (handshake done): 16 keep-alive uploaders %.0f/s, p50 %.2f ms, p99 %.2f "
                "ms, %zu failures; afterwards %zu of the idle ones uploaded fine\n",
                static_cast<long long>(held), withIdle.perSecond, withIdle.p50Milliseconds, withIdle.p99Milliseconds,
                withIdle.failures, stillServed);
    SSL_CTX_free(context);
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Highscore server figures: upload cost at many stored entries, and load beside a constant server."};
    bool huge = false;
    bool skipRank = false;
    bool skipLoad = false;
    int milliseconds = 1000;
    int threads = 0;
    int idle = 1000;
    int clientThreads = 8;
    std::string database;
    std::vector<int> connections{1, 16, 64, 256};
    app.add_flag("--huge", huge, "also fill to 10 million entries (minutes, about 2 GB of disk)");
    app.add_flag("--no-rank", skipRank, "skip the store figures");
    app.add_flag("--no-load", skipLoad, "skip the load figures");
    app.add_option("--ms", milliseconds, "length of each load run")->capture_default_str();
    app.add_option("--threads", threads, "server threads (0: one per core)")->capture_default_str();
    app.add_option("--client-threads", clientThreads, "load generator threads")->capture_default_str();
    app.add_option("--idle", idle, "idle connections held in the last run")->capture_default_str();
    app.add_option("--connections", connections, "connection counts of the load runs")->capture_default_str();
    app.add_option("--db", database, "postgresql://... to measure PostgreSQL instead of a SQLite file");
    CLI11_PARSE(app, argc, argv);
    RaiseDescriptorLimit();

    const test::TempFolder folder;
    if (!skipRank)
    {
        std::vector<std::size_t> sizes{10'000, 1'000'000};
        if (huge)
            sizes.push_back(10'000'000);
        RankCost(sizes, database.empty() ? (folder.Path() / "rank.sqlite").string() : database);
    }
    if (!skipLoad)
        LoadSideBySide(connections, std::chrono::milliseconds(milliseconds), threads, clientThreads,
                       database.empty() ? (folder.Path() / "load.sqlite").string() : database, idle);
    return 0;
}
