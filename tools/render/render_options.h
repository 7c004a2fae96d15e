// Command line of halvaren-render.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvaren::tool {

enum ExitCode { ExitOk = 0, ExitCannotRead = 1, ExitUsage = 2, ExitUnsupported = 3, ExitCannotWrite = 4, ExitDevice = 5 };

struct RenderOptions {
    std::string input;
    std::string output;     // WAV file; default: the input's name with ".wav"
    std::string registers;  // register dump, empty = none
    std::optional<long> frames;
    long seek = 0;
    int volume = 40;  // 0..64
    int chips = 1;    // 1 or 2
    bool info = false;
    bool help = false;
    bool quiet = false;
    bool answerYes = false;
    bool play = false;  // through the sound device instead of into files  // the question whether a PT 3.6 module holds Turbo Sound data
};

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error);

std::string DefaultOutputName(const std::string& input);

extern const char* const UsageText;

}  // namespace halvaren::tool
