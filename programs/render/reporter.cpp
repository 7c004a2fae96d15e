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
    shown_ = -1;
    // Names come from the command line and the files: no byte of theirs may steer the terminal.
    std::fprintf(stderr, "halvaren-render: %s\n", Printable(text).c_str());
}

void Reporter::Progress(double fraction) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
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
        std::string t = Printable(text);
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || dot == 0)
        return output + "." + voice;
    return output.substr(0, dot) + "." + voice + output.substr(dot);
}

RenderOutput::RenderOutput(const RenderOptions& o, const std::string& path, OutputFormat format, int32_t sampleRate,
                           const Tags& tags, uint64_t wavBytes, double seconds)
    : File(std::make_unique<OutputFile>(path)) {
    CheckWavSize(format == OutputFormat::Wav && File->Seekable(), wavBytes, seconds);
    Sink = MakeSink(*File, sampleRate, format, tags);
    if (!o.Exact) Sink = std::make_unique<PlayerSoundSink>(std::move(Sink), sampleRate, o.MasterVolume);
}

std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a character past U+009F passes (titles and authors are UTF-8; a path may not be).
        const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool whole = len > 0 && i + len <= text.size();
        for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole && len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) whole = false;
        if (whole) {
            out.append(text, i, len);
            i += len;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

std::string Clock(double seconds) {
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
