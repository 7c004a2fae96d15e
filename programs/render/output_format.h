// What kind of file an output is: chosen by --format, else by the output's extension, else a WAV.
//
// Contract: FormatOfName tells the format a name asks for by its extension (any case): nullopt for a
// name without one, and an unknown format (Unknown) for an extension nothing here writes, which the
// command line refuses before anything is rendered.
#pragma once

#include <optional>
#include <string>

namespace halvaren::tool {

enum class OutputFormat { Wav, Flac, Vorbis, Opus, Mp3, Raw, Unknown };

// "wav", "flac", "ogg", "opus", "mp3", "raw": the --format names, and the extension each writes.
const char* FormatName(OutputFormat format);
// A --format value (also "vorbis", "oga", "pcm"); Unknown for anything else.
OutputFormat FormatByName(const std::string& name);
// The format a file name's extension asks for; nullopt without an extension ("-", "/dev/null", "out").
std::optional<OutputFormat> FormatOfName(const std::string& path);
// Lossy formats decode close to the samples, not to them.
bool IsLossy(OutputFormat format);
// Formats whose files carry title, artist, album and encoder (not bare PCM).
bool CarriesTags(OutputFormat format);

// The names --format and the extensions accept, for messages.
extern const char* const KnownFormats;

}  // namespace halvaren::tool
