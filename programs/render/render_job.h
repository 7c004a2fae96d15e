// One file's work: render it into its outputs, describe it, or play it. Each job owns its engine or
// its libopenmpt module, so jobs run on several threads at once and share only the Reporter.
//
// Contract: every function throws ToolError (with the exit code) and writes nothing that stays
// behind when it throws.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "input_file.h"
#include "module/module_file.h"  // PrintableText
#include "output_file.h"
#include "render_options.h"
#include "sound_sink.h"
#include "tool_error.h"

namespace halvaren::tool {

struct Job {
    std::string Input;
    std::string Output;     // empty for --info and --play; with --stems, the name the stems' names are made from
    std::string Registers;  // empty = none
    OutputFormat Format = OutputFormat::Wav;
};

// Messages to standard error, one whole line at a time from any thread.
class Reporter {
public:
    Reporter(bool progress, bool warnings) : progress_(progress), warnings_(warnings) {}
    void Line(const std::string& text);
    // Left out with --quiet.
    void Warn(const std::string& file, const std::string& text) {
        if (warnings_) Line(file + ": warning: " + text);
    }
    // A progress bar on standard error (a terminal), for a single job only.
    void Progress(double fraction);
    void EndProgress();

private:
    std::mutex mutex_;
    bool progress_;
    bool warnings_;
    int shown_ = -1;
};

void RenderChip(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter);
void RenderTracker(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter);

// The lines of --info, with every title and author reduced to printable characters.
std::string ChipInfo(const RenderOptions& o, const InputFile& in, Reporter& reporter);
std::string TrackerInfoText(const InputFile& in);

// Plays the song through the sound device until it ends or Ctrl+C; returns the exit code.
ExitCode PlayChip(const RenderOptions& o, const InputFile& in, Reporter& reporter);
ExitCode PlayTracker(const RenderOptions& o, const InputFile& in, Reporter& reporter);


// Throws (exit 4) when a WAV file (not a stream, raw or FLAC) of `dataBytes` would pass the format's limit; says how to avoid it.
void CheckWavSize(bool wavFile, uint64_t dataBytes, double seconds);

// "m:ss.cc" for a time in seconds.
std::string Clock(double seconds);

// The tags of a song (none with --exact): its title and author in printable characters without
// trailing blanks, the album of --album, and the tool as the encoder.
Tags SongTags(const RenderOptions& o, const std::string& title, const std::string& author);

// The name of one voice's stem: `voice` ("A", "01") before the output's extension (song.A.wav).
std::string StemName(const std::string& output, const std::string& voice);

// One output of a render: the file, its format's sink and, unless --exact, the player's sound path
// in front of it (high-pass, fades, master volume). `wavBytes` is what the sound would take in a WAV,
// refused when past the format's limit; `seconds` the sound's length, for that message.
struct RenderOutput {
    RenderOutput(const RenderOptions& o, const std::string& path, OutputFormat format, int32_t sampleRate,
                 const Tags& tags, uint64_t wavBytes, double seconds);
    std::unique_ptr<OutputFile> File;
    std::unique_ptr<SoundSink> Sink;
};

}  // namespace halvaren::tool
