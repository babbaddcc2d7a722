/*
 * Checks how deployment settings are gathered from environment and config file, and what is
 * reported when they are wrong or absent. Lookup turns a map into the environment that the loader
 * sees, so the tests state their variables themselves, and TempFolder holds the config files. The
 * tests run from precedence, defaults and the default path through rejected files and variables to
 * the logged warnings. The tables of bad input also require that a message says where the problem
 * is without giving away a secret.
 */
#include "app/Config.h"

#include "platform/log/Log.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora
{
namespace
{

using Environment = std::map<std::string, std::string>;

// The lambda holds its own copy of the map, so a lookup built from a temporary map stays usable.
// An absent name gives nullopt while a name set to "" gives an empty string, which lets the tests
// tell the two apart.
EnvironmentLookup Lookup(const Environment& variables)
{
    return [variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// Fills in every setting that the precedence test reads back. The values differ from those in that
// test's environment, so each result shows which source it came from.
const char* const FULL_FILE = R"(
[highscore]
host = "scores.file.example"
credential = "file-user:file-secret"
ca_file = "/etc/velmora/file-ca.pem"

[gamejolt]
game_id = 111
private_key = "file-private-key"
username = "file-user"
token = "file-token"
api_url = "https://gamejolt.file.example/api/"

[trophies]
bronze = 1
silver = 2
gold = 3
platinum = 4

[ads]
ad_unit_id = "file-ad-unit"
)";

TEST(ConfigTest, EnvironmentWinsOverFileSettingBySetting)
{
    const test::TempFolder folder;
    const auto file = folder.Write("config.toml", FULL_FILE);
    // Overrides only part of each larger group. The host comes from the environment while the
    // credential beside it stays as in the file, which proves that the sources are merged per
    // setting and not per section.
    const Environment environment = {
        {"VELMORA_HIGHSCORE_HOST", "scores.env.example"},
        {"VELMORA_HIGHSCORE_CA_FILE", "/env/ca.pem"},
        {"VELMORA_GAMEJOLT_PRIVATE_KEY", "env-private-key"},
        {"VELMORA_GAMEJOLT_TOKEN", "env-token"},
        {"VELMORA_TROPHY_SILVER", "22"},
        {"VELMORA_TROPHY_PLATINUM", "44"},
        {"VELMORA_AD_UNIT_ID", ""}, // empty counts as not set: the file's value stays
    };
    const DeploymentSettings settings = LoadDeploymentSettings(&file, Lookup(environment));

    EXPECT_EQ(settings.highscoreHost, "scores.env.example");
    EXPECT_EQ(settings.highscoreCredential, "file-user:file-secret");
    EXPECT_EQ(settings.highscoreCaFile, "/env/ca.pem");
    // The file gives the game id as a bare number, yet the setting holds it as text.
    EXPECT_EQ(settings.gamejoltGameId, "111");
    EXPECT_EQ(settings.gamejoltPrivateKey, "env-private-key");
    EXPECT_EQ(settings.gamejoltUsername, "file-user");
    EXPECT_EQ(settings.gamejoltToken, "env-token");
    EXPECT_EQ(settings.gamejoltApiUrl, "https://gamejolt.file.example/api/");
    EXPECT_EQ(settings.trophyBronze, 1);
    EXPECT_EQ(settings.trophySilver, 22);
    EXPECT_EQ(settings.trophyGold, 3);
    EXPECT_EQ(settings.trophyPlatinum, 44);
    EXPECT_EQ(settings.adUnitId, "file-ad-unit");
}

TEST(ConfigTest, EveryVariableIsRead)
{
    // No file is named, and HOME leads to a folder without a config file, so the values come from
    // the variables alone. The credential ends in a pound sign, written as UTF-8 bytes; it lies
    // within Latin-1, unlike the euro sign that the table of bad files expects to be refused.
    const Environment environment = {
        {"VELMORA_HIGHSCORE_HOST", "[::1]"},
        {"VELMORA_HIGHSCORE_CREDENTIAL", "u:p\xc2\xa3"},
        {"VELMORA_HIGHSCORE_CA_FILE", "relative/ca.pem"},
        {"VELMORA_GAMEJOLT_GAME_ID", "7"},
        {"VELMORA_GAMEJOLT_PRIVATE_KEY", "k"},
        {"VELMORA_GAMEJOLT_USERNAME", "n"},
        {"VELMORA_GAMEJOLT_TOKEN", "t"},
        {"VELMORA_GAMEJOLT_API_URL", "https://127.0.0.1:9/api/"},
        {"VELMORA_TROPHY_BRONZE", "5"},
        {"VELMORA_TROPHY_SILVER", "6"},
        {"VELMORA_TROPHY_GOLD", "7"},
        {"VELMORA_TROPHY_PLATINUM", "8"},
        {"VELMORA_AD_UNIT_ID", "ad"},
        {"HOME", "/nonexistent-home-for-test"},
    };
    const DeploymentSettings settings = LoadDeploymentSettings(nullptr, Lookup(environment));

    EXPECT_EQ(settings.highscoreHost, "[::1]");
    EXPECT_EQ(settings.highscoreCredential, "u:p\xc2\xa3");
    EXPECT_EQ(settings.highscoreCaFile, "relative/ca.pem"); // the environment's paths count from the cwd
    EXPECT_EQ(settings.gamejoltGameId, "7");
    EXPECT_EQ(settings.gamejoltPrivateKey, "k");
    EXPECT_EQ(settings.gamejoltUsername, "n");
    EXPECT_EQ(settings.gamejoltToken, "t");
    EXPECT_EQ(settings.gamejoltApiUrl, "https://127.0.0.1:9/api/");
    EXPECT_EQ(settings.trophyBronze, 5);
    EXPECT_EQ(settings.trophySilver, 6);
    EXPECT_EQ(settings.trophyGold, 7);
    EXPECT_EQ(settings.trophyPlatinum, 8);
    EXPECT_EQ(settings.adUnitId, "ad");
}

TEST(ConfigTest, NothingSetGivesTheDefaults)
{
    const test::TempFolder folder; // an XDG folder without a velmora/config.toml
    // With no file named, the loader turns to the default path. Finding nothing there is no error,
    // whereas a missing file that was named is one.
    const DeploymentSettings settings =
        LoadDeploymentSettings(nullptr, Lookup({{"XDG_CONFIG_HOME", folder.Path().string()}}));

    EXPECT_FALSE(settings.highscoreHost || settings.highscoreCredential || settings.highscoreCaFile);
    EXPECT_FALSE(settings.gamejoltGameId || settings.gamejoltPrivateKey || settings.gamejoltUsername ||
                 settings.gamejoltToken);
    EXPECT_FALSE(settings.trophyBronze || settings.trophySilver || settings.trophyGold || settings.trophyPlatinum);
    EXPECT_FALSE(settings.adUnitId);
    // The API address is the one setting with a built-in value; the others stay unset.
    EXPECT_EQ(settings.gamejoltApiUrl, "https://api.gamejolt.com/api/game/v1_2/");
}

TEST(ConfigTest, DefaultPathFollowsXdgThenHome)
{
    struct Case
    {
        const char* name;
        Environment environment;
        std::filesystem::path expected;
    };
    // XDG_CONFIG_HOME counts only as an absolute path: both "xdg" and "" fall back to HOME with
    // .config added. Without either variable the result is an empty path.
    const Case cases[] = {
        {"XDG set", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/xdg/velmora/config.toml"},
        {"XDG relative is ignored", {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", "/home/a"}},
         "/home/a/.config/velmora/config.toml"},
        {"XDG empty is ignored", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.config/velmora/config.toml"},
        {"only HOME", {{"HOME", "/home/a"}}, "/home/a/.config/velmora/config.toml"},
        {"neither", {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultConfigPath(Lookup(c.environment)), c.expected);
    }
}

TEST(ConfigTest, DefaultPathFileIsRead)
{
    const test::TempFolder folder;
    folder.Write("velmora/config.toml", "[ads]\nad_unit_id = \"from-default-path\"\n");
    const DeploymentSettings settings =
        LoadDeploymentSettings(nullptr, Lookup({{"XDG_CONFIG_HOME", folder.Path().string()}}));
    EXPECT_EQ(settings.adUnitId, "from-default-path");
}

TEST(ConfigTest, NamedFileMustExist)
{
    const test::TempFolder folder;
    const std::filesystem::path absent = folder.Path() / "absent.toml";
    // Catches the error by hand because its text matters too: it has to contain the path that was
    // not found.
    try
    {
        LoadDeploymentSettings(&absent, Lookup({}));
        FAIL() << "a missing named file must be an error";
    }
    catch (const ConfigError& error)
    {
        EXPECT_NE(std::string(error.what()).find(absent.string()), std::string::npos) << error.what();
    }
}

TEST(ConfigTest, RelativeCaFileCountsFromTheConfigFolder)
{
    const test::TempFolder folder;
    const auto file = folder.Write("conf/config.toml", "[highscore]\nca_file = \"certs/ca.pem\"\n");
    const DeploymentSettings settings = LoadDeploymentSettings(&file, Lookup({}));
    // A relative path in the file is resolved against the folder of that file, here conf. The same
    // setting taken from the environment is left as written, as EveryVariableIsRead checks.
    EXPECT_EQ(settings.highscoreCaFile, (folder.Path() / "conf" / "certs" / "ca.pem").string());
}

// The table mixes text that is not valid TOML, values of the wrong type or range, and strings of
// the wrong form. For example, 3000000000 is a valid TOML integer but exceeds the 2147483647 that
// a 32-bit signed id can hold.
TEST(ConfigTest, BadFileNamesFileAndLineButNoSecret)
{
    struct Case
    {
        const char* name;
        const char* content;
        int line;
    };
    // Every document carries secret values; none may show up in the error.
    const Case cases[] = {
        {"unterminated string", "[gamejolt]\ntoken = \"tok-SECRET\n", 2},
        {"garbage after a value", "[gamejolt]\n\nprivate_key = \"key\" SECRET\n", 3},
        {"unquoted secret", "[highscore]\ncredential = SECRET\n", 2},
        {"duplicate key", "[trophies]\ngold = 1\ngold = 2\n", 3},
        {"negative trophy id", "[gamejolt]\ntoken = \"SECRET\"\n[trophies]\nbronze = -1\n", 4},
        {"zero trophy id", "[trophies]\nsilver = 0\n", 2},
        {"trophy id as text", "[trophies]\ngold = \"3\"\n", 2},
        {"trophy id too large", "[trophies]\nplatinum = 3000000000\n", 2},
        {"trophy id fractional", "[trophies]\nbronze = 1.5\n", 2},
        {"host as number", "[highscore]\nhost = 5\n", 2},
        {"host with scheme", "[highscore]\nhost = \"https://scores.example\"\n", 2},
        {"host with port", "[highscore]\nhost = \"scores.example:4433\"\n", 2},
        {"credential without colon", "[highscore]\ncredential = \"SECRET\"\n", 2},
        {"credential beyond Latin-1", "[highscore]\ncredential = \"user:SECRET\xe2\x82\xac\"\n", 2},
        {"private key as number", "[gamejolt]\nprivate_key = 12345\n", 2},
        {"game id with letters", "[gamejolt]\ngame_id = \"12a\"\n", 2},
        {"plain http API", "[gamejolt]\napi_url = \"http://api.example/\"\n", 2},
        {"section as a value", "\nhighscore = \"SECRET\"\n", 2},
    };
    const test::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.Write("config.toml", c.content);
        try
        {
            LoadDeploymentSettings(&file, Lookup({}));
            // Records the failure and carries on, so one accepted document does not hide the cases
            // after it; FAIL would leave the test here.
            ADD_FAILURE() << "accepted";
        }
        catch (const ConfigError& error)
        {
            const std::string text = error.what();
            EXPECT_NE(text.find(file.string() + ":" + std::to_string(c.line)), std::string::npos) << text;
            // SECRET marks the text values and 12345 the private key given as a number. An error
            // that quoted the offending source line would fail here.
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
            EXPECT_EQ(text.find("12345"), std::string::npos) << text;
        }
    }
}

TEST(ConfigTest, BadVariableNamesTheVariableButNotTheValue)
{
    struct Case
    {
        const char* variable;
        const char* value;
    };
    // A number has to fill the whole value, so "12x" is refused although it starts with digits.
    // Ids start at 1, which rules out "0" and "-4".
    const Case cases[] = {
        {"VELMORA_TROPHY_BRONZE", "abc"},
        {"VELMORA_TROPHY_SILVER", "0"},
        {"VELMORA_TROPHY_GOLD", "12x"},
        {"VELMORA_TROPHY_PLATINUM", "-4"},
        {"VELMORA_HIGHSCORE_CREDENTIAL", "SECRET-without-colon"},
        {"VELMORA_HIGHSCORE_HOST", "scores.example/SECRET"},
        {"VELMORA_GAMEJOLT_API_URL", "ftp://SECRET"},
        {"VELMORA_GAMEJOLT_GAME_ID", "SECRET"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variable);
        try
        {
            // Sets the tested variable and nothing else. Without HOME and XDG_CONFIG_HOME there is
            // no default file either, so the error can only stem from this value.
            LoadDeploymentSettings(nullptr, Lookup({{c.variable, c.value}}));
            ADD_FAILURE() << "accepted";
        }
        catch (const ConfigError& error)
        {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.variable), std::string::npos) << text;
            // Searches the message for the whole value, however short: for VELMORA_TROPHY_SILVER
            // the text may not contain the digit 0 anywhere.
            EXPECT_EQ(text.find(c.value), std::string::npos) << text;
        }
    }
}

TEST(ConfigTest, UnknownSettingsAreWarnedAboutWithTheirLine)
{
    const test::TempFolder folder;
    const auto file = folder.Write("config.toml", "[highscore]\nhots = \"x\"\n[sound]\nvolume = 3\n");
    // Has to exist before the load, since the warnings are logged while the file is read.
    const test::LogCapture capture;
    LoadDeploymentSettings(&file, Lookup({}));
    const auto entries = capture.Entries();

    ASSERT_EQ(entries.size(), 2u) << capture.All();
    EXPECT_EQ(entries[0].first, log::Severity::Warning);
    EXPECT_NE(entries[0].second.find(file.string() + ":2"), std::string::npos) << capture.All();
    EXPECT_NE(entries[0].second.find("highscore.hots"), std::string::npos) << capture.All();
    EXPECT_NE(entries[1].second.find(file.string() + ":3"), std::string::npos) << capture.All();
}

TEST(ConfigTest, MissingGroupsAreWarnedOnceEachWithoutSecrets)
{
    struct Case
    {
        const char* name;
        Environment environment;
        std::vector<std::string> warnings; // a distinctive piece of each expected warning, in order
    };
    // The numbered secrets show which setting leaked if one turns up in the captured log.
    const Environment complete = {
        {"VELMORA_HIGHSCORE_HOST", "scores.example"}, {"VELMORA_HIGHSCORE_CREDENTIAL", "user:SECRET-1"},
        {"VELMORA_GAMEJOLT_GAME_ID", "1"},            {"VELMORA_GAMEJOLT_PRIVATE_KEY", "SECRET-2"},
        {"VELMORA_GAMEJOLT_USERNAME", "player"},      {"VELMORA_GAMEJOLT_TOKEN", "SECRET-3"},
        {"VELMORA_TROPHY_BRONZE", "1"},               {"VELMORA_TROPHY_SILVER", "2"},
        {"VELMORA_TROPHY_GOLD", "3"},                 {"VELMORA_TROPHY_PLATINUM", "4"},
        {"VELMORA_AD_UNIT_ID", "ad"},
    };
    // Erases from a copy, so complete stays whole for the other cases.
    const auto without = [&](std::vector<std::string> names) {
        Environment environment = complete;
        for (const auto& name : names)
            environment.erase(name);
        return environment;
    };
    // Each group gives at most one warning. For the highscore group it names the first gap, so
    // with nothing set it mentions the host and not the credential as well. The Game Jolt warning
    // lists its missing settings together, with the private key before the token whatever order
    // they were erased in.
    const Case cases[] = {
        {"everything set", complete, {}},
        {"nothing set",
         {},
         {"highscore upload disabled: no host set", "Game Jolt trophies disabled", "trophies cannot unlock",
          "ads disabled"}},
        {"host without credential", without({"VELMORA_HIGHSCORE_CREDENTIAL"}),
         {"highscore upload disabled: no credential set"}},
        {"credential without host", without({"VELMORA_HIGHSCORE_HOST"}), {"highscore upload disabled: no host set"}},
        {"Game Jolt token and key missing", without({"VELMORA_GAMEJOLT_TOKEN", "VELMORA_GAMEJOLT_PRIVATE_KEY"}),
         {"not set: gamejolt.private_key, gamejolt.token"}},
        {"one trophy missing", without({"VELMORA_TROPHY_GOLD"}), {"no id set: trophies.gold"}},
        {"no ad unit", without({"VELMORA_AD_UNIT_ID"}), {"ads disabled: no ad unit id set"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Environment environment = c.environment;
        environment["HOME"] = "/nonexistent-home-for-test";
        const DeploymentSettings settings = LoadDeploymentSettings(nullptr, Lookup(environment));
        // Starts after the load, so only what WarnAboutMissingSettings logs is counted.
        const test::LogCapture capture;
        WarnAboutMissingSettings(settings);
        const auto entries = capture.Entries();

        // Stops the test on a different count, because the loop below uses the index of an
        // expected warning for the entries too.
        ASSERT_EQ(entries.size(), c.warnings.size()) << capture.All();
        for (std::size_t i = 0; i < c.warnings.size(); ++i)
        {
            EXPECT_EQ(entries[i].first, log::Severity::Warning);
            EXPECT_NE(entries[i].second.find(c.warnings[i]), std::string::npos) << capture.All();
        }
        EXPECT_EQ(capture.All().find("SECRET"), std::string::npos) << capture.All();
    }
}

} // namespace
} // namespace velmora
