// One file's work: render it into its outputs, describe it, or play it. Each job owns its engine or
// its libopenmpt module, so jobs run on several threads at once and share only the Reporter.
//
// Contract: every function throws ToolError (with the exit code) and writes nothing that stays
// behind when it throws.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "input_file.h"
#include "render_options.h"

namespace halvaren::tool {

struct Job {
    std::string input;
    std::string output;     // empty for --info and --play
    std::string registers;  // empty = none
};

// Messages to standard error, one whole line at a time from any thread.
class Reporter {
public:
    explicit Reporter(bool progress) : progress_(progress) {}
    void Line(const std::string& text);
    void Warn(const std::string& file, const std::string& text) { Line(file + ": warning: " + text); }
    // A progress bar on standard error (a terminal), for a single job only.
    void Progress(double fraction);
    void EndProgress();

private:
    std::mutex mutex_;
    bool progress_;
    int shown_ = -1;
};

void RenderChip(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter);
void RenderTracker(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter);

// The lines of --info, with every title and author reduced to printable characters.
std::string ChipInfo(const RenderOptions& o, const InputFile& in, Reporter& reporter);
std::string TrackerInfoText(const InputFile& in);

// Plays the song through the sound device until it ends or Ctrl+C; returns the exit code.
int PlayChip(const RenderOptions& o, const InputFile& in, Reporter& reporter);
int PlayTracker(const RenderOptions& o, const InputFile& in, Reporter& reporter);

// Printable characters only: control bytes, and bytes that are not valid UTF-8 (any byte past 0x7E
// with `asciiOnly`, for chip-music texts in an unknown code page) become '?'.
std::string Printable(const std::string& text, bool asciiOnly = false);

// Throws (exit 4) when a WAV file (not a stream, raw or FLAC) of `dataBytes` would pass the format's limit; says how to avoid it.
void CheckWavSize(bool wavFile, uint64_t dataBytes, double seconds);

// "m:ss.cc" for a time in seconds.
std::string Clock(double seconds);

}  // namespace halvaren::tool
