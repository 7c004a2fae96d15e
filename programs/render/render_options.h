// Command line of halvaren-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output_format.h"

namespace halvaren::tool {

struct RenderOptions {
    std::vector<std::string> Inputs;
    std::string Output;     // -o: the one output file, "-" = standard output; empty = beside the input
    std::string OutputDir;  // -O: outputs go into this folder under the inputs' names
    std::string Registers;  // register dump, empty = none (one chip-music input only)
    std::string Album;      // the album tag; empty = none
    std::optional<OutputFormat> Format;  // --format or --raw; nullopt = by the output's extension, else WAV
    std::optional<long> Frames;         // chip music: stop after this many frames
    std::optional<double> Seconds;      // either kind: stop after this many seconds
    std::optional<double> Seek;         // either kind: start at this second
    std::optional<long> SeekFrame;      // chip music: start at this frame (1 = the first)
    std::optional<long> SeekOrder;      // tracker songs: start at this order
    int Volume = 40;  // 0..64, chip music
    int MasterVolume = 100;  // percent, the player's volume slider (not with --exact)
    bool MasterVolumeGiven = false;
    bool Exact = false;  // the engine's and libopenmpt's own samples, untagged, without the player's sound path
    bool Stems = false;  // one output per voice, every other voice muted
    int Chips = 1;    // 1 or 2
    int Jobs = 0;     // files rendered at once; 0 = the number of cores
    bool Info = false;
    bool Help = false;
    bool Version = false;
    bool Quiet = false;
    bool AnswerYes = false;  // the question whether a PT 3.6 module holds Turbo Sound data
    bool Play = false;       // through the sound device instead of into files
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
