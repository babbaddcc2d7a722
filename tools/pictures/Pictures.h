#pragma once

// The user interface's generated pictures: buttons, cards, the gauge, lines, dots, the joker card, the
// joker menu's building icons, and the tutorial's frame animations. Everything is drawn by code, so
// the files can be made again and compared.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::pictures
{

// One tutorial page's animation: its folder number and its number of frames.
struct TutorialAnimation
{
    int page = 0;
    int length = 0;
};

// The animations the tutorial's template plays; the template's animators name the same pages and lengths.
const std::vector<TutorialAnimation>& TutorialAnimations();

// Writes every picture under assetRoot (Pictures/<name>.png and Tutorial/Page_<n>/frame <i>.png) and
// returns their resource paths (without ".png"), in the order written.
std::vector<std::string> GenerateAll(const std::filesystem::path& assetRoot);

} // namespace velmora::pictures
