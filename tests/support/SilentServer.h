#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test
{

// A TCP listener on 127.0.0.1 with an ephemeral port that never sends a byte: the kernel accepts each
// connection, and a client's TLS handshake then waits for an answer that never comes. Uses no thread, so
// a test may fork while it listens. Closes with the object.
class SilentServer
{
public:
    SilentServer()
    {
        listening = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening, 16) != 0 ||
            getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            if (listening >= 0)
                close(listening);
            throw std::runtime_error("silent server: cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        close(listening);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port; }

    // Waits up to maxWaitMilliseconds of wall time for a client to connect; true when one has.
    bool AwaitConnection(int maxWaitMilliseconds) const
    {
        pollfd waiting{listening, POLLIN, 0};
        return poll(&waiting, 1, maxWaitMilliseconds) == 1;
    }

private:
    int listening = -1;
    int port = 0;
};

} // namespace velmora::test
