/*
 * Fills a DeploymentSettings from a TOML file and then from environment variables, and warns about
 * features left without their values. Two tables, one for texts and one for integer ids, tie
 * section, key, variable and struct field together, and both readers loop over them. The file has
 * to come first, because a reader overwrites the fields it finds a value for and leaves the others
 * alone. Unknown names in the file are only logged, while a value of the wrong form throws
 * ConfigError and no settings are returned.
 */
#include "app/Config.h"

#include "platform/log/Log.h"
#include "platform/net/TextEncoding.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

namespace velmora
{

namespace
{
// Selects the check in Problem; in ReadFile it also decides whether a TOML integer is accepted and
// whether a relative path is resolved.
enum class Kind
{
    Text,
    GameId,     // text or a positive integer; Game Jolt shows ids as numbers
    Host,       // bare host name or address
    Credential, // user:password for HTTP Basic
    HttpsUrl,
    File, // relative paths in the file count from the file's folder
};

struct TextSetting
{
    const char* section;
    const char* key;
    const char* variable;
    std::optional<std::string> DeploymentSettings::*field;
    Kind kind;
};

struct IdSetting
{
    const char* section;
    const char* key;
    const char* variable;
    std::optional<int> DeploymentSettings::*field;
};

// A new text setting needs a field in DeploymentSettings and a row here; the readers and
// IsKnownKey then pick it up. Rows are read in order, so of several bad values the first row is
// reported.
const TextSetting TEXT_SETTINGS[] = {
    {"highscore", "host", "VELMORA_HIGHSCORE_HOST", &DeploymentSettings::highscoreHost, Kind::Host},
    {"highscore", "credential", "VELMORA_HIGHSCORE_CREDENTIAL", &DeploymentSettings::highscoreCredential,
     Kind::Credential},
    {"highscore", "ca_file", "VELMORA_HIGHSCORE_CA_FILE", &DeploymentSettings::highscoreCaFile, Kind::File},
    {"gamejolt", "game_id", "VELMORA_GAMEJOLT_GAME_ID", &DeploymentSettings::gamejoltGameId, Kind::GameId},
    {"gamejolt", "private_key", "VELMORA_GAMEJOLT_PRIVATE_KEY", &DeploymentSettings::gamejoltPrivateKey,
     Kind::Text},
    {"gamejolt", "username", "VELMORA_GAMEJOLT_USERNAME", &DeploymentSettings::gamejoltUsername, Kind::Text},
    {"gamejolt", "token", "VELMORA_GAMEJOLT_TOKEN", &DeploymentSettings::gamejoltToken, Kind::Text},
    {"gamejolt", "api_url", "VELMORA_GAMEJOLT_API_URL", &DeploymentSettings::gamejoltApiUrl, Kind::HttpsUrl},
    {"ads", "ad_unit_id", "VELMORA_AD_UNIT_ID", &DeploymentSettings::adUnitId, Kind::Text},
};

const IdSetting ID_SETTINGS[] = {
    {"trophies", "bronze", "VELMORA_TROPHY_BRONZE", &DeploymentSettings::trophyBronze},
    {"trophies", "silver", "VELMORA_TROPHY_SILVER", &DeploymentSettings::trophySilver},
    {"trophies", "gold", "VELMORA_TROPHY_GOLD", &DeploymentSettings::trophyGold},
    {"trophies", "platinum", "VELMORA_TROPHY_PLATINUM", &DeploymentSettings::trophyPlatinum},
};

// Must hold every section the two tables use. The loops that copy values do not consult it, so a
// section left out would be logged as ignored while its keys were still read.
const char* const SECTIONS[] = {"highscore", "gamejolt", "trophies", "ads"};

bool IsKnownKey(std::string_view section, std::string_view key)
{
    return std::any_of(std::begin(TEXT_SETTINGS), std::end(TEXT_SETTINGS),
                       [&](const TextSetting& s) { return s.section == section && s.key == key; }) ||
           std::any_of(std::begin(ID_SETTINGS), std::end(ID_SETTINGS),
                       [&](const IdSetting& s) { return s.section == section && s.key == key; });
}

bool IsBareHost(std::string_view host)
{
    // A bracketed IPv6 address is judged by its inside: [a:b] gives a:b, which holds only hex
    // digits and a colon. Empty brackets fall through and fail below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    // The set has no colon or slash, so scores:4433 is refused, as is an IPv6 address without
    // brackets. Empty text would pass, but callers skip it first.
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
           std::string::npos;
}

// Checks a text value; returns what is wrong with it, or empty. Never quotes the value: some are secrets.
std::string Problem(Kind kind, const std::string& value)
{
    switch (kind)
    {
    case Kind::Host:
        return IsBareHost(value) ? "" : "must be a bare host name or address, without scheme, port or path";
    case Kind::Credential:
    {
        bool latin1 = false;
        Utf8ToLatin1(value, &latin1);
        const bool controls = std::any_of(value.begin(), value.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        // A colon must be present but not first: user:a:b passes, :password does not. Looking at
        // front() relies on the callers having skipped empty values.
        if (value.find(':') == std::string::npos || value.front() == ':' || !latin1 || controls)
            return "must have the form user:password, in ISO-8859-1 characters";
        return "";
    }
    case Kind::HttpsUrl:
        // The prefix is 8 characters long, so the size test asks for at least one more. The match
        // is case-sensitive.
        return value.starts_with("https://") && value.size() > 8 ? "" : "must be an https:// URL";
    case Kind::GameId:
        return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })
                   ? ""
                   : "must be a positive integer";
    case Kind::Text:
    case Kind::File:
        return "";
    }
    return "";
}

std::optional<int> ParsePositiveInt(std::string_view text)
{
    int value = 0;
    // from_chars accepts no leading space or plus sign and reports overflow through error. For 12a
    // it stops at the a, so end is not the end of the text and the value is refused; -5 parses but
    // fails the sign test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// toml++ quotes what it saw next to a fault ("saw 'x'"); that may be a piece of a secret, so quotes go.
std::string WithoutQuotes(std::string_view description)
{
    std::string out;
    bool quoted = false;
    for (const char c : description)
    {
        // Each quote flips the state and only an opening one writes the placeholder: saw 'ab',
        // expected 'c' becomes saw '...', expected '...'. After a quote that never closes, the
        // rest is dropped.
        if (c == '\'')
        {
            if (!quoted)
                out += "'...'";
            quoted = !quoted;
        }
        else if (!quoted)
            out += c;
    }
    return out;
}

std::string Where(const std::filesystem::path& file, const toml::source_region& source)
{
    std::string where = file.string();
    if (source.begin.line > 0)
        where += ":" + std::to_string(source.begin.line);
    return where;
}

void ReadFile(const std::filesystem::path& file, DeploymentSettings& settings)
{
    toml::table document;
    try
    {
        document = toml::parse_file(file.string());
    }
    catch (const toml::parse_error& error)
    {
        std::string where = Where(file, error.source());
        if (error.source().begin.column > 0)
            where += ":" + std::to_string(error.source().begin.column);
        throw ConfigError(where + ": " + WithoutQuotes(error.description()));
    }

    for (const auto& [sectionKey, sectionNode] : document)
    {
        const std::string_view section = sectionKey.str();
        if (std::find(std::begin(SECTIONS), std::end(SECTIONS), section) == std::end(SECTIONS))
        {
            log::Warning(Where(file, sectionKey.source()) + ": unknown setting " + std::string(section) +
                         " ignored");
            continue;
        }
        // Without this check, highscore = 5 would give at_path nothing to find below it, and the
        // section would count as unset without a word.
        const toml::table* table = sectionNode.as_table();
        if (!table)
            throw ConfigError(Where(file, sectionNode.source()) + ": " + std::string(section) +
                              " must be a table ([" + std::string(section) + "])");
        for (const auto& [key, node] : *table)
            if (!IsKnownKey(section, key.str()))
                log::Warning(Where(file, key.source()) + ": unknown setting " + std::string(section) + "." +
                             std::string(key.str()) + " ignored");
    }

    for (const TextSetting& setting : TEXT_SETTINGS)
    {
        const toml::node* node = document.at_path(std::string(setting.section) + "." + setting.key).node();
        if (!node)
            continue;
        const std::string name = std::string(setting.section) + "." + setting.key;
        // An integer is taken only for a GameId and only above zero: game_id = 123456 becomes the
        // text 123456. Other types throw without showing the value.
        std::string value;
        if (const auto* text = node->as_string())
            value = text->get();
        else if (const auto* number = node->as_integer(); number && setting.kind == Kind::GameId && number->get() > 0)
            value = std::to_string(number->get());
        else
            throw ConfigError(Where(file, node->source()) + ": " + name +
                              (setting.kind == Kind::GameId ? " must be a positive integer or a text"
                                                            : " must be a text"));
        // Leaves the field as it was, so an empty api_url keeps the default address. Problem
        // relies on this test coming first.
        if (value.empty())
            continue;
        if (const std::string problem = Problem(setting.kind, value); !problem.empty())
            throw ConfigError(Where(file, node->source()) + ": " + name + " " + problem);
        // With the file at /etc/velmora/config.toml, private-ca.pem becomes
        // /etc/velmora/private-ca.pem. ReadEnvironment has no such step and keeps relative paths
        // as written.
        if (setting.kind == Kind::File && std::filesystem::path(value).is_relative())
            value = (file.parent_path() / value).string();
        // Member access binds tighter than .*, so this means settings.*(setting.field).
        settings.*setting.field = std::move(value);
    }

    for (const IdSetting& setting : ID_SETTINGS)
    {
        const toml::node* node = document.at_path(std::string(setting.section) + "." + setting.key).node();
        if (!node)
            continue;
        const auto* number = node->as_integer();
        // TOML integers have 64 bits, so the upper bound must be tested before the cast;
        // 4294967297 would otherwise typically narrow to 1, a different id.
        if (!number || number->get() <= 0 || number->get() > INT_MAX)
            throw ConfigError(Where(file, node->source()) + ": " + setting.section + "." + setting.key +
                              " must be a positive integer");
        settings.*setting.field = static_cast<int>(number->get());
    }
}

void ReadEnvironment(const EnvironmentLookup& environment, DeploymentSettings& settings)
{
    for (const TextSetting& setting : TEXT_SETTINGS)
    {
        std::optional<std::string> value = environment(setting.variable);
        // An empty variable is passed over like an unset one, so it cannot clear a value that came
        // from the file.
        if (!value || value->empty())
            continue;
        if (const std::string problem = Problem(setting.kind, *value); !problem.empty())
            throw ConfigError(std::string(setting.variable) + " " + problem);
        settings.*setting.field = std::move(value);
    }
    for (const IdSetting& setting : ID_SETTINGS)
    {
        const std::optional<std::string> value = environment(setting.variable);
        if (!value || value->empty())
            continue;
        const std::optional<int> id = ParsePositiveInt(*value);
        // A nullopt must not reach the assignment below, where it would erase an id read from the
        // file.
        if (!id)
            throw ConfigError(std::string(setting.variable) + " must be a positive integer");
        settings.*setting.field = id;
    }
}

std::string Missing(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}
} // namespace

EnvironmentLookup ProcessEnvironment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise. The result is
        // copied at once, as later environment changes may invalidate the pointer.
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::filesystem::path DefaultConfigPath(const EnvironmentLookup& environment)
{
    // XDG base directories must be absolute; a relative XDG_CONFIG_HOME is ignored.
    if (const auto xdg = environment("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "velmora" / "config.toml";
    // An empty HOME would give a relative path, and the file found would then depend on the
    // working directory.
    if (const auto home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / "velmora" / "config.toml";
    return {};
}

DeploymentSettings LoadDeploymentSettings(const std::filesystem::path* configFile,
                                          const EnvironmentLookup& environment)
{
    DeploymentSettings settings;
    const std::filesystem::path file = configFile ? *configFile : DefaultConfigPath(environment);
    std::error_code error;
    // This overload returns false instead of throwing when the path cannot be examined. A default
    // file that is not there leads straight on to the environment; only an explicit one ends in
    // the throw.
    if (!file.empty() && std::filesystem::exists(file, error))
        ReadFile(file, settings);
    else if (configFile)
        throw ConfigError(file.string() + ": no such configuration file");
    ReadEnvironment(environment, settings);
    return settings;
}

void WarnAboutMissingSettings(const DeploymentSettings& settings)
{
    // Reported one at a time: with both unset, only the host is named. The CA file is optional and
    // not mentioned.
    if (!settings.highscoreHost)
        log::Warning("highscore upload disabled: no host set (highscore.host or VELMORA_HIGHSCORE_HOST)");
    else if (!settings.highscoreCredential)
        log::Warning("highscore upload disabled: no credential set (highscore.credential or "
                     "VELMORA_HIGHSCORE_CREDENTIAL)");

    std::vector<std::string> gamejolt;
    // After loading, api_url does not show up here, since its field starts with a default and
    // neither reader clears it.
    for (const TextSetting& setting : TEXT_SETTINGS)
        if (std::string_view(setting.section) == "gamejolt" && !(settings.*setting.field))
            gamejolt.push_back(std::string("gamejolt.") + setting.key);
    if (!gamejolt.empty())
        log::Warning("Game Jolt trophies disabled: not set: " + Missing(gamejolt));

    std::vector<std::string> trophies;
    for (const IdSetting& setting : ID_SETTINGS)
        if (!(settings.*setting.field))
            trophies.push_back(std::string("trophies.") + setting.key);
    if (!trophies.empty())
        log::Warning("these trophies cannot unlock: no id set: " + Missing(trophies));

    if (!settings.adUnitId)
        log::Warning("ads disabled: no ad unit id set (ads.ad_unit_id or VELMORA_AD_UNIT_ID)");
}

} // namespace velmora
