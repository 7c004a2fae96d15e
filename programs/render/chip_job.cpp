// Chip music: the engine renders exactly as the player does; the WAV and register dump are the
// golden files of the tests.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "audio/chip_output.h"
#include "audio/sound_server.h"
#include "engine/chip_engine.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "platform/message_queue.h"
#include "play_console.h"
#include "render_job.h"
#include "sound_sink.h"
#include "tool_error.h"

namespace halvaren::tool {

namespace {

// A voice of chip music: channel 0..2 (A, B, C) of chip 1 or 2.
struct ChipVoice {
    int Chip = 1;
    int Channel = 0;
    std::string Name() const {
        std::string name = Chip == 2 ? "2" : "";
        name += char('A' + Channel);
        return name;
    }
};

// Silences every channel but `solo`'s, on both chips, for the frame just computed. The player writes
// every amplitude anew each frame, so a level of 0 here holds for exactly this frame; level 0 adds
// nothing to the mix (the chip's curve starts at 0), so the stems add up to the mix before the
// engine's filter.
void MuteAllBut(ChipEngine& engine, const ChipVoice& solo) {
    for (int chip = 1; chip <= engine.Synth.ChipCount; ++chip) {
        AYChip& c = engine.Chips[size_t(chip)];
        if (chip != solo.Chip || solo.Channel != 0) SetAmplitudeA(c, 0);
        if (chip != solo.Chip || solo.Channel != 1) SetAmplitudeB(c, 0);
        if (chip != solo.Chip || solo.Channel != 2) SetAmplitudeC(c, 0);
    }
}

// Counts the frames FillBuffer renders, writes their registers, mutes voices for a stem and stops
// after a given number.
class FrameTracker : public FrameObserver {
public:
    FrameTracker(ChipEngine& engine, std::string* registers, std::optional<long> limit,
                 std::optional<ChipVoice> solo)
        : engine_(engine), registers_(registers), limit_(limit), solo_(solo) {}

    void FrameReady() override {
        ++frames_;
        if (solo_) MuteAllBut(engine_, *solo_);
        if (!registers_) return;
        WriteRegisters(engine_.Chips[1].Regs, "");
        if (engine_.Synth.ChipCount == 2) WriteRegisters(engine_.Chips[2].Regs, "2: ");
    }
    bool WantsNextFrame() override { return !limit_ || frames_ < *limit_; }
    long Frames() const { return frames_; }
    bool LimitReached() const { return limit_ && frames_ >= *limit_; }

private:
    void WriteRegisters(const AYRegisters& regs, const char* prefix) {
        static const char hex[] = "0123456789abcdef";
        std::string& line = *registers_;
        line += prefix;
        bool first = true;
        for (uint8_t b : RegisterBytes(regs)) {
            if (!first) line += ' ';
            first = false;
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
    }
    ChipEngine& engine_;
    std::string* registers_;
    std::optional<long> limit_;
    std::optional<ChipVoice> solo_;
    long frames_ = 0;
};

EngineSettings EngineSettingsOf(const RenderOptions& o) {
    return {.SampleRate = 44100, .ChipCount = o.Chips, .Volume = o.Volume};
}

struct LoadedChip {
    ModulePtr First = std::make_unique<Module>(), second;
    LoadResult Result;
};

LoadedChip LoadChip(const RenderOptions& o, const InputFile& in) {
    LoadedChip c;
    const YesNoQuestion ask = [&](const std::string&) { return o.AnswerYes; };
    try {
        if (in.Pt3ByContent) {
            if (int64_t(in.Bytes.size()) > MaxChipModuleFileBytes)
                throw DamagedModuleError("the file holds " + std::to_string(in.Bytes.size()) +
                                         " bytes, more than a chip-music module can");
            // A PT3 without the extension: the bytes themselves, as a .pt3 file's would be imported.
            auto buffer = std::make_unique<ModuleBuffer>();
            const size_t n = std::min(in.Bytes.size(), buffer->size());
            std::copy_n(in.Bytes.begin(), n, buffer->begin());
            c.Result.Type = ModuleType::PT3;
            c.Result.Imported = ImportModule(ModuleType::PT3, *buffer, int32_t(n), *c.First, c.second, ask);
            if (c.second) c.Result.SecondType = ModuleType::PT3;
        } else {
            c.Result = LoadModule(in.Path, *c.First, &c.second, ask);
        }
    } catch (const DamagedModuleError& e) {
        throw ToolError(ExitCode::Unsupported, e.what());  // a format this tool reads, but no song in it
    } catch (const FileError& e) {
        throw ToolError(ExitCode::CannotRead, e.what());
    }
    if (!c.Result.Imported)
        throw ToolError(
            ExitCode::Unsupported,
            std::string("unsupported format (") +
                (c.Result.Type != ModuleType::None ? ModuleTypeName(c.Result.Type) : "not a chip-music module") + ")");
    return c;
}

void WarnUnidentified(const InputFile& in, const LoadedChip& c, Reporter& reporter) {
    if (c.Result.Type == ModuleType::PT3 && !in.Pt3Identified)
        reporter.Warn(in.Path, "does not look like a PT3 module (no identification text); rendering it anyway");
}

double FrameSeconds(const ChipEngine& engine, long frames) {
    return double(frames) * 1000.0 / engine.Synth.InterruptFreq;
}

std::string LengthText(const ChipEngine& engine, long lengthFrames) {
    char text[96];
    const double seconds = FrameSeconds(engine, lengthFrames);
    std::snprintf(text, sizeof text, "%.2f seconds long (%s, %ld frames)", seconds, Clock(seconds).c_str(), lengthFrames);
    return text;
}

// The frame the render starts at, 1 being the first (0 too): --seek-frame, or the frame that plays at
// --seek's second. A start past the song's last frame is a usage error that names its length.
long StartFrame(const RenderOptions& o, const ChipEngine& engine, long lengthFrames) {
    if (o.SeekOrder) throw ToolError(ExitCode::Usage, "--seek-order is for tracker songs; chip music seeks with --seek or --seek-frame");
    long frame = 0;
    std::string asked;
    if (o.SeekFrame) {
        frame = *o.SeekFrame;
        asked = "--seek-frame " + std::to_string(frame);
    } else if (o.Seek && *o.Seek > 0) {
        frame = long(std::floor(*o.Seek * engine.Synth.InterruptFreq / 1000.0 + 1e-9)) + 1;
        char text[64];
        std::snprintf(text, sizeof text, "--seek %g", *o.Seek);
        asked = text;
    }
    if (frame > lengthFrames && frame > 1)
        throw ToolError(ExitCode::Usage, asked + " is past the end: the song is " + LengthText(engine, lengthFrames));
    return frame;
}

// The frames to render after the start: --frames and --seconds, whichever stops first.
std::optional<long> FrameLimit(const RenderOptions& o, const ChipEngine& engine) {
    std::optional<long> limit = o.Frames;
    if (o.Seconds) {
        const long frames = long(std::ceil(*o.Seconds * engine.Synth.InterruptFreq / 1000.0 - 1e-9));
        limit = limit ? std::min(*limit, frames) : frames;
    }
    return limit;
}

// What one render of the song needs besides the engine's settings.
struct ChipPass {
    std::string Output, Registers;
    std::optional<ChipVoice> Solo;  // a stem: only this voice sounds
    double ProgressFrom = 0, ProgressSpan = 1;  // of the whole job's progress bar
};

void RenderPass(const RenderOptions& o, LoadedChip& c, const Job& job, const ChipPass& pass, Reporter& reporter) {
    ChipEngine engine(EngineSettingsOf(o));
    const long length = ModuleLength(*c.First);
    const long start = StartFrame(o, engine, length);
    const std::optional<long> limit = FrameLimit(o, engine);
    const long total = limit ? *limit : std::max(0L, length - std::max(0L, start - 1));
    // One frame more than asked: the engine ends with a silent frame.
    const uint64_t samples =
        uint64_t(total + 1) * uint64_t(engine.Synth.TicksPerFrame) * 65536 / engine.Synth.TicksPerSample + 1;

    RenderOutput out(o, pass.Output, job.Format, engine.Synth.SampleRate,
                     SongTags(o, c.First->Title, c.First->Author), samples * EngineSampleBytes,
                     FrameSeconds(engine, total));
    std::unique_ptr<OutputFile> registersFile;
    if (!pass.Registers.empty()) registersFile = std::make_unique<OutputFile>(pass.Registers);

    engine.Start(*c.First, c.second.get());  // no second module: chip 2 ends at once
    if (start > 0) engine.SeekToFrame(int32_t(start));
    std::string registers;
    FrameTracker tracker(engine, registersFile ? &registers : nullptr, limit, pass.Solo);
    engine.Observer = &tracker;
    std::vector<int16_t> buffer(2 * 4410);  // 100 ms a call: the progress moves on that often
    for (;;) {
        ThrowIfInterrupted();
        if (tracker.LimitReached() && !engine.Render.FrameIncomplete) break;
        const int32_t samples = engine.FillBuffer(buffer);
        out.Sink->Write(reinterpret_cast<const uint8_t*>(buffer.data()), size_t(samples) * EngineSampleBytes);
        if (registers.size() > (1u << 20)) {
            registersFile->Write(registers.data(), registers.size());
            registers.clear();
        }
        if (total > 0) reporter.Progress(pass.ProgressFrom + pass.ProgressSpan * double(tracker.Frames()) / double(total));
        if (engine.Ended()) break;
    }
    engine.Observer = nullptr;
    if (registersFile) registersFile->Write(registers.data(), registers.size());
    out.Sink->Finish();
    if (registersFile) registersFile->Commit();
}

}  // namespace

void RenderChip(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    WarnUnidentified(in, c, reporter);
    if (!o.Stems) {
        RenderPass(o, c, job, {.Output = job.Output, .Registers = job.Registers, .Solo = {}}, reporter);
    } else {
        // Chip 2's voices only where a second module plays on it.
        std::vector<ChipVoice> voices;
        for (int chip = 1; chip <= (o.Chips == 2 && c.second ? 2 : 1); ++chip)
            for (int channel = 0; channel < 3; ++channel) voices.push_back({chip, channel});
        for (size_t v = 0; v < voices.size(); ++v)
            RenderPass(o, c, job,
                       {.Output = StemName(job.Output, voices[v].Name()), .Registers = {}, .Solo = voices[v],
                        .ProgressFrom = double(v) / double(voices.size()), .ProgressSpan = 1.0 / double(voices.size())},
                       reporter);
    }
    reporter.Progress(1);
    reporter.EndProgress();
}

std::string ChipInfo(const RenderOptions& o, const InputFile& in, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    WarnUnidentified(in, c, reporter);
    const Module& m = *c.First;
    std::string text;
    char line[512];
    auto add = [&](const char* name, const std::string& value) { text += std::string(name) + ": " + value + "\n"; };
    add("format", ModuleTypeName(c.Result.Type));
    add("title", PrintableText(m.Title));
    add("author", PrintableText(m.Author));
    std::snprintf(line, sizeof line,
                  "note-table: %d\ndelay: %d\npositions: %d\nloop: %d\ncompat-level: %d\n",
                  int(m.NoteTable), int(m.StartDelay), int(m.PositionCount), int(m.LoopPosition), int(m.CompatLevel));
    text += line;
    const ChipEngine engine(EngineSettingsOf(o));
    const long frames = ModuleLength(m);
    const double seconds = FrameSeconds(engine, frames);
    std::snprintf(line, sizeof line, "length-frames: %ld\nlength-seconds: %.2f\nlength: %s\n", frames, seconds,
                  Clock(seconds).c_str());
    text += line;
    add("second-module", c.second ? ModuleTypeName(c.Result.SecondType) : "none");
    return text;
}

ExitCode PlayChip(const RenderOptions& o, const InputFile& in, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    ChipEngine probe(EngineSettingsOf(o));
    const long length = ModuleLength(*c.First);
    const long seek = StartFrame(o, probe, length);
    std::atomic<bool> ended{false};
    // The device's complaints are the tool's own lines on standard error; a lost device ends the play
    // with its reason.
    ChipOutput output({.Engine = EngineSettingsOf(o),
                       .DeviceName = {},
                       .Reporter = [&reporter, &in](const std::string& text) { reporter.Line(in.Path + ": " + text); },
                       .OnEnd = [&ended] { ended = true; },
                       .Wait = audio::DeviceWait::No});
    output.SetMasterVolume(float(o.MasterVolume) / 100.0f);
    if (!output.Start(*c.First, nullptr, int32_t(seek)))
        throw ToolError(ExitCode::Device, audio::CannotOpenDevice(output.OpenError()));
    if (!o.Quiet)
        std::fprintf(stderr, "Playing %s (%s). Ctrl+C stops.\n",
                     PrintableText(c.First->Title.empty() ? in.Path : c.First->Title).c_str(),
                     Clock(FrameSeconds(probe, length)).c_str());
    PlayHandle song{
        .TotalSeconds = FrameSeconds(probe, length),
        .ElapsedSeconds = [&] { return FrameSeconds(probe, output.CurrentFrame()); },
        .Ended = [&] { return ended.load(); },
        .Lost = [&] { return output.DeviceLost(); },
        .SetPaused = [&](bool paused) { paused ? output.Pause() : void(output.Resume()); },
        .SeekTo = [&](double seconds) { output.Seek(int32_t(seconds * probe.Synth.InterruptFreq / 1000)); },
        .Stop = [&] { output.Stop(); },
    };
    switch (RunPlay(song, PlayIsInteractive(o.Quiet))) {
        case PlayOutcome::Lost: throw ToolError(ExitCode::Device, audio::DeviceWentAway);
        case PlayOutcome::Interrupted: return ExitCode::Interrupted;
        default: return ExitCode::Ok;
    }
}

}  // namespace halvaren::tool
