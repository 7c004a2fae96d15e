// The chip-music engine: plays PT3, PT2 and STP modules on one or two emulated AY-3-8910 / YM2149
// chips and renders them as 16-bit stereo samples.
//
// Contract:
// - Errors: the constructor throws std::invalid_argument for a sample rate outside 8000..192000;
//   nothing else throws, and every other value out of range is taken as described below, never refused.
// - A ChipEngine is a value: it owns every piece of a song's playback (the chips, the player's state of
//   each chip, channel settings included, the rendering loop's state and filter, the level tables). Two
//   engines share nothing and may render on two threads at once. A copy of an engine is a snapshot: it
//   plays on from the same place, alone.
// - The modules it plays are not owned and are only read: they must outlive the engine's use of them
//   and must not change while it plays them. Any number of engines, and both chips of one engine, may
//   play one module at once.
// - Threads: one thread drives an engine (Start, FillBuffer, SeekToFrame, Restart). While it renders,
//   another thread may call only SetVolume (the level tables are replaced one 32-bit entry at a time)
//   and CurrentFrame (reads two 32-bit values). Whoever renders on another thread holds that thread
//   around Start and SeekToFrame; the engine itself knows no threads and takes no locks.
// - Nothing on the rendering path (FillBuffer) allocates, locks, throws or uses floating point.
// - Units: a frame is one call of the module player, 48.828 frames a second (InterruptFreq / 1000);
//   a tick is 8 periods of the 1.75 MHz chip clock, 4480 ticks a frame; a sample is one stereo sample
//   frame, two int16_t values (left then right), at the settings' sample rate. The caller chooses how
//   many samples each FillBuffer renders: the samples do not depend on it.
// - Out of range: a chip count other than 2 plays one chip; a volume is clamped to 0..64; a seek past
//   the end of the song leaves the engine at the song's end (FillBuffer renders one frame of silence,
//   then returns 0); a seek to frame 0 or below starts the song from its beginning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chip/ay_chip.h"
#include "module/module.h"
#include "module/player.h"

namespace halvaren {

// The engine always renders 16-bit stereo.
constexpr int32_t EngineChannels = 2;
constexpr int32_t EngineSampleBits = 16;
constexpr size_t EngineSampleBytes = 4;  // bytes of one stereo sample in 16-bit PCM (a file or a device)

struct EngineSettings {
    int32_t SampleRate = 44100;  // output samples per second, 8000..192000
    int32_t ChipCount = 1;       // 2 plays a second module (Turbo Sound) on a second chip
    int32_t Volume = 40;         // 0..64 (MaxVolume), the player's setting
};

using FilterTaps = std::vector<int32_t>;

// The synthesis format, derived from the settings when the engine is made.
struct SynthFormat {
    int32_t SampleRate = 0;        // output samples per second
    int32_t AYClock = 0;           // Hz
    int32_t InterruptFreq = 0;     // frames per second × 1000
    uint32_t TicksPerSample = 0;   // 16.16 ticks
    int32_t TicksPerFrame = 0;     // ticks
    int32_t FilterOrder = 0;
    int32_t ChipCount = 1;         // 1 or 2
    FilterTaps FilterK;               // FilterOrder + 1 coefficients, 8.24
};

// Everything the rendering loop carries from tick to tick and buffer to buffer.
struct RenderState {
    int32_t TickLeft = 0;  // filtered value of the last tick
    int32_t TickRight = 0;
    int32_t SampleAccL = 0;  // sums of the ticks of the sample being built
    int32_t SampleAccR = 0;
    uint8_t TicksInSample = 0;
    uint32_t SampleClock = 0;  // 16.16: upper half is the tick count at which the next sample is due
    uint32_t FrameTicks = 0;   // ticks rendered of the current frame
    uint32_t FrameTickTarget = 0;
    bool FrameIncomplete = false;  // the buffer filled before the current frame was rendered
    bool FramePending = false;     // a seek computed a frame that has not been rendered yet
    int32_t SamplesWritten = 0;    // samples the current FillBuffer has written
    std::array<bool, MaxChips + 1> ChipEnded{};  // [1], [2]
    bool AllChipsEnded = false;
    FilterTaps FilterBufL;  // delay lines, FilterOrder + 1 entries
    FilterTaps FilterBufR;
    int32_t FilterIndex = 0;  // slot of the next input
};

// RenderTicks is the literal routine, kept as the reference; the fast one gives the same samples.
enum class RenderRoutine : uint8_t { Fast, Literal };

// Watches the frames FillBuffer computes (the command-line tool writes registers with it). Called on
// the thread that renders.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // A frame's registers are computed (in the engine's Chips) and the frame is about to be rendered.
    virtual void FrameReady() = 0;
    // Asked before the next frame is computed; false makes FillBuffer return early.
    virtual bool WantsNextFrame() = 0;
};

struct ChipEngine {
    explicit ChipEngine(const EngineSettings& settings = {});

    // Plays `module` on chip 1 (and `second` on chip 2 when there are two chips; without one, chip 2
    // is silent) from its first position. `second` may be `module` itself.
    void Start(const Module& module, const Module* second = nullptr);
    // Back to the start of the modules playing now, channel settings included.
    void Restart();
    // Renders the next samples into `stereo`, interleaved left and right, at most stereo.size() / 2 of
    // them, and returns how many. Fewer than asked only at the song's end (or when the observer stops
    // the call); 0 once the song has ended, and for a span shorter than one sample.
    int32_t FillBuffer(std::span<int16_t> stereo);
    // Restarts the song and computes frames up to `frame` on chip 1; the next FillBuffer renders from
    // there. A second chip starts again from its beginning.
    void SeekToFrame(int32_t frame);
    // 0..64; safe while another thread renders.
    void SetVolume(int32_t volume);
    // The frame at which the row chip 1 plays now ends; safe while another thread renders.
    int32_t CurrentFrame() const;

    bool Ended() const { return Render.AllChipsEnded; }
    // The module player's view of chip 1 or 2.
    ChipPlayback PlayerOf(int chip) { return {Modules[size_t(chip)], ChipStates[size_t(chip)], Chips[size_t(chip)]}; }

    // The state, plain data: a copy is a snapshot (the modules and the observer are shared, not copied).
    SynthFormat Synth;
    RenderState Render;
    std::array<AYChip, MaxChips + 1> Chips{};          // [1] and [2]; [0] unused
    std::array<ChipState, MaxChips + 1> ChipStates{};  // the player's state of each chip
    std::array<const Module*, MaxChips + 1> Modules{};  // what each chip plays; not owned
    LevelSettings Levels;
    LevelTables LevelTable{};
    RenderRoutine Routine = RenderRoutine::Fast;
    FrameObserver* Observer = nullptr;  // not owned
};

}  // namespace halvaren
