/*
 * Starts the highscore server as a child process and talks to it over loopback, through TLS or
 * bare TCP. The constructor of ServerProcess returns once the server has printed its port, which a
 * test then hands to a client. A background thread collects the server's output for as long as it
 * runs, and shares it with the callers under one mutex. The clients use blocking sockets with
 * timeouts, so a silent server cannot hang a test.
 */
#include "ServerHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace velmora::test
{

namespace
{
constexpr int READ_TIMEOUT_SECONDS = 20;

// Returns a connected socket that the caller must close; on failure it closes the socket itself
// and throws. Binding to a chosen source address, with port 0 so that the system picks one, lets
// one machine appear to the server as several clients.
int Connect(int port, const std::string& from = "127.0.0.1")
{
    // Without this, writing to a connection the server has closed could kill the whole test
    // process instead of returning an error. It holds for the process, not just this socket.
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (fd >= 0 && (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0))
    {
        ::close(fd);
        throw std::runtime_error("cannot connect from " + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    const timeval timeout{READ_TIMEOUT_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

TlsClient::TlsClient(int port, const std::string& caFile, const std::string& from)
    : socket(Connect(port, from))
{
    context = SSL_CTX_new(TLS_client_method());
    ssl = context ? SSL_new(context) : nullptr;
    if (!ssl || SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)
        throw std::runtime_error("cannot set up TLS");
    // With no callback, a certificate that does not chain to the given CA file fails the
    // handshake. This and the expected IP address must be set before SSL_connect.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, socket);
    if (SSL_connect(ssl) != 1)
    {
        // The destructor does not run for an object whose constructor throws, so everything is
        // released here by hand.
        SSL_free(ssl);
        SSL_CTX_free(context);
        ::close(socket);
        throw std::runtime_error("TLS handshake failed");
    }
}

TlsClient::~TlsClient()
{
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(socket);
}

bool TlsClient::Send(std::string_view bytes)
{
    while (!bytes.empty())
    {
        // SSL_write takes its length as an int, so large bodies go out in pieces of at most 1 MiB.
        const int written = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool TlsClient::Fill()
{
    char chunk[16384];
    const int read = SSL_read(ssl, chunk, sizeof chunk);
    if (read > 0)
    {
        pending.append(chunk, static_cast<std::size_t>(read));
        return true;
    }
    timedOut = SSL_get_error(ssl, read) == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK);
    return false;
}

// Takes one answer off the connection. Bytes beyond it stay in pending for the next call, so
// several answers may arrive in one read. Nothing is returned if reading fails before the answer
// is complete or if the status line is malformed.
std::optional<TlsClient::Answer> TlsClient::Read()
{
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        if (!Fill())
            return std::nullopt;
    Answer answer;
    // The first CRLF of the blank-line marker is kept, so the last header line has a terminator
    // like the others and the loop below always finds one.
    const std::string head = pending.substr(0, end + 2);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (!statusLine.starts_with("HTTP/1.1 ") || statusLine.size() < 12)
        return std::nullopt;
    answer.status = std::stoi(statusLine.substr(9, 3));
    for (std::size_t start = lineEnd + 2; start < head.size(); start = lineEnd + 2)
    {
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            answer.headers[Lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    // An answer without Content-Length counts as having no body; a chunked body is not decoded and
    // would stay in pending.
    const std::size_t length = answer.headers.contains("content-length")
                                   ? std::stoul(answer.headers["content-length"])
                                   : 0;
    // Fill only appends, so the offset in end remains valid while the body arrives.
    while (pending.size() < end + 4 + length)
        if (!Fill())
            return std::nullopt;
    answer.body = pending.substr(end + 4, length);
    pending.erase(0, end + 4 + length);
    return answer;
}

bool TlsClient::Ends()
{
    // Whatever still arrives is thrown away, unread answers included, so call this after the last
    // Read.
    while (Fill())
        pending.clear();
    return !timedOut;
}

TcpClient::TcpClient(int port)
    : socket(Connect(port))
{
}

TcpClient::~TcpClient()
{
    ::close(socket);
}

bool TcpClient::Ends()
{
    char chunk[4096];
    for (;;)
    {
        const ssize_t read = ::recv(socket, chunk, sizeof chunk, 0);
        if (read > 0)
            continue;
        // An orderly close and a reset both count as an end; running into the receive timeout does
        // not.
        return read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

std::string PutRequest(std::string_view body, const std::string& authorization, const std::string& extraHeaders)
{
    std::string request = "PUT /velmora/highscore/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty())
        request += "Authorization: " + authorization + "\r\n";
    request += extraHeaders;
    // A test can supply its own framing header, even a wrong one, and no second one is added. The
    // search is case-sensitive, and each extra header must bring its own CRLF.
    if (extraHeaders.find("Transfer-Encoding") == std::string::npos &&
        extraHeaders.find("Content-Length") == std::string::npos)
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return request + "\r\n" + std::string(body);
}

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::string& credential, bool asNobody)
{
    ChildProcess::Program program;
    // Root's tests run the server as nobody where a test asks for a user without root's rights.
    if (asNobody && geteuid() == 0)
        program.arguments = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // setpriv replaces itself with the program named after its options, so the child's process id
    // is the server's own in both cases.
    program.arguments.push_back(VELMORA_HIGHSCORE_SERVER_PROGRAM);
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    program.environment = std::vector<std::string>{"VELMORA_HIGHSCORE_CREDENTIAL=" + credential};
    child = ChildProcess::Start(program);
    // The thread owns the read end and keeps draining it, since a full pipe would block the
    // server.
    reader = std::thread([this, fd = child->TakeReadEnd()] {
        char chunk[4096];
        ssize_t read;
        while ((read = ::read(fd, chunk, sizeof chunk)) > 0 || (read < 0 && errno == EINTR))
        {
            std::lock_guard lock(mutex);
            output.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
            changed.notify_all();
        }
        close(fd);
        std::lock_guard lock(mutex);
        outputClosed = true;
        changed.notify_all();
    });
    static constexpr std::string_view LISTENING = "listening on 127.0.0.1:";
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return outputClosed || output.find(LISTENING) != std::string::npos; });
    const std::size_t at = output.find(LISTENING);
    if (at == std::string::npos)
    {
        const std::string text = output;
        lock.unlock();
        // Wait also joins the reader: a thread still joinable when this constructor throws would
        // terminate the test program.
        Wait();
        throw std::runtime_error("the server did not start: " + text);
    }
    port = std::stoi(output.substr(at + LISTENING.size()));
}

ServerProcess::~ServerProcess()
{
    if (!ended)
        Kill();
}

void ServerProcess::Kill()
{
    child->Kill();
    Wait();
}

// Can be called repeatedly; later calls return the stored code. Death by a signal gives its
// negated number, such as -9 for SIGKILL.
int ServerProcess::Wait()
{
    if (!ended)
    {
        const int status = child->Wait();
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        ended = true;
    }
    // The reader stops at the end of the pipe, so after the join Output holds everything the
    // server wrote.
    if (reader.joinable())
        reader.join();
    return exitCode;
}

std::string ServerProcess::Output() const
{
    std::lock_guard lock(mutex);
    return output;
}

// Meant for fields given in kB, named with their colon: "VmRSS:" followed by 2048 kB gives 2097152
// bytes. The result is -1 if the field or the process is gone.
long long ServerProcess::Status(const std::string& field) const
{
    std::ifstream status("/proc/" + std::to_string(child->Pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stoll(line.substr(field.size())) * 1024;
    return -1;
}

} // namespace velmora::test
