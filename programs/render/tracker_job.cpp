// Tracker modules: rendered offline through the tracker room, with the player's settings.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/sound_path.h"
#include "audio/sound_server.h"
#include "play_console.h"
#include "render_job.h"
#include "sound_sink.h"
#include "tool_error.h"
#include "tracker/tracker.h"

namespace halvaren::tool {

namespace {

// Makes a fresh song at each call, so that passes share no playing state; a module the library
// refuses becomes exit code 3.
TrackerRender LoadTracker(const InputFile& in) {
    try {
        return TrackerRender(in.Bytes);
    } catch (const TrackerError& e) {
        throw ToolError(ExitCode::Unsupported, std::string("unsupported format (") + e.what() + ")");
    }
}

std::string LengthText(const TrackerInfo& info) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f seconds long (%s)", info.Seconds, Clock(info.Seconds).c_str());
    return text;
}

// Moves to where --seek or --seek-order says; a place past the end is a usage error naming the length.
void Seek(const RenderOptions& o, TrackerRender& song, const TrackerInfo& info) {
    if (o.SeekFrame) throw ToolError(ExitCode::Usage, "--seek-frame is for chip music; tracker songs seek with --seek or --seek-order");
    // The call in the condition does the seeking itself; a false result means that the order does
    // not exist.
    if (o.SeekOrder && !song.SetPositionOrder(int32_t(*o.SeekOrder)))
        throw ToolError(ExitCode::Usage, "--seek-order " + std::to_string(*o.SeekOrder) +
                                             " is past the end: the song has " + std::to_string(info.Orders) + " orders");
    // Zero is the start already and needs no seek. A time equal to the length counts as past the
    // end: in a song of 90 seconds 89.5 is tried and 90 is refused, before the song is asked to
    // move.
    if (o.Seek && *o.Seek > 0 && (*o.Seek >= info.Seconds || !song.SetPositionSeconds(*o.Seek))) {
        char text[64];
        std::snprintf(text, sizeof text, "--seek %g", *o.Seek);
        throw ToolError(ExitCode::Usage, std::string(text) + " is past the end: the song is " + LengthText(info));
    }
}

// One render of the song into `output`; `solo` >= 0 mutes every channel but that one.
void RenderPass(const RenderOptions& o, const InputFile& in, const Job& job, const std::string& output, int32_t solo,
                double progressFrom, double progressSpan, Reporter& reporter) {
    // Each pass loads the song anew, so a stem begins with nothing left over from the channel
    // rendered before it.
    TrackerRender song = LoadTracker(in);
    const TrackerInfo info = song.Info();
    Seek(o, song, info);
    if (solo >= 0) song.SoloChannel(solo);
    // Read back from the song, so that a seek by order counts too. From 60 seconds into a song of
    // 180 there remain 120, or 30 with --seconds 30.
    const double start = song.PositionSeconds();
    double seconds = std::max(0.0, info.Seconds - start);
    if (o.Seconds) seconds = std::min(seconds, *o.Seconds);
    // Only --seconds cuts the sound. Without it the measured length serves the size estimate and
    // the progress, and the loop runs until the song gives no more frames.
    const uint64_t limitFrames = o.Seconds ? uint64_t(std::llround(*o.Seconds * TrackerSampleRate)) : UINT64_MAX;

    // A second more than libopenmpt's measure: the last notes may ring a little past it.
    RenderOutput out(o, output, job.Format, TrackerSampleRate, SongTags(o, info.Title, info.Artist),
                     uint64_t((seconds + 1) * TrackerSampleRate) * 4, seconds);

    // libopenmpt's samples depend a little (by one at rare samples) on how much is read at once: with
    // the player's sound, read as the player's mixer reads, a sound path block at a time.
    const size_t BlockFrames = o.Exact ? 4096 : audio::SoundPath::BlockFrames;
    std::vector<int16_t> block(BlockFrames * 2);
    uint64_t done = 0;
    while (done < limitFrames) {
        // Asked once a block. The throw leaves before Finish, so an interrupted render is not
        // committed.
        ThrowIfInterrupted();
        // The last block is shortened so that the cut falls on the exact frame: a limit of 10000
        // with blocks of 4096 reads 4096, 4096 and 1808.
        const size_t want = size_t(std::min<uint64_t>(BlockFrames, limitFrames - done));
        size_t got = 0;
        try {
            // The span counts single samples, two a frame, while the result counts frames, hence
            // the 4 bytes for each below.
            got = song.Render(std::span(block.data(), want * 2));
        } catch (const TrackerError& e) {
            throw ToolError(ExitCode::Unsupported, std::string("libopenmpt failed while rendering: ") + e.what());
        }
        if (got == 0) break;
        out.Sink->Write(reinterpret_cast<const uint8_t*>(block.data()), got * 4);
        done += got;
        // A measured length of zero would divide by zero, so such a song reports nothing until the
        // end. With four stems the third starts at 0.5 and spans 0.25, which puts its middle at
        // 0.625.
        if (seconds > 0) reporter.Progress(progressFrom + progressSpan * double(done) / TrackerSampleRate / seconds);
    }
    out.Sink->Finish();
}

}  // namespace

// A plain render is one pass with no solo channel; stems take one pass over the song for each
// channel, every one into a file of its own.
void RenderTracker(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter) {
    if (o.Frames || !job.Registers.empty())
        throw ToolError(ExitCode::Usage, "--frames and --registers are for chip music; limit a tracker song with --seconds");
    if (!o.Stems) {
        RenderPass(o, in, job, job.Output, -1, 0, 1, reporter);
    } else {
        const int32_t channels = LoadTracker(in).Info().Channels;
        for (int32_t c = 0; c < channels; ++c) {
            char voice[16];
            // Stems are numbered from one with at least two digits: channel 0 is "01".
            std::snprintf(voice, sizeof voice, "%02d", int(c + 1));
            RenderPass(o, in, job, StemName(job.Output, voice), c, double(c) / channels, 1.0 / channels, reporter);
        }
    }
    reporter.Progress(1);
    reporter.EndProgress();
}

std::string TrackerInfoText(const InputFile& in) {
    const TrackerInfo info = LoadTracker(in).Info();
    std::string format = info.Format;
    // toupper is undefined for negative values, which a plain char above 127 may be; the cast
    // keeps it in range.
    for (char& ch : format) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "orders: %d\nchannels: %d\nlength-seconds: %.2f\nlength: %s\n",
                  int(info.Orders), int(info.Channels), info.Seconds, Clock(info.Seconds).c_str());
    // Texts from the module can have any length, so they are joined as strings; only the numbers
    // go through the fixed buffer.
    return "format: " + PrintableText(format) + "\nformat-name: " + PrintableText(info.FormatName) +
           "\ntitle: " + PrintableText(info.Title) + "\nauthor: " + PrintableText(info.Artist) + "\n" + numbers;
}

ExitCode PlayTracker(const RenderOptions& o, const InputFile& in, Reporter& reporter) {
    if (o.Seek || o.SeekOrder || o.Seconds)
        throw ToolError(ExitCode::Usage, "--play plays a tracker song whole, from its start");
    // Loaded before the device is opened, so that an unsupported file is reported as such even
    // where there is no sound device.
    const TrackerInfo info = LoadTracker(in).Info();
    std::unique_ptr<TrackerOutput> output;
    try {
        output = std::make_unique<TrackerOutput>(
            "", [&reporter, &in](const std::string& text) { reporter.Line(in.Path + ": " + text); });
    } catch (const TrackerError& e) {
        throw ToolError(ExitCode::Device, audio::CannotOpenDevice(e.what()));
    }
    // Set before the song starts, so that its first sound already has the chosen volume.
    output->SetMasterVolume(float(o.MasterVolume) / 100.0f);
    // Declared before the song, as the output is, and so destroyed after it: the song's callback
    // writes to this flag.
    std::atomic<bool> ended{false};
    TrackerSong song(*output, in.Bytes, [&ended] { ended = true; });
    if (!o.Quiet)
        std::fprintf(stderr, "Playing %s (%s). Ctrl+C stops.\n",
                     PrintableText(info.Title.empty() ? in.Path : info.Title).c_str(), Clock(info.Seconds).c_str());
    song.Play();
    // The hooks hold references to the locals above, so the handle must not outlive this call.
    PlayHandle handle{
        .TotalSeconds = info.Seconds,
        .ElapsedSeconds = [&] { return song.Position().Seconds; },
        .Ended = [&] { return ended.load(); },
        .Lost = [&] { return output->DeviceLost(); },
        .SetPaused = [&](bool paused) { paused ? void(song.Pause()) : void(song.Play()); },
        .SeekTo = [&](double seconds) { song.SetPositionSeconds(seconds); },
        .Stop = [&] { song.Stop(); },
    };
    // A song that ended and one the user stopped both count as success; only a lost device and an
    // interruption are told apart.
    switch (RunPlay(handle, PlayIsInteractive(o.Quiet))) {
        case PlayOutcome::Lost: throw ToolError(ExitCode::Device, audio::DeviceWentAway);
        case PlayOutcome::Interrupted: return ExitCode::Interrupted;
        default: return ExitCode::Ok;
    }
}

}  // namespace halvaren::tool
