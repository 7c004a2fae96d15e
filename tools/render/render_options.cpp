#include "render_options.h"

#include <cerrno>
#include <cstdlib>

namespace halvaren::tool {

const char* const UsageText =
    "Usage: halvaren-render [options] FILE\n"
    "Renders a chip-music module (PT3, PT2, STP) to a WAV file, once from start to end.\n"
    "\n"
    "  -o, --output OUT.wav   write the WAV here (default: FILE with the extension .wav)\n"
    "      --registers OUT    write chip registers, one line of 14 hex bytes per frame\n"
    "      --frames N         stop after N frames\n"
    "      --seek F           start at frame F\n"
    "      --volume V         volume 0..64 (default 40)\n"
    "      --chips N          1, or 2 to play a Turbo Sound file's second module on chip 2\n"
    "      --answer-yes       import a PT 3.6 file that may hold Turbo Sound data as two modules\n"
    "      --info             print what the file holds and exit\n"
    "      --play             play the song through the sound device (Ctrl+C stops)\n"
    "      --quiet            no progress bar\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit codes: 0 success, 1 the file cannot be read, 2 usage error, 3 unsupported format,\n"
    "4 the output cannot be written, 5 the sound device failed.\n";

namespace {

bool ParseNumber(const std::string& text, long min, long max, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

std::string DefaultOutputName(const std::string& input) {
    const auto slash = input.rfind('/');
    const auto dot = input.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return input + ".wav";
    return input.substr(0, dot) + ".wav";
}

std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto number = [&](long min, long max, long& out) -> bool {
            if (!takeValue()) return false;
            if (!ParseNumber(value, min, max, out)) {
                error = "option " + arg + " takes a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not '" + value + "'";
                return false;
            }
            return true;
        };
        long n = 0;
        if (arg == "-h" || arg == "--help") o.help = true;
        else if (arg == "--info") o.info = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--answer-yes") o.answerYes = true;
        else if (arg == "--play") o.play = true;
        else if (arg == "-o" || arg == "--output") {
            if (!takeValue()) return std::nullopt;
            o.output = value;
        } else if (arg == "--registers") {
            if (!takeValue()) return std::nullopt;
            o.registers = value;
        } else if (arg == "--frames") {
            if (!number(0, 0x7FFFFFFF, n)) return std::nullopt;
            o.frames = n;
        } else if (arg == "--seek") {
            if (!number(0, 0x7FFFFFFF, n)) return std::nullopt;
            o.seek = n;
        } else if (arg == "--volume") {
            if (!number(0, 64, n)) return std::nullopt;
            o.volume = int(n);
        } else if (arg == "--chips") {
            if (!number(1, 2, n)) return std::nullopt;
            o.chips = int(n);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            error = "only one FILE may be given";
            return std::nullopt;
        }
    }
    if (o.help) return o;
    if (o.play && (o.frames || !o.registers.empty() || !o.output.empty())) {
        error = "--play writes no files and plays the whole song";
        return std::nullopt;
    }
    if (o.input.empty()) {
        error = "no FILE given";
        return std::nullopt;
    }
    if (o.output.empty()) o.output = DefaultOutputName(o.input);
    return o;
}

}  // namespace halvaren::tool
