// Command line of halvaren-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvaren::tool {

// With several files, the highest code met is the program's.
enum ExitCode {
    ExitOk = 0,
    ExitCannotRead = 1,
    ExitUsage = 2,
    ExitUnsupported = 3,
    ExitCannotWrite = 4,
    ExitDevice = 5,
    ExitInterrupted = 130,
};

struct RenderOptions {
    std::vector<std::string> inputs;
    std::string output;     // -o: the one output file, "-" = standard output; empty = beside the input
    std::string outputDir;  // -O: outputs go into this folder under the inputs' names
    std::string registers;  // register dump, empty = none (one chip-music input only)
    std::optional<long> frames;         // chip music: stop after this many frames
    std::optional<double> seconds;      // either kind: stop after this many seconds
    std::optional<double> seek;         // chip music: a frame (whole number); tracker songs: seconds
    std::optional<long> seekOrder;      // tracker songs: start at this order
    int volume = 40;  // 0..64, chip music
    int masterVolume = 100;  // percent, the player's volume slider (--player-sound, --play)
    bool masterVolumeGiven = false;
    bool playerSound = false;  // through the player's sound path (high-pass, fade-in, master volume)
    int chips = 1;    // 1 or 2
    int jobs = 0;     // files rendered at once; 0 = the number of cores
    bool info = false;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool raw = false;        // bare 16-bit stereo PCM instead of a WAV
    bool answerYes = false;  // the question whether a PT 3.6 module holds Turbo Sound data
    bool play = false;       // through the sound device instead of into files
};

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error);

// The input's name with the extension `extension` (".wav") in place of its own.
std::string DefaultOutputName(const std::string& input, const std::string& extension = ".wav");

extern const char* const UsageText;
extern const char* const VersionText;

}  // namespace halvaren::tool
