#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora::test
{

// A child process for tests that kill programs: a forked copy of the test running a function, or a
// program, with a pipe from the child to the test. If it still runs when it goes, it is killed
// (SIGKILL) and reaped, so no test leaves a process behind.
class ChildProcess
{
public:
    // Forks; the child runs body with the pipe's write end and then ends (_exit(0)). Only what is safe
    // after fork() may run in the child: fork while no other thread of the test runs.
    static ChildProcess Fork(const std::function<void(int writeEnd)>& body);

    struct Program
    {
        std::vector<std::string> arguments; // the first is the program's path
        // The child's whole environment; unset: this process's.
        std::optional<std::vector<std::string>> environment;
        // Files for the standard output and error (truncated); an empty output is this process's, an
        // empty error goes into the pipe. The standard input is /dev/null.
        std::filesystem::path output;
        std::filesystem::path error;
    };
    // Starts the program; std::runtime_error when it cannot.
    static ChildProcess Start(const Program& program);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t Pid() const { return pid; }
    // Hands the pipe's read end over to the caller, who closes it; -1 when there is none.
    int TakeReadEnd();
    // Reads exactly size bytes from the pipe, waiting at most timeoutMilliseconds for each part; false
    // when the pipe closed or the time ran out first.
    bool Read(void* data, size_t size, int timeoutMilliseconds);
    // SIGKILL unless it has ended, then reaps it; returns the wait status (see <sys/wait.h>).
    int Kill();
    // Waits for its end; returns the wait status.
    int Wait();

private:
    ChildProcess(pid_t childPid, int pipeReadEnd) : pid(childPid), readEnd(pipeReadEnd) {}
    void CloseReadEnd();

    pid_t pid = -1;
    int readEnd = -1;
    bool reaped = false;
    int status = 0;
};

} // namespace velmora::test
