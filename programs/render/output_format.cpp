/*
 * Turns format names and file extensions into OutputFormat values and back, and sorts the formats
 * by what they can do. FormatOfName only cuts the extension off a path and leaves the lookup to
 * FormatByName, so --format values and extensions share one set of spellings. Nothing here keeps
 * state, and a spelling without a format comes back as Unknown.
 */
#include "output_format.h"

#include <algorithm>
#include <cctype>

namespace halvaren::tool {

const char* const KnownFormats = "wav, flac, ogg, opus, mp3 or raw";

const char* FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::Wav: return "wav";
        case OutputFormat::Flac: return "flac";
        case OutputFormat::Vorbis: return "ogg";
        case OutputFormat::Opus: return "opus";
        case OutputFormat::Mp3: return "mp3";
        case OutputFormat::Raw: return "raw";
        case OutputFormat::Unknown: break;
    }
    return "?";
}

OutputFormat FormatByName(const std::string& name) {
    std::string n = name;
    // tolower gets the byte as an unsigned char, since a negative char is undefined behaviour
    // there.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (n == "wav" || n == "wave") return OutputFormat::Wav;
    if (n == "flac") return OutputFormat::Flac;
    if (n == "ogg" || n == "oga" || n == "vorbis") return OutputFormat::Vorbis;
    if (n == "opus") return OutputFormat::Opus;
    if (n == "mp3") return OutputFormat::Mp3;
    if (n == "raw" || n == "pcm") return OutputFormat::Raw;
    return OutputFormat::Unknown;
}

std::optional<OutputFormat> FormatOfName(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // No dot in the last part, or only a leading one (".hidden"): no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || dot == 0) return std::nullopt;
    // A name ending in a dot ("song.") looks up an empty extension and gives Unknown, not nullopt.
    return FormatByName(path.substr(dot + 1));
}

bool IsLossy(OutputFormat format) {
    return format == OutputFormat::Vorbis || format == OutputFormat::Opus || format == OutputFormat::Mp3;
}

bool CarriesTags(OutputFormat format) { return format != OutputFormat::Raw && format != OutputFormat::Unknown; }

}  // namespace halvaren::tool
