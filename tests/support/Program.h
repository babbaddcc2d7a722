#pragma once

#include "support/ChildProcess.h"

#include <string>
#include <vector>

namespace velmora::test
{

// The game's own program, built beside the tests.
inline const char* const GAME_PROGRAM = VELMORA_BINARY_DIR "/src/velmora";

struct ProgramRun
{
    int exitCode = -1; // -1: it did not end by itself
    std::string out;
    std::string err;
};

// Runs the game's program with arguments (no shell), waits for it and returns what it printed.
ProgramRun RunGame(const std::vector<std::string>& arguments);

// Starts the game's program with arguments, its output thrown away; killed when the value goes.
ChildProcess StartGame(const std::vector<std::string>& arguments);

} // namespace velmora::test
