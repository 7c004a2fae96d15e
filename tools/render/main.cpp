// halvaren-render: renders a chip-music module to a WAV file the way the player does, and dumps its
// registers or describes it. Also the golden-file harness of the tests.
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/chip_engine.h"
#include "module/module_loader.h"
#include "module/pt3_import.h"
#include "module/song_length.h"
#include "output/wave_output.h"
#include "platform/message_queue.h"
#include "render_options.h"
#include "wav_file.h"

using namespace halvaren;
using namespace halvaren::tool;

namespace {

// Counts the frames FillBuffer renders, writes their registers and stops after a given number.
class FrameTracker : public TFrameObserver {
public:
    // The stream may be null, which turns the dump off; without a limit the song plays to its end.
    FrameTracker(const ChipEngine& engine, std::ostream* registers, std::optional<long> limit)
        : engine_(engine), registers_(registers), limit_(limit) {}

    // Counting comes first, so the limit and the progress bar work without a register file. Chips
    // are numbered from 1, and the second chip's line starts with "2: ".
    void FrameComputed() override {
        ++frames_;
        if (!registers_) return;
        WriteRegisters(engine_.Chips[1].Regs, "");
        if (engine_.Synth.ChipCount == 2) WriteRegisters(engine_.Chips[2].Regs, "2: ");
    }
    // Refuses a new frame once the limit is reached, so rendering can stop inside a buffer and not
    // only between buffers.
    bool WantsNextFrame() override { return !limit_ || frames_ < *limit_; }
    long Frames() const { return frames_; }
    bool LimitReached() const { return limit_ && frames_ >= *limit_; }

private:
    void WriteRegisters(const TAYRegisters& regs, const char* prefix) {
        static const char hex[] = "0123456789abcdef";
        std::string line = prefix;
        for (uint8_t b : RegisterBytes(regs)) {
            // A line longer than its prefix already holds a byte, so the space goes between bytes
            // and not before the first.
            if (line.size() > std::string(prefix).size()) line += ' ';
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
        *registers_ << line;
    }
    const ChipEngine& engine_;
    std::ostream* registers_;
    std::optional<long> limit_;
    long frames_ = 0;
};

// Draws a 40-cell bar on standard error, each drawing overwriting the last by a carriage return. A
// total of 0 disables it, which also keeps Update from dividing by zero.
class ProgressBar {
public:
    ProgressBar(bool enabled, long total) : enabled_(enabled && total > 0), total_(total) {}
    void Update(long done) {
        if (!enabled_) return;
        // The count can pass the total, as the engine adds a silent end frame: 51 of 50 would be
        // 102 percent, shown as 100.
        const int percent = int(std::min<long>(100, done * 100 / total_));
        // Redraws only when the whole percent changes. The start value -1 lets 0 percent be drawn.
        if (percent == shown_) return;
        shown_ = percent;
        // Division rounds down: 37 percent fills 14 cells of 40.
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), '.').c_str(), percent);
    }
    void Finish() {
        // Ends the bar's line, so later messages start on a fresh one.
        if (enabled_) std::fputc('\n', stderr);
    }

private:
    bool enabled_;
    long total_;
    int shown_ = -1;
};

// The second type is read only when hasSecond is true.
void PrintInfo(const TModule& m, uint8_t type, uint8_t secondType, bool hasSecond) {
    std::printf("format: %s\n", ModuleTypeName(type));
    std::printf("title: %s\n", m.Title.c_str());
    std::printf("author: %s\n", m.Author.c_str());
    std::printf("note-table: %d\n", m.NoteTable);
    std::printf("delay: %d\n", m.StartDelay);
    std::printf("positions: %d\n", m.PositionCount);
    std::printf("loop: %d\n", m.LoopPosition);
    std::printf("compat-level: %d\n", m.CompatLevel);
    std::printf("length-frames: %d\n", ModuleLength(m));
    std::printf("second-module: %s\n", hasSecond ? ModuleTypeName(secondType) : "none");
}

TEngineSettings EngineSettings(const RenderOptions& o) {
    return {.SampleRate = 44100, .ChipCount = o.chips, .Volume = o.volume};
}

// Opens the register file before the WAV, so a bad dump path ends the run before the WavWriter is
// made. Register file errors are returned as exit codes; exceptions go up to main, which gives
// them the same ExitCannotWrite.
int RenderToFiles(const RenderOptions& o, TModule& module, TModule* second) {
    std::unique_ptr<std::ofstream> registers;
    if (!o.registers.empty()) {
        registers = std::make_unique<std::ofstream>(o.registers, std::ios::binary | std::ios::trunc);
        if (!*registers) {
            std::cerr << "halvaren-render: cannot create " << o.registers << "\n";
            return ExitCannotWrite;
        }
    }
    ChipEngine engine(EngineSettings(o));
    WavWriter wav(o.output, engine.Synth.SampleRate, int16_t(EngineChannels), int16_t(EngineSampleBits));
    engine.Start(module, second);  // no second module: chip 2 ends at once
    // The seek runs before the observer is attached below, so the frames it passes are missing
    // from both the count and the dump.
    if (o.seek > 0) engine.SeekToFrame(int32_t(o.seek));

    FrameTracker tracker(engine, registers.get(), o.frames);
    engine.Observer = &tracker;
    // Used only by the progress bar. A frame limit replaces the song's remaining length, and a
    // seek past the end gives 0.
    const long total = o.frames ? *o.frames : std::max<long>(0, ModuleLength(module) - o.seek);
    ProgressBar progress(!o.quiet && isatty(STDERR_FILENO), total);
    std::vector<uint8_t> buffer(engine.BufferBytes());
    for (;;) {
        // Reaching the limit is not enough: a frame split across buffers must first be finished,
        // or its last samples would be missing.
        if (tracker.LimitReached() && !engine.Render.FrameIncomplete) break;
        engine.FillBuffer(buffer.data());
        // Writes what FillBuffer produced, which may be less than the whole buffer.
        wav.Write(buffer.data(), size_t(engine.SamplesWritten()) * EngineSampleBytes);
        progress.Update(tracker.Frames());
        if (engine.Ended()) break;
    }
    // The tracker goes out of scope before the engine, so the pointer is cleared first.
    engine.Observer = nullptr;
    progress.Finish();
    wav.Close();
    if (registers) {
        registers->close();
        // Closing flushes the stream, so testing it afterwards also catches errors that appear
        // only then, such as a full disk.
        if (!*registers) {
            std::cerr << "halvaren-render: cannot write " << o.registers << "\n";
            return ExitCannotWrite;
        }
    }
    return ExitOk;
}

std::atomic<bool> Interrupted{false};

// The handler only sets the flag; the play loop polls it and does the stopping, which is not work
// for a signal handler.
extern "C" void OnInterrupt(int) { Interrupted = true; }

// Plays the song through the sound device until it ends or Ctrl+C.
int PlayThroughDevice(const RenderOptions& o, TModule& module) {
    // Declared before the output that uses it, so it is destroyed after it.
    platform::MessageQueue window;
    WaveOutput output(window, EngineSettings(o));
    output.Engine().Start(module);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (!o.quiet) {
        // Widened to 64 bits before the multiplication, which could overflow an int from about 2.1
        // million frames. At InterruptFreq 50000, 9000 frames give 180 seconds, printed as 3:00.
        const int seconds = int(int64_t(ModuleLength(module)) * 1000 / output.Engine().Synth.InterruptFreq);
        std::fprintf(stderr, "Playing %s (%d:%02d). Ctrl+C stops.\n",
                     module.Title.empty() ? o.input.c_str() : module.Title.c_str(), seconds / 60, seconds % 60);
    }
    output.StartPlaying();
    // A device that fails to open is reported by message, so the queue is checked before seeking
    // or waiting.
    if (window.Remove(WindowMessage::OutputFailed)) return ExitDevice;  // the reason is already on stderr
    if (o.seek > 0) output.Seek(int32_t(o.seek));
    for (;;) {
        // Wakes at least every 50 ms, so the interrupt flag is seen even when no message comes.
        const auto message = window.WaitTake(std::chrono::milliseconds(50));
        if (message && message->Message == WindowMessage::OutputEnded) {
            output.CloseOutput();
            return ExitOk;
        }
        if (Interrupted) {
            output.StopPlaying();
            // The shell convention for a program ended by SIGINT, 128 + 2; SIGTERM gives the same
            // code here.
            return 130;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "halvaren-render: " << error << "\nTry 'halvaren-render --help'.\n";
        return ExitUsage;
    }
    const RenderOptions& o = *options;
    // Handled before loading, so help does not touch the input.
    if (o.help) {
        std::fputs(UsageText, stdout);
        return ExitOk;
    }


    // The loader fills the first module in place and sets the second only when the file holds one.
    ModulePtr module = CreateModule(), second;
    TLoadResult loaded;
    try {
        loaded = LoadModule(o.input, *module, &second, [&](const std::string&) { return o.answerYes; });
    } catch (const FileError& e) {
        std::cerr << "halvaren-render: " << o.input << ": " << e.what() << "\n";
        return ExitCannotRead;
    }
    // A load can fail without an exception: Imported is then false, and a nonzero type still names
    // the format.
    if (!loaded.Imported) {
        std::cerr << "halvaren-render: " << o.input << ": unsupported format ("
                  << (loaded.Type ? ModuleTypeName(loaded.Type) : "not a chip-music module") << ")\n";
        return ExitUnsupported;
    }
    // Info comes before playing and rendering, so with it neither the device nor an output file is
    // opened.
    if (o.info) {
        PrintInfo(*module, loaded.Type, loaded.SecondType, second != nullptr);
        return ExitOk;
    }
    // Playing and rendering have separate try blocks because the same exception type must give
    // different exit codes: ExitDevice here, ExitCannotWrite below.
    if (o.play) {
        try {
            return PlayThroughDevice(o, *module);
        } catch (const std::exception& e) {
            std::cerr << "halvaren-render: " << e.what() << "\n";
            return ExitDevice;
        }
    }
    try {
        return RenderToFiles(o, *module, second.get());
    } catch (const std::exception& e) {
        std::cerr << "halvaren-render: " << e.what() << "\n";
        return ExitCannotWrite;
    }
}
