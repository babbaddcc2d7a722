/*
 * Runs the game's program as a child process, either to its end with its output read back from
 * files, or in the background with its output discarded.
 */
#include "support/Program.h"

#include "support/TempFolder.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace velmora::test
{

namespace
{
std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ChildProcess::Program GameProgram(const std::vector<std::string>& arguments)
{
    ChildProcess::Program program;
    program.arguments.push_back(GAME_PROGRAM);
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    return program;
}
} // namespace

ProgramRun RunGame(const std::vector<std::string>& arguments)
{
    const TempFolder folder;
    ChildProcess::Program program = GameProgram(arguments);
    // Files rather than pipes take the output: a child that prints a lot would block on a full
    // pipe while this side only waits.
    program.output = folder.Path() / "out";
    program.error = folder.Path() / "err";
    const int status = ChildProcess::Start(program).Wait();
    ProgramRun run;
    // A child ended by a signal has no exit code, so it gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(program.output);
    run.err = ReadAll(program.error);
    return run;
}

ChildProcess StartGame(const std::vector<std::string>& arguments)
{
    ChildProcess::Program program = GameProgram(arguments);
    program.output = "/dev/null";
    program.error = "/dev/null";
    return ChildProcess::Start(program);
}

} // namespace velmora::test
