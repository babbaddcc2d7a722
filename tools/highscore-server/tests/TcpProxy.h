#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test
{

// A TCP relay on 127.0.0.1 in front of a server (PostgreSQL in the tests) that can misbehave on demand,
// as a database or the network to it does: hang, refuse, or lose the answer to a commit it carried out.
class TcpProxy
{
public:
    enum class Mode
    {
        Forward,
        // Forwards a connection's COMMIT and drops everything the server sends on it afterwards: the commit
        // happens, its answer never arrives.
        LoseAnswerAfterCommit,
        Hang, // holds connections open and forwards nothing
        Refuse, // closes its connections, and new ones at once
    };

    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int Port() const { return port; }
    void SetMode(Mode next);
    int Accepted() const { return accepted; }
    // The location with host:port replaced by the proxy's.
    std::string Through(const std::string& uri) const;

private:
    void AcceptLoop();
    void Pump(int client);

    const int targetPort;
    int listener = -1;
    int port = 0;
    std::atomic<Mode> mode{Mode::Forward};
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable modeChanged;
    std::vector<std::thread> pumps;
    std::thread acceptor;
};

} // namespace velmora::test
