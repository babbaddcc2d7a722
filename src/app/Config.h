#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora
{

// Where this deployment's services live and how to reach them. Nothing is built into the game: each
// setting comes from the configuration file or from the environment, and environment variables win.
//
// Configuration file (TOML), every key optional:
//
//   [highscore]
//   host = "scores.example.org"        # VELMORA_HIGHSCORE_HOST; a bare host name or address, the game
//                                      # always talks to https://HOST:4433/velmora/highscore/
//   credential = "user:password"       # VELMORA_HIGHSCORE_CREDENTIAL; HTTP Basic, ISO-8859-1 characters only
//   ca_file = "private-ca.pem"         # VELMORA_HIGHSCORE_CA_FILE; trusted besides the system CAs,
//                                      # relative paths count from the configuration file's folder
//   [gamejolt]
//   game_id = 123456                   # VELMORA_GAMEJOLT_GAME_ID; integer or text
//   private_key = "..."                # VELMORA_GAMEJOLT_PRIVATE_KEY
//   username = "..."                   # VELMORA_GAMEJOLT_USERNAME
//   token = "..."                      # VELMORA_GAMEJOLT_TOKEN; the player's game token
//   api_url = "https://..."            # VELMORA_GAMEJOLT_API_URL; must be https://
//   [trophies]                         # Game Jolt trophy ids, positive integers
//   bronze = 1                         # VELMORA_TROPHY_BRONZE
//   silver = 2                         # VELMORA_TROPHY_SILVER
//   gold = 3                           # VELMORA_TROPHY_GOLD
//   platinum = 4                       # VELMORA_TROPHY_PLATINUM
//   [ads]
//   ad_unit_id = "..."                 # VELMORA_AD_UNIT_ID
//
// An empty text, in the file or the environment, counts as not set.
struct DeploymentSettings
{
    static constexpr const char* DEFAULT_GAMEJOLT_API_URL = "https://api.gamejolt.com/api/game/v1_2/";

    std::optional<std::string> highscoreHost;
    std::optional<std::string> highscoreCredential;
    std::optional<std::string> highscoreCaFile;
    std::optional<std::string> gamejoltGameId;
    std::optional<std::string> gamejoltPrivateKey;
    std::optional<std::string> gamejoltUsername;
    std::optional<std::string> gamejoltToken;
    std::optional<std::string> gamejoltApiUrl = std::string(DEFAULT_GAMEJOLT_API_URL);
    std::optional<int> trophyBronze;
    std::optional<int> trophySilver;
    std::optional<int> trophyGold;
    std::optional<int> trophyPlatinum;
    std::optional<std::string> adUnitId;
};

// A configuration that cannot be used: malformed file, wrong value kind, unreadable file. The text names
// the file and line (or the environment variable) and never holds a secret value.
class ConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Looks up one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvironmentLookup ProcessEnvironment();

// $XDG_CONFIG_HOME/velmora/config.toml, else ~/.config/velmora/config.toml; empty when neither
// XDG_CONFIG_HOME (absolute) nor HOME is set.
std::filesystem::path DefaultConfigPath(const EnvironmentLookup& environment);

// Reads the file and then the environment over it. With configFile null the default path is used and may be
// missing; a file named explicitly must exist. Throws ConfigError.
DeploymentSettings LoadDeploymentSettings(const std::filesystem::path* configFile,
                                          const EnvironmentLookup& environment);

// Logs one warning for each feature that stays off for lack of settings, naming what is missing (never a
// value).
void WarnAboutMissingSettings(const DeploymentSettings& settings);

} // namespace velmora
