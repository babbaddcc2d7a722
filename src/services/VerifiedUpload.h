#pragma once

#include "platform/process/Process.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// Beside the highscore upload, a finished game's replay goes to the same server with the same
// credential, for a ranking of the scores the server computes itself from the replay: a normal game to
// PUT /velmora/verified/, a daily city to PUT /velmora/daily/YYYY-MM-DD/. The body is the replay exactly
// as --export-replay writes it; the answer is a highscore line with the verified rank.
class VerifiedUpload
{
public:
    static constexpr std::string_view VERIFIED_PATH = "/velmora/verified/";
    static constexpr std::string_view DAILY_PATH = "/velmora/daily/";

    // The path for a game: the daily one for a date, else the verified one.
    static std::string PathFor(const std::optional<std::string>& dailyDate);

    // The upload, run as a process of the caller. Without a configured server it does nothing; a
    // failure is logged and changes nothing. A daily city's verified rank is kept when it is the
    // player's best; a normal game's goes to the verified standing.
    static Process Upload(std::string replay, std::optional<std::string> dailyDate);
};

} // namespace velmora
