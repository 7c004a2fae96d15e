/*
 * Writes messages and the progress bar to standard error and supplies helpers for a render: tags,
 * stem names, times and the setup of an output. In Reporter, shown_ is the percentage of a bar
 * standing on the unfinished last line, or -1 for none; mutex_ guards it together with the
 * printing, so a message from another thread first ends the bar's line. RenderOutput opens the
 * file, checks the size and then builds the sinks.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render_job.h"
#include "sound_sink.h"
#include "tool_error.h"

namespace halvaren::tool {

void Reporter::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (shown_ >= 0) std::fputc('\n', stderr);
    // At -1 the next Progress call draws the bar again below the message, even at an unchanged
    // percentage.
    shown_ = -1;
    // Names come from the command line and the files: no byte of theirs may steer the terminal.
    std::fprintf(stderr, "halvaren-render: %s\n", PrintableText(text).c_str());
}

void Reporter::Progress(double fraction) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    // Rounded down, so 100% appears only at a fraction of 1. At 37% the bar gets 37 * 40 / 100 =
    // 14 marks and 26 dots.
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100);
    if (percent == shown_) return;
    shown_ = percent;
    const int width = 40, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), '.').c_str(), percent);
}

void Reporter::EndProgress() {
    std::lock_guard lock(mutex_);
    if (shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
}

Tags SongTags(const RenderOptions& o, const std::string& title, const std::string& author) {
    if (o.Exact) return {};
    auto clean = [&](const std::string& text) {
        std::string t = PrintableText(text);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        const auto first = t.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : t.substr(first);
    };
    return {.Title = clean(title), .Artist = clean(author), .Album = clean(o.Album),
            .Software = "halvaren-render " HALVAREN_VERSION};
}

std::string StemName(const std::string& output, const std::string& voice) {
    const auto slash = output.rfind('/');
    const auto dot = output.rfind('.');
    // Same rule as FormatOfName: "out/song" has no extension and becomes "out/song.A".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || dot == 0)
        return output + "." + voice;
    return output.substr(0, dot) + "." + voice + output.substr(dot);
}

RenderOutput::RenderOutput(const RenderOptions& o, const std::string& path, OutputFormat format, int32_t sampleRate,
                           const Tags& tags, uint64_t wavBytes, double seconds)
    : File(std::make_unique<OutputFile>(path)) {
    // Needs the open file for Seekable(), and throws before a sink is made for a WAV that is too
    // large.
    CheckWavSize(format == OutputFormat::Wav && File->Seekable(), wavBytes, seconds);
    Sink = MakeSink(*File, sampleRate, format, tags);
    if (!o.Exact) Sink = std::make_unique<PlayerSoundSink>(std::move(Sink), sampleRate, o.MasterVolume);
}

std::string Clock(double seconds) {
    // Rounding comes before splitting so that it carries: 59.999 becomes 6000 hundredths and
    // "1:00.00", not "0:60.00". Minutes do not turn into hours: 3723 seconds give "62:03.00".
    const long centis = std::lround(seconds * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%02ld", centis / 6000, centis / 100 % 60, centis % 100);
    return text;
}

void CheckWavSize(bool wavFile, uint64_t dataBytes, double seconds) {
    if (!wavFile || dataBytes <= WavMaxDataBytes) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "the WAV would hold %.1f GiB (%.1f hours of sound), past the format's 4 GiB limit; "
                  "render less with --seconds, or write a .flac (-o NAME.flac) or --raw",
                  double(dataBytes) / double(1ull << 30), seconds / 3600);
    throw ToolError(ExitCode::CannotWrite, text);
}

}  // namespace halvaren::tool
