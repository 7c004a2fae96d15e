/*
 * Turns the command line into a RenderOptions, or into nullopt with an error text for the caller
 * to show. ParseRenderOptions walks the arguments once and takes option values through small
 * lambdas, which leave syntax and range checks to ParseNumber and ParseDecimal. Rules about
 * combinations run only after the walk, so options may come in any order. DefaultOutputName works
 * on the string alone and never looks at the disk.
 */
#include "render_options.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>

#include "sound_sink.h"

namespace halvaren::tool {

// The ranges and defaults quoted here are typed by hand: the limits live in ParseRenderOptions and
// the defaults in RenderOptions, so a change there needs one here too.
const char* const UsageText =
    "Usage: halvaren-render [options] FILE...\n"
    "Renders songs to WAV (or FLAC) files, each once from start to end: chip music (PT3, PT2, STP)\n"
    "and tracker modules (IT and the other formats libopenmpt reads), with the player's settings.\n"
    "\n"
    "  -o, --output OUT       write here (one FILE only); '-' writes to standard output\n"
    "                         (default: FILE with the extension .wav, or .raw with --raw);\n"
    "                         a name ending in .flac writes lossless FLAC\n"
    "  -O, --output-dir DIR   write every output into DIR\n"
    "  -j, --jobs N           render N files at once (default: the number of cores)\n"
    "      --raw              bare 16-bit stereo PCM at 44100 Hz instead of a WAV\n"
    "      --seconds S        stop after S seconds\n"
    "      --seek F           start at frame F (chip music) or at second F (tracker modules)\n"
    "      --seek-order N     tracker modules: start at order N\n"
    "      --frames N         chip music: stop after N frames\n"
    "      --registers OUT    chip music: write registers, one line of 14 hex bytes per frame\n"
    "      --volume V         chip music: volume 0..64 (default 40)\n"
    "      --player-sound     the sound as the player's outputs play it: the high-pass that centres\n"
    "                         the sound on zero, the fade-in at the start and the fade-out at the\n"
    "                         end, and the master volume (without it, the engine's exact output)\n"
    "      --master-volume P  with --player-sound or --play: the player's volume slider, 0..100\n"
    "                         (default 100)\n"
    "      --chips N          1, or 2 to play a Turbo Sound file's second module on chip 2\n"
    "      --answer-yes       import a PT 3.6 file that may hold Turbo Sound data as two modules\n"
    "      --info             print what the files hold and exit\n"
    "      --play             play one song through the sound device, as the player sounds\n"
    "                         (Ctrl+C stops)\n"
    "      --quiet            no progress and no warnings\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Files are recognised by their content where the format allows (PT3, IT), else by the extension.\n"
    "Outputs are written under a temporary name and renamed into place when complete.\n"
    "\n"
    "Exit codes (with several files, the highest met): 0 success, 1 a file cannot be read,\n"
    "2 usage error, 3 unsupported format, 4 an output cannot be written, 5 the sound device failed,\n"
    "130 interrupted (SIGINT, Ctrl+C), 143 terminated (SIGTERM).\n";

// Joined from adjacent literals, so HALVAREN_VERSION must be a quoted string or this does not
// compile.
const char* const VersionText = "halvaren-render " HALVAREN_VERSION "\n";

namespace {

// Accepts decimal text within min..max, both included, and leaves `out` untouched on failure.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow through errno and never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up: "12x" stops at 'x', and text without digits stops at its
    // first character.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseDecimal(const std::string& text, double max, double& out) {
    // strtod itself would skip leading spaces and take a sign, and "-0" would even pass the range
    // test below. The cast matters because isspace is undefined for negative char values.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Written as !(v >= 0) because strtod also reads "nan", for which every comparison is false; v
    // < 0 would let it through. "inf" falls to the upper limit.
    if (errno != 0 || *end != '\0' || !(v >= 0) || v > max) return false;
    out = v;
    return true;
}

}  // namespace

std::string DefaultOutputName(const std::string& input, const std::string& extension) {
    const auto slash = input.rfind('/');
    const auto dot = input.rfind('.');
    // A dot counts as an extension only inside the last path part and not at its start:
    // "dir.d/song" becomes "dir.d/song.wav" and "a/.pt3" becomes "a/.pt3.wav". Without a slash,
    // npos + 1 wraps to 0, so the last test also covers a plain ".pt3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return input + extension;
    return input.substr(0, dot) + extension;
}

std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool hasValue = false;
        // Only long options are split at '='; "-o=x" stays whole and ends as an unknown option.
        // The first '=' splits, so "--output=a=b.wav" gives the value "a=b.wav".
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        }
        // Uses the text after '=' if there was one, else consumes the next argument by advancing
        // the loop's own index. That argument is taken even if it begins with '-', which is how
        // "-o -" reaches standard output.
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
        auto decimal = [&](double& out) -> bool {
            if (!takeValue()) return false;
            if (!ParseDecimal(value, 1e9, out)) {
                error = "option " + arg + " takes a number of 0 or more, not '" + value + "'";
                return false;
            }
            return true;
        };
        long n = 0;
        double d = 0;
        if (arg == "-h" || arg == "--help") o.help = true;
        else if (arg == "-V" || arg == "--version") o.version = true;
        else if (arg == "--info") o.info = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--raw") o.raw = true;
        else if (arg == "--answer-yes") o.answerYes = true;
        else if (arg == "--play") o.play = true;
        else if (arg == "--player-sound") o.playerSound = true;
        else if (arg == "-o" || arg == "--output") {
            if (!takeValue()) return std::nullopt;
            o.output = value;
        } else if (arg == "-O" || arg == "--output-dir") {
            if (!takeValue()) return std::nullopt;
            o.outputDir = value;
        } else if (arg == "--registers") {
            if (!takeValue()) return std::nullopt;
            o.registers = value;
        } else if (arg == "--frames") {
            // The upper limit is the largest value a 32-bit long holds, so it fits on platforms of
            // either long size.
            if (!number(0, 0x7FFFFFFF, n)) return std::nullopt;
            o.frames = n;
        } else if (arg == "--seconds") {
            if (!decimal(d)) return std::nullopt;
            o.seconds = d;
        } else if (arg == "--seek") {
            if (!decimal(d)) return std::nullopt;
            o.seek = d;
        } else if (arg == "--seek-order") {
            if (!number(0, 0xFFFF, n)) return std::nullopt;
            o.seekOrder = n;
        } else if (arg == "--volume") {
            if (!number(0, 64, n)) return std::nullopt;
            o.volume = int(n);
        } else if (arg == "--master-volume") {
            if (!number(0, 100, n)) return std::nullopt;
            o.masterVolume = int(n);
            // Remembered separately because an explicit 100 looks the same as the default, and the
            // check after the loop must tell them apart.
            o.masterVolumeGiven = true;
        } else if (arg == "--chips") {
            if (!number(1, 2, n)) return std::nullopt;
            o.chips = int(n);
        } else if (arg == "-j" || arg == "--jobs") {
            if (!number(1, 256, n)) return std::nullopt;
            o.jobs = int(n);
        } else if (arg == "--") {
            // Everything after "--" is a file name, even with a leading '-'. If "--" comes last,
            // the range is empty and nothing is added.
            o.inputs.insert(o.inputs.end(), args.begin() + long(i) + 1, args.end());
            // A lone "-" fails the size test and is kept as an input name.
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            o.inputs.push_back(arg);
        }
    }
    // Help and version need no FILE, so they leave before the combination checks; a bad option
    // anywhere on the line has already failed by now.
    if (o.help || o.version) return o;
    auto refuse = [&](const std::string& text) {
        error = text;
        return std::nullopt;
    };
    if (o.inputs.empty()) return refuse("no FILE given");
    // `frames` is tested for presence, not value, so "--frames 0" is refused as well.
    if (o.play && (o.frames || !o.registers.empty() || !o.output.empty() || !o.outputDir.empty() || o.raw))
        return refuse("--play writes no files and plays the whole song");
    // One output name cannot serve several inputs. The message names the first option that
    // applies, in the order --play, -o, --registers.
    if ((o.play || !o.output.empty() || !o.registers.empty()) && o.inputs.size() > 1)
        return refuse(std::string(o.play ? "--play" : !o.output.empty() ? "-o" : "--registers") +
                      " takes one FILE; write several into a folder with -O DIR");
    if (!o.output.empty() && !o.outputDir.empty()) return refuse("-o and -O exclude each other");
    // Presence again decides: "--seek 0 --seek-order 0" is refused although both mean the start.
    if (o.seek && o.seekOrder) return refuse("--seek and --seek-order exclude each other");
    if (o.masterVolumeGiven && !o.playerSound && !o.play)
        return refuse("--master-volume is the player's: add --player-sound (or --play)");
    if (o.raw && IsFlacName(o.output))
        return refuse("--raw writes bare PCM, not a .flac");
    return o;
}

}  // namespace halvaren::tool
