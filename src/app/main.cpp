#include "app/Application.h"
#include "platform/log/Log.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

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
    CLI11_PARSE(cli, argc, argv);

    options.assetDir = assetDir;
    options.dataDir = dataDir;
    options.configFile = configFile;
    if (cli.count("--seed"))
        options.seed = seed;

    try
    {
        velmora::Application application(options);
        if (!headless)
            velmora::log::Info("no window backend in this build: running headless");
        if (seconds >= 0.0)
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
