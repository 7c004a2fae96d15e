// Command line of halvaren-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output_format.h"

namespace halvaren::tool {

struct RenderOptions {
    std::vector<std::string> inputs;
    std::string output;     // -o: the one output file, "-" = standard output; empty = beside the input
    std::string outputDir;  // -O: outputs go into this folder under the inputs' names
    std::string registers;  // register dump, empty = none (one chip-music input only)
    std::string album;      // the album tag; empty = none
    std::optional<OutputFormat> format;  // --format or --raw; nullopt = by the output's extension, else WAV
    std::optional<long> frames;         // chip music: stop after this many frames
    std::optional<double> seconds;      // either kind: stop after this many seconds
    std::optional<double> seek;         // either kind: start at this second
    std::optional<long> seekFrame;      // chip music: start at this frame (1 = the first)
    std::optional<long> seekOrder;      // tracker songs: start at this order
    int volume = 40;  // 0..64, chip music
    int masterVolume = 100;  // percent, the player's volume slider (not with --exact)
    bool masterVolumeGiven = false;
    bool exact = false;  // the engine's and libopenmpt's own samples, untagged, without the player's sound path
    bool stems = false;  // one output per voice, every other voice muted
    int chips = 1;    // 1 or 2
    int jobs = 0;     // files rendered at once; 0 = the number of cores
    bool info = false;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool answerYes = false;  // the question whether a PT 3.6 module holds Turbo Sound data
    bool play = false;       // through the sound device instead of into files
};

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error);

// The input's name with the extension `extension` (".wav") in place of its own.
std::string DefaultOutputName(const std::string& input, const std::string& extension = ".wav");

// The format an output is written in: --format (or --raw), else the name's extension, else a WAV.
OutputFormat OutputFormatOf(const RenderOptions& o, const std::string& output);

// A time in seconds: "90.5", "1:30", "1:30.5" or "1:02:03"; false for anything else.
bool ParseTime(const std::string& text, double& seconds);

extern const char* const UsageText;
extern const char* const VersionText;

}  // namespace halvaren::tool
