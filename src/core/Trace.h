#pragma once

#include "core/GameAction.h"

#include <string_view>

namespace velmora
{

// Optional observers of named events and mode changes (the program's --trace, tests).
struct Trace
{
    static inline void (*onEvent)(std::string_view eventName) = nullptr;
    static inline void (*onMode)(GameAction mode) = nullptr;
    // An event the controller does not act on in the mode it arrived in.
    static inline void (*onIgnored)(std::string_view eventName, GameAction mode) = nullptr;
};

} // namespace velmora
