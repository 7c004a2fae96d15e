// Chip music: the engine renders exactly as the player does; the WAV and register dump are the
// golden files of the tests.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/chip_engine.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "output/wave_output.h"
#include "platform/message_queue.h"
#include "render_job.h"
#include "sound_sink.h"
#include "tool_error.h"

namespace halvaren::tool {

namespace {

// Counts the frames FillBuffer renders, writes their registers and stops after a given number.
class FrameTracker : public TFrameObserver {
public:
    // A null registers pointer turns the dump off, and an empty limit lets the song run to its own
    // end.
    FrameTracker(const ChipEngine& engine, std::string* registers, std::optional<long> limit)
        : engine_(engine), registers_(registers), limit_(limit) {}

    // The count rises before the null test, so the limit and the progress work without a dump too.
    // With two chips a frame adds two lines, the second marked "2: ".
    void FrameComputed() override {
        ++frames_;
        if (!registers_) return;
        WriteRegisters(engine_.Chips[1].Regs, "");
        if (engine_.Synth.ChipCount == 2) WriteRegisters(engine_.Chips[2].Regs, "2: ");
    }
    // With a limit of 5 the answer turns false once five frames are counted; a limit of 0 refuses
    // even the first.
    bool WantsNextFrame() override { return !limit_ || frames_ < *limit_; }
    long Frames() const { return frames_; }
    bool LimitReached() const { return limit_ && frames_ >= *limit_; }

private:
    void WriteRegisters(const TAYRegisters& regs, const char* prefix) {
        static const char hex[] = "0123456789abcdef";
        std::string& line = *registers_;
        line += prefix;
        // The string already holds earlier lines, so its length cannot show where this one starts;
        // a flag decides where the spaces go.
        bool first = true;
        for (uint8_t b : RegisterBytes(regs)) {
            if (!first) line += ' ';
            first = false;
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
    }
    const ChipEngine& engine_;
    std::string* registers_;
    std::optional<long> limit_;
    long frames_ = 0;
};

TEngineSettings EngineSettings(const RenderOptions& o) {
    return {.SampleRate = 44100, .ChipCount = o.chips, .Volume = o.volume};
}

// The first module exists from the start because the loaders fill it in place. The second stays
// null unless the loader finds one.
struct LoadedChip {
    ModulePtr module = CreateModule(), second;
    TLoadResult result;
};

// Gets the song from the bytes already read or from the path, and turns loader exceptions into
// ToolError. A returned LoadedChip always has result.Imported set, so callers need not test it.
LoadedChip LoadChip(const RenderOptions& o, const InputFile& in) {
    LoadedChip c;
    // The loader's questions are answered from the options, without prompting.
    const TYesNoQuestion ask = [&](const std::string&) { return o.answerYes; };
    try {
        if (in.pt3ByContent) {
            // A PT3 without the extension: the bytes themselves, as a .pt3 file's would be imported.
            auto buffer = std::make_unique<TModuleBuffer>();
            // Input longer than the module buffer is cut to its size, and the importer is given
            // the copied length, not the file's.
            const size_t n = std::min(in.bytes.size(), buffer->size());
            std::copy_n(in.bytes.begin(), n, buffer->begin());
            c.result.Type = ModPT3;
            c.result.Imported = ImportModule(ModPT3, *buffer, int32_t(n), *c.module, c.second, ask);
            // ImportModule reports the second module only through the pointer, so its type is
            // filled in here for ChipInfo.
            if (c.second) c.result.SecondType = ModPT3;
        } else {
            c.result = LoadModule(in.path, *c.module, &c.second, ask);
        }
    } catch (const DamagedModuleError& e) {
        throw ToolError(3, e.what());  // a format this tool reads, but no song in it
    } catch (const FileError& e) {
        throw ToolError(1, e.what());
    }
    // A zero type means the format was not recognised; otherwise the message names the format that
    // failed to import.
    if (!c.result.Imported)
        throw ToolError(3, std::string("unsupported format (") +
                               (c.result.Type ? ModuleTypeName(c.result.Type) : "not a chip-music module") + ")");
    return c;
}

// This concerns files loaded through LoadModule: OpenInput sets pt3ByContent only together with
// pt3Identified.
void WarnUnidentified(const InputFile& in, const LoadedChip& c, Reporter& reporter) {
    if (c.result.Type == ModPT3 && !in.pt3Identified)
        reporter.Warn(in.path, "does not look like a PT3 module (no identification text); rendering it anyway");
}

// InterruptFreq counts thousandths of a hertz: at 50000, 100 frames last 2 seconds.
double FrameSeconds(const ChipEngine& engine, long frames) {
    return double(frames) * 1000.0 / engine.Synth.InterruptFreq;
}

// The frame --seek names. Past the song's length the engine renders only its silent end frame, as it
// always has (the golden files hold such renders): the user is warned with the length.
long SeekFrame(const RenderOptions& o, const ChipEngine& engine, long lengthFrames, const std::string& file,
               Reporter& reporter) {
    if (o.seekOrder) throw ToolError(2, "--seek-order is for tracker songs; chip music seeks by frame with --seek");
    if (!o.seek) return 0;
    // The upper bound matters because the frame is later cast to int32_t for the engine.
    if (*o.seek != std::floor(*o.seek) || *o.seek > 0x7FFFFFFF)
        throw ToolError(2, "--seek counts frames for chip music: a whole number from 0");
    const long frame = long(*o.seek);
    // Frames count from 0, so in a song of 100 frames --seek 100 is already past the end. Frame 0
    // gives no warning, even for an empty song.
    if (frame > 0 && frame >= lengthFrames)
        reporter.Warn(file, "--seek " + std::to_string(frame) + " is past the end: the song is " +
                                std::to_string(lengthFrames) + " frames long (" +
                                Clock(FrameSeconds(engine, lengthFrames)) + "); only its silent end frame is written");
    return frame;
}

}  // namespace

// Loads the song and checks the seek before opening an output, so errors in those steps come
// before job.output is touched. Then it pulls buffers from the engine into the sink until the song
// or the limit ends.
void RenderChip(const RenderOptions& o, const InputFile& in, const Job& job, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    WarnUnidentified(in, c, reporter);
    ChipEngine engine(EngineSettings(o));
    const long length = ModuleLength(*c.module);
    const long seek = SeekFrame(o, engine, length, in.path, reporter);

    std::optional<long> limit = o.frames;
    if (o.seconds) {
        // Part of a frame counts as a whole one: at InterruptFreq 50000, 0.11 seconds is 5.5
        // frames and becomes 6. Taking off 1e-9 keeps a rounding error such as 5.0000000001 at 5.
        const long frames = long(std::ceil(*o.seconds * engine.Synth.InterruptFreq / 1000.0 - 1e-9));
        // When both frames and seconds are given, the shorter limit wins.
        limit = limit ? std::min(*limit, frames) : frames;
    }
    // An estimate for the size check and the progress; the loop below stops by the limit or the
    // engine's end, not by this. Seeking past the end gives 0, not a negative count.
    const long total = limit ? *limit : std::max(0L, length - seek);
    // One frame more than asked: the engine ends with a silent frame.
    const uint64_t samples =
        uint64_t(total + 1) * uint64_t(engine.Synth.TicksPerFrame) * 65536 / engine.Synth.TicksPerSample + 1;

    OutputFile out(job.output);
    // Raw output, FLAC names and outputs that cannot seek pass false here, so the flag is true
    // only for a WAV in a seekable file.
    CheckWavSize(!o.raw && !IsFlacName(job.output) && out.Seekable(), samples * EngineSampleBytes,
                 FrameSeconds(engine, total));
    std::unique_ptr<OutputFile> registersFile;
    if (!job.registers.empty()) registersFile = std::make_unique<OutputFile>(job.registers);
    std::unique_ptr<SoundSink> sink = MakeSink(out, engine.Synth.SampleRate, o.raw);
    // The wrapper takes over the first sink, so the sound goes through PlayerSoundSink before it
    // is written.
    if (o.playerSound) sink = std::make_unique<PlayerSoundSink>(std::move(sink), engine.Synth.SampleRate, o.masterVolume);

    engine.Start(*c.module, c.second.get());  // no second module: chip 2 ends at once
    // Seeking comes after Start, which gives the engine its song, and before the observer is
    // attached, so skipped frames are neither counted nor dumped.
    if (seek > 0) engine.SeekToFrame(int32_t(seek));
    std::string registers;
    FrameTracker tracker(engine, registersFile ? &registers : nullptr, limit);
    engine.Observer = &tracker;
    std::vector<uint8_t> buffer(engine.BufferBytes());
    for (;;) {
        ThrowIfInterrupted();
        // A frame can be split between two buffers. Stopping on the limit alone would lose the
        // rest of the last frame, so the loop goes on until it is complete.
        if (tracker.LimitReached() && !engine.Render.FrameIncomplete) break;
        engine.FillBuffer(buffer.data());
        // Only the samples made are written; the buffer may be partly filled at the end.
        sink->Write(buffer.data(), size_t(engine.SamplesWritten()) * EngineSampleBytes);
        // The dump goes out whenever it passes 1 MiB, to bound memory. Text gathers only when
        // registersFile exists, so the pointer is valid here.
        if (registers.size() > (1u << 20)) {
            registersFile->Write(registers.data(), registers.size());
            registers.clear();
        }
        if (total > 0) reporter.Progress(double(tracker.Frames()) / double(total));
        if (engine.Ended()) break;
    }
    // The tracker is destroyed before the engine, so the engine must not keep pointing at it.
    engine.Observer = nullptr;
    reporter.EndProgress();
    if (registersFile) registersFile->Write(registers.data(), registers.size());
    sink->Finish();
    // The dump is committed after the sound is finished, so a failure in Finish leaves it
    // uncommitted.
    if (registersFile) registersFile->Commit();
}

std::string ChipInfo(const RenderOptions& o, const InputFile& in, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    WarnUnidentified(in, c, reporter);
    const TModule& m = *c.module;
    std::string text;
    char line[512];
    auto add = [&](const char* name, const std::string& value) { text += std::string(name) + ": " + value + "\n"; };
    add("format", ModuleTypeName(c.result.Type));
    add("title", Printable(m.Title, true));
    add("author", Printable(m.Author, true));
    // Only numbers go through the fixed buffer; titles and names, whose length varies, are added
    // as strings.
    std::snprintf(line, sizeof line,
                  "note-table: %d\ndelay: %d\npositions: %d\nloop: %d\ncompat-level: %d\nlength-frames: %d\n",
                  int(m.NoteTable), int(m.StartDelay), int(m.PositionCount), int(m.LoopPosition), int(m.CompatLevel),
                  int(ModuleLength(m)));
    text += line;
    add("second-module", c.second ? ModuleTypeName(c.result.SecondType) : "none");
    return text;
}

int PlayChip(const RenderOptions& o, const InputFile& in, Reporter& reporter) {
    LoadedChip c = LoadChip(o, in);
    // This engine renders nothing: it supplies the frame rate for the seek warning and the printed
    // length before the device is opened.
    ChipEngine probe(EngineSettings(o));
    const long length = ModuleLength(*c.module);
    const long seek = SeekFrame(o, probe, length, in.path, reporter);
    platform::MessageQueue window;
    WaveOutput output(window, EngineSettings(o));
    // The device's complaints are the tool's own lines on standard error.
    output.SetErrorReporter([&reporter, &in](const std::string& text) { reporter.Line(in.path + ": " + text); });
    output.SetMasterVolume(float(o.masterVolume) / 100.0f);
    output.SetWaitForLostDevice(false);  // a lost device ends the play with its reason
    output.Engine().Start(*c.module);
    if (!o.quiet)
        std::fprintf(stderr, "Playing %s (%s). Ctrl+C stops.\n",
                     Printable(c.module->Title.empty() ? in.path : c.module->Title, true).c_str(),
                     Clock(FrameSeconds(probe, length)).c_str());
    output.StartPlaying();
    if (window.Remove(WindowMessage::OutputFailed)) return ExitDevice;  // the reason is already on stderr
    if (seek > 0) output.Seek(int32_t(seek));
    for (;;) {
        // The wait ends after 50 ms even without a message, so Ctrl+C is noticed soon.
        const auto message = window.WaitTake(std::chrono::milliseconds(50));
        if (message && message->Message == WindowMessage::OutputEnded) {
            output.CloseOutput();
            return output.DeviceLost() ? ExitDevice : ExitOk;  // the reason is already on stderr
        }
        if (Interrupted) {
            output.StopPlaying();
            return ExitInterrupted;
        }
    }
}

}  // namespace halvaren::tool
