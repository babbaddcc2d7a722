#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::test
{

// A fresh folder under the system's temporary directory, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // Writes the bytes to name inside the folder (creating subfolders) and returns the file's path.
    std::filesystem::path Write(const std::filesystem::path& name, std::string_view content) const;

private:
    std::filesystem::path path;
};

} // namespace velmora::test
