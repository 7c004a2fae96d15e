/*
 * Turns the command line into a RenderOptions, or into nullopt and one error text.
 * ParseRenderOptions works in two stages: its loop splits each argument into option and value and
 * checks numbers, times and formats one by one, then the checks after the loop refuse options that
 * do not fit together, which needs the whole line because options come in any order. The small
 * parsers above it write their result only on success. OutputFormatOf and DefaultOutputName settle
 * the format and the default name of a single output.
 */
#include "render_options.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "sound_sink.h"

namespace halvaren::tool {

// The ranges and defaults named here are kept elsewhere and have to be changed together: the
// ranges stand in the number() calls of ParseRenderOptions, the defaults (volume 40, master volume
// 100) in RenderOptions. --player-sound is accepted by the parser but not listed.
const char* const UsageText =
    "Usage: halvaren-render [options] FILE...\n"
    "Renders songs to WAV, FLAC, Ogg Vorbis, Opus or MP3 files, each once from start to end, as the\n"
    "player sounds: chip music (PT3, PT2, STP) and tracker modules (IT and the other formats libopenmpt\n"
    "reads). Times are seconds: 90.5 or 1:30.\n"
    "\n"
    "  -o, --output OUT       write here (one FILE only); '-' writes to standard output; the\n"
    "                         extension chooses the format: .wav .flac .ogg .opus .mp3 .raw\n"
    "                         (default: FILE with the extension of the format, .wav)\n"
    "  -O, --output-dir DIR   write every output into DIR; inputs that would write one name keep\n"
    "                         their own extension in it (song.pt3.wav, song.it.wav)\n"
    "  -f, --format F         wav, flac, ogg (Vorbis), opus, mp3 or raw (bare 16-bit PCM)\n"
    "  -j, --jobs N           render N files at once (default: the number of cores)\n"
    "      --raw              the same as --format raw\n"
    "      --seconds T        stop after T seconds\n"
    "      --seek T           start at second T\n"
    "      --seek-frame N     chip music: start at frame N (48.828 frames a second, 1 = the first)\n"
    "      --seek-order N     tracker modules: start at order N (0 = the first)\n"
    "      --frames N         chip music: stop after N frames\n"
    "      --stems            one file per voice (song.A.wav ... for chip music, song.01.wav ...\n"
    "                         for tracker channels), each with every other voice muted\n"
    "      --registers OUT    chip music: write registers, one line of 14 hex bytes per frame\n"
    "      --volume V         chip music: volume 0..64 (default 40)\n"
    "      --master-volume P  the player's volume slider, 0..100 (default 100)\n"
    "      --exact            the engine's exact samples, untagged: without the player's high-pass,\n"
    "                         fades and master volume (chip music then sits above zero)\n"
    "      --album TEXT       the album tag (title, artist and encoder come from the song)\n"
    "      --chips N          1, or 2 to play a Turbo Sound file's second module on chip 2\n"
    "      --answer-yes       import a PT 3.6 file that may hold Turbo Sound data as two modules\n"
    "      --info             print what the files hold and exit\n"
    "      --play             play the songs through the sound device, one after another, as the\n"
    "                         player sounds (Ctrl+C stops); on a terminal Space pauses, Left and\n"
    "                         Right seek 5 s, N plays the next file, Q quits\n"
    "      --quiet            no progress, no warnings (errors still show)\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Files are recognised by their content where the format allows (PT3, IT), else by the extension.\n"
    "Outputs are written under a temporary name and renamed into place when complete.\n"
    "\n"
    "Exit codes (with several files, the highest met): 0 success, 1 a file cannot be read,\n"
    "2 usage error, 3 unsupported format, 4 an output cannot be written, 5 the sound device failed,\n"
    "129 hung up (SIGHUP), 130 interrupted (SIGINT, Ctrl+C), 143 terminated (SIGTERM).\n";

// The literals are joined by the compiler, so HALVAREN_VERSION has to be defined as a quoted
// string.
const char* const VersionText = "halvaren-render " HALVAREN_VERSION "\n";

namespace {

// strtol stops at the first character it cannot use, so *end tells whether the whole text was a
// number: "12x" stops at the x and is refused. errno is cleared first because strtol sets it on
// overflow but leaves an old value standing on success.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseDecimal(const std::string& text, double max, double& out) {
    // strtod would itself skip leading blanks and accept a sign, so both are refused up front,
    // "-0" included.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Written as !(v >= 0) so that "nan", which strtod reads, fails too; "inf" fails against max.
    if (errno != 0 || *end != '\0' || !(v >= 0) || v > max) return false;
    out = v;
    return true;
}

// A whole number of 0 or more, digits only.
bool ParseCount(const std::string& text, double& out) {
    // Nine digits at most, so the largest value is 999999999 and stol cannot overflow even a
    // 32-bit long.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    out = double(std::stol(text));
    return true;
}

}  // namespace

bool ParseTime(const std::string& text, double& seconds) {
    // Seconds alone, or minutes:seconds, or hours:minutes:seconds; only the last part has a fraction,
    // and a part after a colon stays below 60.
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const auto colon = text.find(':', from);
        // Without a further colon the count npos - from reaches past the end, and substr cuts it
        // to the rest of the text. Empty parts, as in "1:" or ":30", are kept here and refused by
        // the parsers below.
        parts.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (parts.size() > 3) return false;
    double total = 0, last = 0;
    if (!ParseDecimal(parts.back(), 1e9, last)) return false;
    // After a colon only digits and a dot are allowed, which refuses "1:1e1" although strtod would
    // read it. A time without colons may have an exponent: "1e3" is 1000 seconds.
    if (parts.size() > 1 && (last >= 60 || parts.back().find_first_not_of("0123456789.") != std::string::npos))
        return false;
    // For "1:02:03" total goes 1, then 1 * 60 + 2 = 62, and the last part makes it 62 * 60 + 3 =
    // 3723. The first part may pass 60: "90:00" is 5400 seconds.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        double whole = 0;
        if (!ParseCount(parts[i], whole) || (i > 0 && whole >= 60)) return false;
        total = total * 60 + whole;
    }
    seconds = parts.size() > 1 ? total * 60 + last : last;
    return true;
}

OutputFormat OutputFormatOf(const RenderOptions& o, const std::string& output) {
    if (o.Format) return *o.Format;
    // value_or stands in only for a missing extension, as with "-"; an unrecognised one comes back
    // as Unknown, so callers have to reckon with it.
    return FormatOfName(output).value_or(OutputFormat::Wav);
}

std::string DefaultOutputName(const std::string& input, const std::string& extension) {
    const auto slash = input.rfind('/');
    const auto dot = input.rfind('.');
    // Without a slash, slash + 1 wraps from npos to 0, so the last test also catches a leading
    // dot: ".hidden" becomes ".hidden.wav". A dot in a folder's name does not count: "a.b/song"
    // becomes "a.b/song.wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return input + extension;
    return input.substr(0, dot) + extension;
}

// When an option with a value is repeated, the last value wins, except for the format, where two
// different ones are an error. File names add up in the order given. Parsing stops at the first
// error, so `error` holds a single message.
std::optional<RenderOptions> ParseRenderOptions(const std::vector<std::string>& args, std::string& error) {
    RenderOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                // Only the first '=' splits, so "--album=A=B" gives "A=B". hasValue records that a
                // value was given even when it is empty: "--album=" sets an empty album and does
                // not swallow the next argument.
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        } else if (arg.size() > 2 && arg[0] == '-' && std::string_view("oOfj").find(arg[1]) != std::string_view::npos) {
            // A short option's value may follow it at once: -j2, -fflac, -oout.wav.
            value = arg.substr(2);
            arg = arg.substr(0, 2);
            hasValue = true;
        }
        // Moves i past a separate value so that the loop does not read it again as an option or a
        // file; for that reason it may run only once per argument. The next argument is taken
        // whatever it looks like, which lets "-o -" name standard output.
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // The range is checked while the value is still a long, so the casts to int further down
        // lose nothing.
        auto number = [&](long min, long max, long& out) -> bool {
            if (!takeValue()) return false;
            if (!ParseNumber(value, min, max, out)) {
                error = "option " + arg + " takes a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not '" + value + "'";
                return false;
            }
            return true;
        };
        auto time = [&](double& out) -> bool {
            if (!takeValue()) return false;
            if (!ParseTime(value, out)) {
                error = "option " + arg + " takes a time in seconds (90.5) or minutes and seconds (1:30.5), not '" +
                        value + "'";
                return false;
            }
            return true;
        };
        auto format = [&](OutputFormat f) -> bool {
            // Naming one format twice is fine ("--raw -f raw"); "--raw -f wav" stops with "two
            // formats given: raw and wav".
            if (o.Format && *o.Format != f) {
                error = std::string("two formats given: ") + FormatName(*o.Format) + " and " + FormatName(f);
                return false;
            }
            o.Format = f;
            return true;
        };
        long n = 0;
        double d = 0;
        if (arg == "-h" || arg == "--help") o.Help = true;
        else if (arg == "-V" || arg == "--version") o.Version = true;
        else if (arg == "--info") o.Info = true;
        else if (arg == "--quiet") o.Quiet = true;
        else if (arg == "--raw") {
            if (!format(OutputFormat::Raw)) return std::nullopt;
        } else if (arg == "--answer-yes") o.AnswerYes = true;
        else if (arg == "--play") o.Play = true;
        else if (arg == "--player-sound") {
            // The default sound; kept so that older command lines still run.
        } else if (arg == "--exact") o.Exact = true;
        else if (arg == "--stems") o.Stems = true;
        else if (arg == "-f" || arg == "--format") {
            if (!takeValue()) return std::nullopt;
            const OutputFormat f = FormatByName(value);
            if (f == OutputFormat::Unknown) {
                error = "--format takes " + std::string(KnownFormats) + ", not '" + value + "'";
                return std::nullopt;
            }
            if (!format(f)) return std::nullopt;
        } else if (arg == "--album") {
            if (!takeValue()) return std::nullopt;
            o.Album = value;
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue()) return std::nullopt;
            o.Output = value;
        } else if (arg == "-O" || arg == "--output-dir") {
            if (!takeValue()) return std::nullopt;
            o.OutputDir = value;
        } else if (arg == "--registers") {
            if (!takeValue()) return std::nullopt;
            o.Registers = value;
        } else if (arg == "--frames") {
            if (!number(0, 0x7FFFFFFF, n)) return std::nullopt;
            o.Frames = n;
        } else if (arg == "--seconds") {
            if (!time(d)) return std::nullopt;
            o.Seconds = d;
        } else if (arg == "--seek") {
            if (!time(d)) return std::nullopt;
            o.Seek = d;
        } else if (arg == "--seek-frame") {
            if (!number(0, 0x7FFFFFFF, n)) return std::nullopt;
            o.SeekFrame = n;
        } else if (arg == "--seek-order") {
            if (!number(0, 0xFFFF, n)) return std::nullopt;
            o.SeekOrder = n;
        } else if (arg == "--volume") {
            if (!number(0, 64, n)) return std::nullopt;
            o.Volume = int(n);
        } else if (arg == "--master-volume") {
            if (!number(0, 100, n)) return std::nullopt;
            o.MasterVolume = int(n);
            o.MasterVolumeGiven = true;
        } else if (arg == "--chips") {
            if (!number(1, 2, n)) return std::nullopt;
            o.Chips = int(n);
        } else if (arg == "-j" || arg == "--jobs") {
            if (!number(1, 256, n)) return std::nullopt;
            o.Jobs = int(n);
        } else if (arg == "--") {
            // Everything after "--" is a file, so names beginning with '-' can be given there; the
            // checks below still run.
            o.Inputs.insert(o.Inputs.end(), args.begin() + long(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            o.Inputs.push_back(arg);
        }
    }
    // Returned ahead of the checks, so --help and --version work without a FILE. An error met in
    // the loop still comes first.
    if (o.Help || o.Version) return o;
    // Returns nullopt itself, so a check can set the error and leave the function in one
    // statement.
    auto refuse = [&](const std::string& text) {
        error = text;
        return std::nullopt;
    };
    if (o.Inputs.empty()) return refuse("no FILE given");
    if (o.Play && (o.Frames || !o.Registers.empty() || !o.Output.empty() || !o.OutputDir.empty() || o.Format ||
                   o.Stems || o.Exact))
        return refuse("--play writes no files: it plays the songs whole, as the player sounds");
    if (!o.Output.empty() && o.Inputs.size() > 1) return refuse("-o takes one FILE; write several into a folder with -O DIR");
    if (!o.Registers.empty() && o.Inputs.size() > 1)
        return refuse("--registers takes one FILE: write each song's registers in a run of its own");
    if (!o.Output.empty() && !o.OutputDir.empty()) return refuse("-o and -O exclude each other");
    // Each of the three sets the starting point, so one at most may be given. Counting has_value()
    // and not the numbers makes a given 0 count too.
    if (int(o.Seek.has_value()) + int(o.SeekFrame.has_value()) + int(o.SeekOrder.has_value()) > 1)
        return refuse("--seek, --seek-frame and --seek-order exclude each other");
    // The flag is needed because a given 100 cannot be told from the default 100.
    if (o.MasterVolumeGiven && o.Exact)
        return refuse("--master-volume is the player's sound; --exact writes the engine's own samples");
    if (o.Stems && !o.Registers.empty()) return refuse("--stems and --registers exclude each other");
    if (o.Stems && o.Output == "-") return refuse("--stems writes several files, not standard output");
    if (!o.Output.empty() && o.Output != "-") {
        const auto named = FormatOfName(o.Output);
        // A name without an extension gives nullopt, which is not equal to Unknown, so "-o out"
        // passes and becomes a WAV. "-o out.xyz" is refused, but passes when --format settles the
        // question.
        if (named == OutputFormat::Unknown && !o.Format)
            return refuse("cannot tell the format of " + o.Output + " by its extension: name it .wav, .flac, .ogg, "
                          ".opus, .mp3 or .raw, or give --format");
        // A known extension has to agree with the format given: "-o song.flac -f ogg" is refused
        // with "--format ogg, not a .flac as song.flac says".
        if (o.Format && named && *named != OutputFormat::Unknown && *named != *o.Format)
            return refuse(std::string("--") + (*o.Format == OutputFormat::Raw ? "raw writes bare PCM" : "format ") +
                          (*o.Format == OutputFormat::Raw ? "" : FormatName(*o.Format)) + ", not a ." +
                          FormatName(*named) + " as " + o.Output + " says");
    }
    // No sound at all: WAV, raw, Ogg and Opus files may be empty of sound, FLAC and MP3 ones may not
    // (libsndfile would leave them without a header).
    if ((o.Frames && *o.Frames == 0) || (o.Seconds && *o.Seconds == 0)) {
        std::optional<OutputFormat> format = o.Format;
        // With neither a format nor an extension to go by, format stays empty, matches neither
        // comparison below and passes, since the output will then be a WAV.
        if (!format && !o.Output.empty() && o.Output != "-") format = FormatOfName(o.Output);
        if (format == OutputFormat::Flac || format == OutputFormat::Mp3)
            return refuse(std::string(o.Frames ? "--frames 0" : "--seconds 0") + " writes no sound, which " +
                          (format == OutputFormat::Flac ? "a FLAC" : "an MP3") + " file cannot hold: write a WAV or raw file");
    }
    return o;
}

}  // namespace halvaren::tool
