/*
 * Relays bytes between clients on a loopback port and a target port, in a mode that can change
 * while connections are open. One thread accepts clients and starts a pump thread for each one it
 * does not refuse, and the pump opens its own connection to the target. Both kinds of thread wait
 * in short polls, so they see a new mode or the stop flag within about 20 ms even when no data
 * flows.
 */
#include "TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace velmora::test
{

namespace
{
// How often the relay's threads look whether the test is done with them.
constexpr int POLL_MS = 20;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
} // namespace

TcpProxy::TcpProxy(int targetPort)
    : targetPort(targetPort)
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname then writes the chosen one back into
    // address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen for the proxy");
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { AcceptLoop(); });
}

void TcpProxy::SetMode(Mode next)
{
    {
        // The mode is atomic, yet it is set under the mutex: a pump that has just tested the Hang
        // condition but does not sleep yet would otherwise miss the notification.
        std::lock_guard lock(mutex);
        mode = next;
    }
    modeChanged.notify_all();
}

TcpProxy::~TcpProxy()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    modeChanged.notify_all();
    // The acceptor ends first because it is what adds to pumps; after this join the vector no
    // longer changes and can be walked without the lock.
    acceptor.join();
    for (std::thread& pump : pumps)
        pump.join();
    ::close(listener);
}

std::string TcpProxy::Through(const std::string& uri) const
{
    const std::string from = ":" + std::to_string(targetPort) + "/";
    const std::size_t at = uri.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no port " + std::to_string(targetPort) + " in the location");
    return uri.substr(0, at) + ":" + std::to_string(port) + "/" + uri.substr(at + from.size());
}

void TcpProxy::AcceptLoop()
{
    while (!stopping)
    {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, POLL_MS) <= 0)
            continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // Counts refused clients too, as the mode is looked at afterwards.
        ++accepted;
        if (mode == Mode::Refuse)
        {
            ::close(client);
            continue;
        }
        std::lock_guard lock(mutex);
        pumps.emplace_back([this, client] { Pump(client); });
    }
}

void TcpProxy::Pump(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = Loopback(targetPort);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
    {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    // Belongs to this one connection and is never cleared, so its answers stay lost even after the
    // mode goes back to Forward.
    bool losing = false;
    char chunk[65536];
    while (!stopping && mode != Mode::Refuse)
    {
        if (mode == Mode::Hang)
        {
            // Holds everything until the test changes its mind.
            std::unique_lock lock(mutex);
            modeChanged.wait(lock, [this] { return stopping || mode != Mode::Hang; });
            continue;
        }
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(ends, 2, POLL_MS) <= 0)
            continue;
        // Any event counts, not just POLLIN: after a hang-up or an error recv returns 0 or less,
        // which ends the loop and closes both sockets.
        if (ends[0].revents)
        {
            const ssize_t read = ::recv(client, chunk, sizeof chunk, 0);
            if (read <= 0)
                break;
            ::send(server, chunk, static_cast<std::size_t>(read), MSG_NOSIGNAL);
            // The chunk has been sent on by now, so the server gets the COMMIT. Its answer is read
            // later by this same thread, when losing is already set.
            if (mode == Mode::LoseAnswerAfterCommit && memmem(chunk, static_cast<std::size_t>(read), "COMMIT", 6))
                losing = true;
        }
        if (ends[1].revents)
        {
            const ssize_t read = ::recv(server, chunk, sizeof chunk, 0);
            if (read <= 0)
                break;
            // The server's bytes are still read while losing, so it sees a client that takes its
            // answers.
            if (!losing)
                ::send(client, chunk, static_cast<std::size_t>(read), MSG_NOSIGNAL);
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace velmora::test
