// The highscore server's figures, with the populations players send: spread evenly over 0..999 999
// ("uniform"), most games below 5 000 ("skewed"), and, beside them, the one constant body of older loads
// ("constant"). What an upload costs the store at 10 000, 1 million (and, with --huge, 10 million) stored
// entries; the server under a bounded load on 127.0.0.1 at 1 million stored entries beside a trivial server
// on the same HTTPS stack that answers a constant, with keep-alive and new connections, 1 to 256 at once;
// and the real program holding 10 000 idle TLS connections: its memory for them, and its answers meanwhile.
#include "HighscoreServer.h"
#include "HighscoreStore.h"
#include "HttpsServer.h"
#include "RankTree.h"
#include "ServerHarness.h"

#include "platform/net/TextEncoding.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"

#include "TestDatabase.h"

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
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using namespace velmora;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The in-process server, the server program and the Authorization header of the requests all take
// this one string, so a change here reaches both sides together.
const std::string CREDENTIAL = "bench:abcdefghijklmnopqrst";

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Takes the values by copy because it sorts them: the callers' lists keep their order. An empty
// list, as after a run in which no request succeeded, gives 0.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is cut down to a whole number and held at the last element. With 200 values, a
    // fraction of 0.5 picks index 100, while a fraction of 1 would give 200, one past the end, and
    // is held at 199.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// A fresh database: a SQLite file, or a schema of its own on the PostgreSQL server of --db.
std::unique_ptr<test::TestDatabase> NewDatabase(const std::string& location)
{
    // Only the kind is handed on, not the location itself. The address of a PostgreSQL server
    // travels through the environment variable that main sets, which therefore has to be set
    // before the first call.
    return std::make_unique<test::TestDatabase>(HighscoreStore::IsPostgresLocation(location)
                                                    ? test::TestDatabase::Kind::Postgres
                                                    : test::TestDatabase::Kind::Sqlite);
}

// ---- rank cost -------------------------------------------------------------------------------------------

// What the uploads send as population.
enum class Mix
{
    Constant, // 850, the body of the older loads
    Uniform, // 0..999 999
    Skewed, // most games end below 5 000, a few go far
};

const char* MixName(Mix mix)
{
    return mix == Mix::Constant ? "constant" : mix == Mix::Uniform ? "uniform" : "skewed";
}

// The number of draws depends on the mix: none for the constant, one for uniform, two for skewed.
// From the same seed, the mixes therefore also end up with different icons and keys.
std::int64_t Population(Mix mix, std::mt19937_64& random)
{
    switch (mix)
    {
    case Mix::Constant:
        return 850;
    case Mix::Uniform:
        return static_cast<std::int64_t>(random() % 1'000'000);
    case Mix::Skewed:
        break;
    }
    // 85 % below 5 000 (short games more often than long ones), 14 % up to 50 000, 1 % up to 1 million.
    const std::uint64_t tier = random() % 100;
    // A fraction from 0 up to but not including 1, in steps of a millionth, so no tier reaches its
    // upper bound.
    const double u = static_cast<double>(random() % 1'000'000) / 1e6;
    // Squaring pushes the values down: a fraction of 0.5 gives 1250, not 2500, so half of this
    // tier falls below a quarter of its range.
    if (tier < 85)
        return static_cast<std::int64_t>(5000 * u * u);
    if (tier < 99)
        return 5000 + static_cast<std::int64_t>(45'000 * u);
    // Only tier 99 of 0..99 gets here. The largest fraction, 0.999999, gives 999 999, which keeps
    // the skewed populations within the same bounds as the uniform ones.
    return 50'000 + static_cast<std::int64_t>(950'000 * u);
}

std::vector<HighscoreStore::Upload> RandomEntries(std::mt19937_64& random, std::size_t count, Mix mix)
{
    std::vector<HighscoreStore::Upload> uploads(count);
    for (HighscoreStore::Upload& upload : uploads)
    {
        // The key is filled byte by byte with random values. The store remembers the keys of
        // recent uploads, so entries meant as new ones must not share a key.
        upload.entry = {"Bench City", Population(mix, random), static_cast<std::int64_t>(random() % 8)};
        for (unsigned char& byte : upload.key)
            byte = static_cast<unsigned char>(random());
    }
    return uploads;
}

// The old way, for comparison: counting the entries above by scanning them.
double ScanMicroseconds(const std::string& file, std::int64_t population)
{
    // Opens a read-only connection of its own beside the one the store holds. WAL mode allows
    // this, and the store needs neither to be closed nor to take part.
    sqlite3* database = nullptr;
    sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM highscores WHERE population > ?1", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, population);
    const auto before = Clock::now();
    // A COUNT(*) yields a single row, so this one step does the whole scan. The table has no index
    // on population, so every row is visited. Opening, preparing and binding are done before the
    // clock starts, and the count itself is not used.
    sqlite3_step(statement);
    const double spent = Microseconds(Clock::now() - before);
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return spent;
}

// Prints one row for each mix and size. The sizes have to be in ascending order: the store is not
// emptied between them, each size only fills up what the one before has left, and a size already
// passed adds nothing.
void RankCost(const std::vector<std::size_t>& sizes, const std::string& location, const std::vector<Mix>& mixes)
{
    const bool postgres = HighscoreStore::IsPostgresLocation(location);
    std::printf("Upload cost in the store (%s), per entry\n",
                postgres ? "PostgreSQL" : "SQLite, WAL, log synced before the answer");
    std::printf("%-9s %10s | %14s %14s | %12s %12s | %12s | %10s %10s\n", "mix", "entries", "batch256 us", "+ sync us",
                "alone p50 us", "alone p99 us", "rank ns", "memory MB", "scan us");
    for (const Mix mix : mixes)
    {
        // A database of its own for every mix: what it holds is what ranks cost.
        const auto database = NewDatabase(location);
        const std::string& where = database->Location();
        const auto store = HighscoreStore::Open(where);
        RankTree tree; // the counting alone, fed the same populations
        std::mt19937_64 random(1);
        std::size_t stored = 0;
        for (const std::size_t size : sizes)
        {
            // Fills in batches of up to 4096, the last one taking the remainder: 10 000 entries go
            // in as 4096, 4096 and 1808. The loop condition keeps the unsigned subtraction from
            // wrapping below zero.
            while (stored < size)
            {
                const auto batch = RandomEntries(random, std::min<std::size_t>(4096, size - stored), mix);
                store->AddBatch(batch);
                for (const auto& upload : batch)
                    tree.Add(upload.entry.population, 1);
                stored += batch.size();
            }
            // Uploads in batches of one, where each bears the full cost of a commit by itself. The
            // 200 times are kept singly because percentiles are wanted here, not a mean.
            std::vector<double> alone;
            for (int i = 0; i < 200; ++i)
            {
                const auto entry = RandomEntries(random, 1, mix);
                const auto before = Clock::now();
                store->AddBatch(entry);
                alone.push_back(Microseconds(Clock::now() - before));
            }
            // Both sums are means per entry over 40 batches of 256, that is 10 240 entries. The
            // second is measured from the same start as the first, so it contains the write as
            // well: the sync alone is the difference between the two columns.
            double written = 0;
            double synced = 0;
            constexpr int BATCHES = 40;
            for (int i = 0; i < BATCHES; ++i)
            {
                const auto batch = RandomEntries(random, 256, mix);
                const auto before = Clock::now();
                store->Write(batch);
                const auto afterWrite = Clock::now();
                store->Sync();
                written += Microseconds(afterWrite - before) / (256.0 * BATCHES);
                synced += Microseconds(Clock::now() - before) / (256.0 * BATCHES);
            }
            // The measured uploads stay in the store and count towards the size shown: 200 + 10
            // 240 = 10 440 more. The row for 10 000 entries therefore shows 20 440, and the fill
            // for the next size goes on from there.
            stored += 200 + 256 * BATCHES;
            // The rank of one entry: count above, then add, in memory.
            const auto probes = RandomEntries(random, 100'000, mix);
            // The probes were drawn before the clock starts, so making random numbers is not part
            // of the figure. The counts go into a sum that the printed line looks at later, which
            // keeps the compiler from dropping the calls as unused.
            const auto before = Clock::now();
            std::int64_t sink = 0;
            for (const auto& probe : probes)
            {
                sink += tree.Above(probe.entry.population);
                tree.Add(probe.entry.population, 1);
            }
            const double rankNs = Microseconds(Clock::now() - before) * 1000.0 / static_cast<double>(probes.size());
            // Takes the probes out again, so the tree counts the same entries as before the
            // measurement when the next size begins.
            for (const auto& probe : probes)
                tree.Add(probe.entry.population, -1);
            // The scan opens the database as a SQLite file, so for PostgreSQL there is nothing to
            // open and the column shows 0.
            const double scan = postgres ? 0 : ScanMicroseconds(where, 500'000);
            std::printf("%-9s %10zu | %14.2f %14.2f | %12.0f %12.0f | %12.0f | %10.1f %10.0f%s\n", MixName(mix), stored,
                        written, synced, Percentile(alone, 0.5), Percentile(alone, 0.99), rankNs,
                        static_cast<double>(store->MemoryBytes()) / 1e6, scan, sink < 0 ? "!" : "");
            std::fflush(stdout);
        }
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
        // Answers inside the call, with no store and no other thread involved, so the time of a
        // request is that of the HTTPS stack and the loopback connection.
        answer({.status = 200, .body = "Android,850,5,1,3f0c2a5e-9b1d-4c7e-8a44-0e2f6b1d9c85"});
    }
    HttpAnswer OnRefused(HttpRefusal, const HttpHead&) override { return {.status = 400, .body = "refused"}; }
};

// A blocking TLS client on one socket, for the idle connections. A failed connect or handshake
// does not throw: it leaves ssl null, which is what callers test and what makes Exchange return
// false. It owns the socket and the SSL object and is held by pointer, since a copy would release
// both twice.
struct Connection
{
    int socket = -1;
    SSL* ssl = nullptr;
    // Bytes received but not yet used. A read may bring more than was asked about, so what follows
    // one answer stays here for the next Exchange.
    std::string pending;

    Connection(SSL_CTX* context, int port, std::uint32_t from = INADDR_LOOPBACK)
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // Binding to a chosen source address with port 0 leaves the port to the system.
        // Connections can thus come from many loopback addresses, each with a port range and a
        // per-address count of its own.
        source.sin_addr.s_addr = htonl(from);
        ::bind(socket, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const timeval timeout{10, 0};
        // Set before the handshake, so it covers the reads of SSL_connect too: a server that stays
        // silent for 10 seconds ends in a failed read instead of a benchmark that hangs.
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
        // SSL_set_fd leaves the socket to the caller, so freeing the SSL object does not close it
        // and the close below is needed in either case, also after a failed connect.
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
        // The header counts only when it stands before the end of the head. When it is missing,
        // find gives npos, which is larger than any position, and the length becomes 0. The 16
        // skips the name, the colon and the space, and stoul stops at the carriage return.
        const std::size_t length = lengthAt < end ? std::stoul(pending.substr(lengthAt + 16)) : 0;
        // The position found is where the blank line begins, so its four characters are added
        // before the body: a head ending at 120 with a body of 60 is complete at 184 bytes.
        while (pending.size() < end + 4 + length)
        {
            const int read = SSL_read(ssl, chunk, sizeof chunk);
            if (read <= 0)
                return false;
            pending.append(chunk, static_cast<std::size_t>(read));
        }
        const bool ok = pending.compare(0, 12, "HTTP/1.1 200") == 0;
        // Removes exactly this answer, whatever its status, so the connection stays usable after a
        // refusal as well.
        pending.erase(0, end + 4 + length);
        return ok;
    }
};

// The rate and both percentiles cover only requests answered with 200. Anything else, including a
// failed connect or handshake, shows up in failures alone.
struct LoadResult
{
    double perSecond = 0;
    double p50Milliseconds = 0;
    double p99Milliseconds = 0;
    std::size_t failures = 0;
};

// One upload as a phone sends it. Every one is a new game: the key is its own (phones have addresses of
// their own, the load has only 127.0.0.1).
std::string Request(Mix mix, std::mt19937_64& random, int client, int index)
{
    static std::atomic<std::uint64_t> runs{0};
    static const std::uint64_t run = ++runs + static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    const std::string body = "Load" + std::to_string(client) + "," + std::to_string(Population(mix, random)) + ",3";
    return "PUT /velmora/highscore/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + Base64Encode(CREDENTIAL) +
           "\r\nIdempotency-Key: " + std::to_string(run) + "-" + std::to_string(client) + "-" + std::to_string(index) +
           "-" + std::to_string(random()) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The load generator: connections clients on a few threads (Asio, so that the client's own cost stays small
// beside the server's), each doing requests one after another for the given time, on one kept connection or
// a new one per request. Bounded: at most one request per client is in flight.
class AsyncLoad
{
public:
    // The server's certificate is checked against the given file in every handshake, so a new
    // connection per request pays for the verification as well.
    AsyncLoad(const std::string& caFile, int port, bool keepAlive, Clock::time_point end, Mix mix)
        : port(port), keepAlive(keepAlive), end(end), mix(mix)
    {
        tls.load_verify_file(caFile);
        tls.set_verify_mode(asio::ssl::verify_peer);
    }

    void Add(int client) { clients.push_back(std::make_shared<Client>(*this, client)); }

    // Starts every client before any thread enters io.run(), since run() returns at once when
    // there is no work. Each run() ends when no client has an operation left, and after the joins
    // the clients' results can be read without a lock.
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
        // The time really spent, not the time asked for: requests under way at the end are still
        // finished and counted, so their time belongs in the divisor.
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

    // One client as a chain of handlers: connect, handshake, send, read head, read body, then send
    // or connect again. Only one operation is outstanding at a time, and its handler holds a
    // shared pointer that keeps the client alive. The client's fields therefore need no lock,
    // whichever worker thread runs the next step.
    struct Client : std::enable_shared_from_this<Client>
    {
        // Each client has a random generator of its own, as they run on several threads at once.
        // The seeds differ by index: client 2 starts from 15 839.
        Client(AsyncLoad& load, int index) : load(load), index(index), random(static_cast<std::uint64_t>(index) * 7919 + 1) {}

        void Connect()
        {
            // Replaces the stream of the connection before, which closes its socket if that is
            // still open. A TLS stream cannot be used for a second handshake, so every connect
            // needs a new one.
            stream = std::make_unique<Stream>(asio::make_strand(load.io), load.tls);
            // The server is reached by its IP address, so the check by host name is cleared and
            // the address is compared with the certificate instead.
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
            // The only place where a client with a working connection stops: the end is checked
            // before a request and never breaks one off. Returning without a new operation lets
            // the client's chain run out, and with the last one io.run() returns.
            if (Clock::now() >= load.end)
                return;
            // Kept in a member, not a local variable: async_write only refers to these bytes,
            // which have to stay in place until its handler runs.
            request = Request(load.mix, random, index, sent++);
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
            // The read may go past the blank line, so pending can already hold part of the body or
            // all of it. The handler's headEnd only says where the head stops.
            asio::async_read_until(*stream, asio::dynamic_buffer(pending), "\r\n\r\n",
                                   [self = shared_from_this()](boost::system::error_code error, std::size_t headEnd) {
                                       if (error)
                                           return self->Failed();
                                       const std::size_t at = self->pending.find("Content-Length: ");
                                       // Here headEnd already includes the blank line, unlike the
                                       // position Exchange works with, so nothing is added for it.
                                       // Without the header the body counts as empty.
                                       const std::size_t length = at < headEnd ? std::stoul(self->pending.substr(at + 16)) : 0;
                                       self->ok = self->pending.compare(0, 12, "HTTP/1.1 200") == 0;
                                       self->ReadBody(headEnd + length);
                                   });
        }

        void ReadBody(std::size_t total)
        {
            // What is still to come after the first read: a head of 150 bytes with a body of 60
            // makes 210, and with 180 already there 30 are missing. When nothing is missing the
            // read completes without waiting, and its handler still runs.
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

        // Ends the current attempt from any step. The half-read answer is dropped, as its rest
        // would otherwise be taken for the start of the next one, and the client goes on with a
        // new connection even in keep-alive mode.
        void Failed()
        {
            ++failures;
            pending.clear();
            if (Clock::now() < load.end)
                Connect();
        }

        AsyncLoad& load;
        const int index;
        std::mt19937_64 random;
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

    // Declared before the clients, so destroyed after them: their streams hold sockets that belong
    // to this context. Likewise, the TLS context outlives the streams made from it.
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    const int port;
    const bool keepAlive;
    const Clock::time_point end;
    const Mix mix;
    std::vector<std::shared_ptr<Client>> clients;
};

// The end is fixed before the clients are made, so setting them up and their first connects use up
// part of the duration.
LoadResult Load(const std::string& caFile, int port, int connections, bool keepAlive, std::chrono::milliseconds duration,
                int clientThreads, Mix mix)
{
    AsyncLoad load(caFile, port, keepAlive, Clock::now() + duration, mix);
    for (int c = 0; c < connections; ++c)
        load.Add(c);
    return load.Run(clientThreads);
}

// The caller owns the context and frees it. The verification and the expected address are set here
// once, and every SSL object made from the context takes them over.
SSL_CTX* ClientContext(const std::string& caFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), "127.0.0.1");
    return context;
}

// Runs a server on a thread and ends it with the scope. It has to be declared after the server it
// refers to: locals are destroyed in reverse order, so the thread is joined before that server
// goes away.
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

// Fills the database with entries of the mix, as many as asked.
void Fill(const std::string& location, std::size_t entries, Mix mix)
{
    const auto store = HighscoreStore::Open(location);
    std::mt19937_64 random(3);
    for (std::size_t stored = 0; stored < entries;)
    {
        const auto batch = RandomEntries(random, std::min<std::size_t>(4096, entries - stored), mix);
        store->AddBatch(batch);
        stored += batch.size();
    }
}

// Measures both servers with the same settings directly after each other, so that the ratio
// compares runs made under similar conditions. The fill closes its store before the server opens
// the same database. Uploads from earlier runs stay stored, so later rows start with more entries
// than the fill.
void LoadSideBySide(const std::vector<int>& connectionCounts, std::chrono::milliseconds duration, int threads,
                    int clientThreads, const std::string& location, std::size_t fill, const std::vector<Mix>& mixes)
{
    const test::TestCertificate certificate;
    const auto fillStart = Clock::now();
    Fill(location, fill, Mix::Uniform);
    std::printf("\n%zu entries stored first (uniform) in %.1f s\n", fill,
                std::chrono::duration<double>(Clock::now() - fillStart).count());
    // The whole load comes from one address, so the limit per address is as high as the total
    // limit; a lower one could refuse the load itself.
    HighscoreServer highscore(HighscoreServer::Options{.certFile = certificate.CertFile(),
                                                       .keyFile = certificate.KeyFile(),
                                                       .databaseFile = location,
                                                       .credential = CREDENTIAL,
                                                       .maxConnections = 8192,
                                                       .maxConnectionsPerAddress = 8192,
                                                       .threads = threads});
    // Port 0 lets the system pick a free one, which Bind returns. Binding comes before the serving
    // thread starts, so the port is known to the load from the outset.
    const int highscorePort = highscore.Bind("127.0.0.1", 0);
    Served highscoreServing{std::thread([&] { highscore.Run(); }), [&] { highscore.Stop(); }};
    ConstantHandler constant;
    HttpsServer trivial({.certFile = certificate.CertFile(), .keyFile = certificate.KeyFile(), .threads = threads,
                         .maxConnections = 8192, .maxConnectionsPerAddress = 8192},
                        constant);
    const int trivialPort = trivial.Bind("127.0.0.1", 0);
    Served trivialServing{std::thread([&] { trivial.Run(); }), [&] { trivial.Stop(); }};

    // A first run of each, not shown: a server that has just read its entries is not yet warm.
    for (const int port : {highscorePort, trivialPort})
        Load(certificate.CertFile(), port, 256, true, std::chrono::milliseconds(500), clientThreads, Mix::Uniform);
    std::printf("Load on 127.0.0.1 (%s), %lld ms per run, server threads %d (0: one per core), client threads %d, "
                "%u cores\n",
                HighscoreStore::IsPostgresLocation(location) ? "PostgreSQL" : "SQLite",
                static_cast<long long>(duration.count()), threads, clientThreads, std::thread::hardware_concurrency());
    std::printf("%-9s %-10s %5s | %12s %8s %8s %6s | %12s %8s %8s | %6s\n", "mix", "mode", "conns", "highscore/s",
                "p50 ms", "p99 ms", "fail", "constant/s", "p50 ms", "p99 ms", "ratio");
    for (const Mix mix : mixes)
        for (const bool keepAlive : {true, false})
            for (const int connections : connectionCounts)
            {
                const LoadResult served =
                    Load(certificate.CertFile(), highscorePort, connections, keepAlive, duration, clientThreads, mix);
                const LoadResult ceiling =
                    Load(certificate.CertFile(), trivialPort, connections, keepAlive, duration, clientThreads, mix);
                std::printf("%-9s %-10s %5d | %12.0f %8.2f %8.2f %6zu | %12.0f %8.2f %8.2f | %6.2f\n", MixName(mix),
                            keepAlive ? "keep-alive" : "new conn", connections, served.perSecond,
                            served.p50Milliseconds, served.p99Milliseconds, served.failures, ceiling.perSecond,
                            ceiling.p50Milliseconds, ceiling.p99Milliseconds,
                            served.perSecond / std::max(1.0, ceiling.perSecond));
                std::fflush(stdout);
            }
}

// The real program, apart from the load, holding idle connections from many loopback addresses (as phones
// behind one address each) while uploads go on.
void IdleConnections(int idleCount, std::chrono::milliseconds duration, int clientThreads, const std::string& location)
{
    const test::TestCertificate certificate;
    // The connection limit leaves 1024 places beyond the idle ones, enough for the 256 uploaders.
    // The client timeout of 600 000 ms is ten minutes, so that connections which send nothing last
    // through the measurement.
    test::ServerProcess server({"--listen", "127.0.0.1:0", "--cert", certificate.CertFile(), "--key",
                                certificate.KeyFile(), "--db", location, "--max-connections",
                                std::to_string(idleCount + 1024), "--client-timeout-ms", "600000"},
                               CREDENTIAL);
    SSL_CTX* context = ClientContext(certificate.CertFile());
    // A first upload, so that what the store and the threads need is there before the measure.
    Load(certificate.CertFile(), server.Port(), 16, true, std::chrono::milliseconds(300), clientThreads, Mix::Skewed);
    const long long before = server.ResidentBytes();
    // The connections are spread over 250 loopback source addresses in turn, 40 on each for 10
    // 000, and are opened one by one, each with its handshake finished or failed before the next
    // begins.
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < idleCount; ++i)
        idle.push_back(std::make_unique<Connection>(context, server.Port(),
                                                    (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(1 + i % 250)));
    // Only connections with a completed handshake count as held and enter the memory figure. The
    // others stay in the list and fail in the exchange further down.
    const auto held = std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->ssl != nullptr; });
    const long long after = server.ResidentBytes();
    const LoadResult withIdle = Load(certificate.CertFile(), server.Port(), 256, true, duration, clientThreads, Mix::Skewed);
    // The idle ones are still there and still served.
    std::size_t stillServed = 0;
    std::mt19937_64 random(5);
    for (auto& connection : idle)
        stillServed += connection->Exchange(Request(Mix::Skewed, random, 9999, static_cast<int>(stillServed)));
    // The totals are in millions of bytes, the share of each connection in units of 1024: a growth
    // of 400 MB over 10 000 connections shows as 39.1 KB each. With none held, the divisor is 1
    // instead of 0.
    std::printf("\n%lld idle TLS connections held by the server program (handshake done): its resident memory "
                "%.1f -> %.1f MB, %.1f KB each; meanwhile 256 keep-alive uploaders (skewed) %.0f/s, p50 %.2f ms, "
                "p99 %.2f ms, %zu failures; afterwards %zu of the idle ones uploaded fine\n",
                static_cast<long long>(held), static_cast<double>(before) / 1e6, static_cast<double>(after) / 1e6,
                static_cast<double>(after - before) / 1024.0 / static_cast<double>(std::max<long long>(1, held)),
                withIdle.perSecond, withIdle.p50Milliseconds, withIdle.p99Milliseconds, withIdle.failures, stillServed);
    const std::string log = server.Output();
    // Picks the server's own line about its file limit out of its output, up to the end of that
    // line. If no newline follows, the length becomes very large and substr stops at the end of
    // the text.
    const std::size_t raised = log.find("file limit");
    if (raised != std::string::npos)
        std::printf("server: %s\n", log.substr(raised, log.find('\n', raised) - raised).c_str());
    idle.clear();
    SSL_CTX_free(context);
}

// Lifts the soft limit on open files to the hard one, which needs no special rights. Processes
// started later inherit it. If it fails, the benchmark goes on, and sockets that cannot be opened
// are then missing from the number of connections held.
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
    CLI::App app{"Highscore server figures: upload cost at many stored entries, load beside a constant server, idle "
                 "connections."};
    bool huge = false;
    bool skipRank = false;
    bool skipLoad = false;
    bool skipIdle = false;
    int milliseconds = 2000;
    int threads = 0;
    int idle = 10'000;
    int clientThreads = 8;
    std::size_t fill = 1'000'000;
    std::string database;
    std::vector<int> connections{1, 16, 64, 256};
    std::vector<std::string> mixNames{"constant", "uniform", "skewed"};
    app.add_flag("--huge", huge, "also fill to 10 million entries (minutes, about 1 GB of disk)");
    app.add_flag("--no-rank", skipRank, "skip the store figures");
    app.add_flag("--no-load", skipLoad, "skip the load figures");
    app.add_flag("--no-idle", skipIdle, "skip the idle connections");
    app.add_option("--ms", milliseconds, "length of each load run")->capture_default_str();
    app.add_option("--threads", threads, "server threads (0: one per core)")->capture_default_str();
    app.add_option("--client-threads", clientThreads, "load generator threads")->capture_default_str();
    app.add_option("--idle", idle, "idle connections held by the server program")->capture_default_str();
    app.add_option("--fill", fill, "entries stored before the load")->capture_default_str();
    app.add_option("--connections", connections, "connection counts of the load runs")->capture_default_str();
    app.add_option("--mix", mixNames, "populations sent: constant, uniform, skewed")->capture_default_str();
    app.add_option("--db", database, "postgresql://... to measure PostgreSQL instead of SQLite files");
    CLI11_PARSE(app, argc, argv);
    // Has to come before the parts below, which open thousands of sockets and start the server
    // program.
    RaiseDescriptorLimit();
    std::vector<Mix> mixes;
    for (const std::string& name : mixNames)
        mixes.push_back(name == "constant" ? Mix::Constant : name == "uniform" ? Mix::Uniform : Mix::Skewed);
    if (!database.empty())
        setenv("VELMORA_TEST_POSTGRESQL", database.c_str(), 1); // where NewDatabase() makes its schemas
    const std::string kind = database.empty() ? "sqlite" : database;

    if (!skipRank)
    {
        // Smallest first, as RankCost fills one store step by step; the huge size is appended at
        // the end for the same reason.
        std::vector<std::size_t> sizes{10'000, 1'000'000};
        if (huge)
            sizes.push_back(10'000'000);
        RankCost(sizes, kind, mixes);
    }
    if (!skipLoad)
    {
        // A database of its own, so entries left by the rank figures do not count here. It
        // outlives the call, which returns only after both servers have stopped.
        const auto loadDatabase = NewDatabase(kind);
        LoadSideBySide(connections, std::chrono::milliseconds(milliseconds), threads, clientThreads,
                       loadDatabase->Location(), fill, mixes);
    }
    if (!skipIdle)
    {
        // Starts from an empty database, unlike the load part, so that the memory measured around
        // the idle connections is not dominated by stored entries.
        const auto idleDatabase = NewDatabase(kind);
        IdleConnections(idle, std::chrono::milliseconds(milliseconds), clientThreads, idleDatabase->Location());
    }
    return 0;
}
