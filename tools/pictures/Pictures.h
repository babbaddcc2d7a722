#pragma once

// The user interface's generated pictures: buttons, cards, the gauge, lines, dots, the joker card, the
// joker menu's building icons and the window's icon. Everything is drawn by code, so the files can be
// made again and compared. (The tutorial's frames are filmed from the game by tools/tutorial-capture.)

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::pictures
{

// Writes every picture under assetRoot (Pictures/<name>.png) and returns their resource paths (without
// ".png"), in the order written.
std::vector<std::string> GenerateAll(const std::filesystem::path& assetRoot);

} // namespace velmora::pictures
