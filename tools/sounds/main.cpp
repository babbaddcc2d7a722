// velmora-sounds: writes the game's synthesised sounds as WAV files. See README.md.
#include "Synthesizer.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    // One argument that starts with a dash is taken for an option, so "--help" prints the usage
    // instead of creating a folder of that name.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-'))
    {
        std::fprintf(stderr, "usage: velmora-sounds [FOLDER]   (default: %s)\n", VELMORA_SOUND_DIR);
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : VELMORA_SOUND_DIR;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    for (const std::string& name : velmora::sounds::SoundNames())
    {
        const velmora::sounds::SoundClip clip = velmora::sounds::Synthesize(name);
        std::string error;
        // The first failure ends the run with 1, and files already written stay. A wrong command
        // line returns 2.
        if (!velmora::sounds::WriteWave(clip, folder, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("%s.wav  %.3f s\n", name.c_str(),
                    static_cast<double>(clip.samples.size()) / velmora::sounds::SAMPLE_RATE);
    }
    return 0;
}
