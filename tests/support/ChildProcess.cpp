/*
 * Creates child processes by fork or posix_spawn and owns both the process and the read end of its
 * pipe. Ownership moves with the object, -1 marking what was given away, and the destructor kills,
 * reaps and closes whatever is left. Kill ends in Wait, which stores the status once, so both can
 * be called repeatedly.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace velmora::test
{

namespace
{
// The pointers lead into the given strings, which must stay alive and unchanged while they are
// used. The closing null ends the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace

ChildProcess ChildProcess::Fork(const std::function<void(int writeEnd)>& body)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child < 0)
    {
        close(ends[0]);
        close(ends[1]);
        throw std::runtime_error("cannot fork");
    }
    if (child == 0)
    {
        close(ends[0]);
        body(ends[1]);
        // _exit skips the exit handlers and stream buffers inherited from the test, which would
        // otherwise run or be written twice.
        _exit(0);
    }
    // While the test held a write end itself, Read would never see the pipe close.
    close(ends[1]);
    return {child, ends[0]};
}

ChildProcess ChildProcess::Start(const Program& program)
{
    if (program.arguments.empty())
        throw std::runtime_error("no program to start");
    // Both stay -1 when the error output goes to a file, and the closing code below relies on
    // that.
    int ends[2] = {-1, -1};
    if (program.error.empty() && pipe(ends) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!program.output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, program.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (program.error.empty())
    {
        // Once standard error is the pipe, the child needs neither original descriptor.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
    }
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, program.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    std::vector<std::string> arguments = program.arguments;
    std::vector<std::string> environment = program.environment.value_or(std::vector<std::string>{});
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    pid_t child = -1;
    // The path is used as given, with no search through PATH. An environment that is set but empty
    // passes a list of just the closing null, so the child gets no variables; an unset one passes
    // this process's.
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(),
                                   program.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0)
        close(ends[1]);
    if (failed != 0)
    {
        if (ends[0] >= 0)
            close(ends[0]);
        throw std::runtime_error("cannot start " + program.arguments[0]);
    }
    return {child, ends[0]};
}

// The source is left with pid -1 and no pipe, so its destructor neither kills nor closes what
// moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid(std::exchange(other.pid, -1)), readEnd(std::exchange(other.readEnd, -1)), reaped(other.reaped),
      status(other.status)
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other)
    {
        // The child held so far is ended and its pipe closed before their handles are overwritten.
        Kill();
        CloseReadEnd();
        pid = std::exchange(other.pid, -1);
        readEnd = std::exchange(other.readEnd, -1);
        reaped = other.reaped;
        status = other.status;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    Kill();
    CloseReadEnd();
}

void ChildProcess::CloseReadEnd()
{
    if (readEnd >= 0)
        close(readEnd);
    readEnd = -1;
}

int ChildProcess::TakeReadEnd()
{
    return std::exchange(readEnd, -1);
}

bool ChildProcess::Read(void* data, size_t size, int timeoutMilliseconds)
{
    auto* at = static_cast<char*>(data);
    while (size > 0)
    {
        // The time limit starts anew for each part and after an interrupting signal, so the whole
        // read can take longer than one limit.
        pollfd waiting{readEnd, POLLIN, 0};
        const int ready = poll(&waiting, 1, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return false;
        // A pipe may deliver less than asked: of 8 bytes, 3 can come first and the other 5 on the
        // next pass.
        const ssize_t got = read(readEnd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that every write end is closed. Parts read earlier are already in data
        // although the result is false.
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

int ChildProcess::Kill()
{
    // A reaped pid can be given to another process, so it must not be signalled again.
    if (pid > 0 && !reaped)
        kill(pid, SIGKILL);
    return Wait();
}

int ChildProcess::Wait()
{
    // Without a child, or once it is reaped, the stored status is the answer; a second waitpid
    // would find nothing.
    if (pid <= 0 || reaped)
        return status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    reaped = true;
    return status;
}

} // namespace velmora::test
