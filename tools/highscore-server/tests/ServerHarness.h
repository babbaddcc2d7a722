#pragma once

#include "support/ChildProcess.h"

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velmora::test
{

// A blocking TLS client that sends whatever bytes a test makes, well-formed or not. Reads give up after
// 20 s, so a server that never answers fails the test instead of hanging it.
class TlsClient
{
public:
    struct Answer
    {
        int status = 0;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    // Connects to 127.0.0.1:port (from the given loopback address) and completes the handshake, trusting
    // caFile; throws std::runtime_error.
    TlsClient(int port, const std::string& caFile, const std::string& from = "127.0.0.1");
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // False once the connection is gone.
    bool Send(std::string_view bytes);
    // One answer (its body by Content-Length); nullopt when the connection ended or failed first.
    std::optional<Answer> Read();
    // Reads (and drops) until the server ends the connection; false if it was still open after the read time-out.
    bool Ends();

private:
    bool Fill();

    int socket = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    std::string pending;
    bool timedOut = false;
};

// A TCP connection that never starts its handshake: a half-open client.
class TcpClient
{
public:
    explicit TcpClient(int port);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    // Reads (and drops) until the server ends the connection; false if it was still open after 20 s.
    bool Ends();

private:
    int socket = -1;
};

// "PUT /velmora/highscore/" with the body, the Authorization value (none when empty) and extra header lines.
std::string PutRequest(std::string_view body, const std::string& authorization, const std::string& extraHeaders = "");

// The real velmora-highscore-server program in a child process; its standard error is collected.
class ServerProcess
{
public:
    // Starts it on 127.0.0.1 (port 0: a free one) with the credential in its environment and waits for it to
    // listen. Throws std::runtime_error when it ends before. Run as root, asNobody runs it as user nobody.
    ServerProcess(const std::vector<std::string>& arguments, const std::string& credential, bool asNobody = false);
    // Kills it if it still runs.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port; }
    pid_t Pid() const { return child->Pid(); }
    // SIGKILL, then waits for the end.
    void Kill();
    // Waits for the end and returns the exit code (-signal when killed).
    int Wait();
    std::string Output() const;
    // Peak and present resident memory from /proc, in bytes.
    long long PeakResidentBytes() const { return Status("VmHWM:"); }
    long long ResidentBytes() const { return Status("VmRSS:"); }

private:
    long long Status(const std::string& field) const;

    std::optional<ChildProcess> child;
    int port = 0;
    int exitCode = 0;
    bool ended = false;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool outputClosed = false;
    std::thread reader;
};

} // namespace velmora::test
