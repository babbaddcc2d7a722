// velmora-pictures: draws the user interface's pictures into the assets.
#include "Pictures.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    CLI::App cli{"Draws the user interface's pictures"};
    // The folder set at build time is the default, which --assets replaces.
    std::string assets = VELMORA_ASSET_DIR;
    cli.add_option("--assets", assets, "folder of the scene data to write into");
    // On a bad option or --help this macro prints its message and returns from main, so nothing is
    // drawn.
    CLI11_PARSE(cli, argc, argv);
    try
    {
        const auto written = velmora::pictures::GenerateAll(assets);
        std::cout << written.size() << " pictures written under " << assets << "\n";
    }
    catch (const std::exception& failure)
    {
        std::cerr << "error: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
