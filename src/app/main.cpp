#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "app/ScriptRunner.h"
#include "platform/log/Log.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    CLI::App cli{"Velmora, a city-merge puzzle"};
    velmora::AppOptions options;
    bool headless = false;
    double seconds = -1.0;
    std::string assetDir = options.assetDir.string();
    std::string dataDir;
    std::string configFile;
    uint64_t seed = 0;
    cli.add_flag("--headless", headless, "run without a window");
    cli.add_option("--seconds", seconds, "stop after this many seconds of game time");
    cli.add_flag("--trace", options.trace, "print each named event raised and each mode change");
    cli.add_option("--seed", seed, "seed of the random generator, for repeatable runs");
    cli.add_option("--data-dir", dataDir, "folder of the settings store");
    cli.add_option("--assets", assetDir, "folder of the scene data");
    cli.add_option("--config", configFile, "deployment settings (TOML)");
    cli.add_option("--frame-time", options.frameTime, "seconds of game time per headless frame")
        ->check(CLI::Range(0.001f, 1.0f));
    std::string scriptFile;
    auto* scriptOption = cli.add_option("--script", scriptFile,
                                        "run the commands of FILE (\"-\": standard input, line by line), headless")
                            ->type_name("FILE");
    int autoplayGames = 0;
    auto* autoplayOption =
        cli.add_option("--autoplay", autoplayGames,
                       "let the bot play N whole games, headless, printing one JSON line per game; with --seed S "
                       "game i (from 0) reseeds the generator with S + i as it starts")
            ->check(CLI::PositiveNumber)
            ->type_name("N");
    scriptOption->excludes(autoplayOption);
    cli.get_option("--seconds")->excludes(scriptOption)->excludes(autoplayOption);
    CLI11_PARSE(cli, argc, argv);

    options.assetDir = assetDir;
    options.dataDir = dataDir;
    options.configFile = configFile;
    options.sound = !headless && !*scriptOption && !*autoplayOption;
    if (cli.count("--seed"))
        options.seed = seed;
    // The games' seeds must be known to be reported, so the bot picks one when none is given.
    if (*autoplayOption && !options.seed)
        options.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());

    try
    {
        // A script that cannot be read fails before the game starts.
        std::ifstream script;
        if (*scriptOption && scriptFile != "-")
        {
            script.open(scriptFile);
            if (!script)
                throw std::runtime_error("cannot read the script " + scriptFile);
        }
        velmora::Application application(options);
        if (!headless && !*scriptOption && !*autoplayOption)
            velmora::log::Info("no window backend in this build: running headless");
        if (*scriptOption)
        {
            velmora::GameDriver driver(application.GetEngine(), application.GetBackend());
            velmora::ScriptRunner runner(driver, std::cout);
            if (scriptFile == "-")
                runner.RunInteractive(std::cin);
            else
                runner.RunScript(script);
        }
        else if (*autoplayOption)
        {
            velmora::GameDriver driver(application.GetEngine(), application.GetBackend());
            velmora::Autoplay bot(driver);
            for (int game = 0; game < autoplayGames; ++game)
            {
                const velmora::AutoplayResult result = bot.PlayGame(*options.seed + static_cast<uint64_t>(game));
                std::cout << velmora::Autoplay::Format(result) << std::endl;
            }
        }
        else if (seconds >= 0.0)
        {
            application.RunFor(seconds);
        }
        else
        {
            for (;;)
                application.RunFor(3600.0);
        }
    }
    catch (const std::exception& failure)
    {
        velmora::log::Error(failure.what());
        return 1;
    }
    return 0;
}
