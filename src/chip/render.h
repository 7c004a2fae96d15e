// The rendering loop: runs the module player once per frame and the chips tick by tick, filters every
// tick through a 33-tap low-pass filter and averages the ticks of each output sample into 16-bit stereo.
//
// Contract:
// - SetSynthFormat runs once before anything else of the engine.
// - FillBuffer and everything it calls run on the thread that renders (the output thread, or the
//   command-line tool's thread). ResetEngine and the seek run on the window's thread, only while that
//   thread is held or stopped. Nothing on the rendering path allocates, locks or uses floating point.
// - A buffer is SamplesPerBuffer sample frames of 4 bytes: left then right, signed 16-bit little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/module.h"

namespace halvaren {

using TFilt_K = std::vector<int32_t>;

// The synthesis format, fixed by SetSynthFormat.
struct TSynthFormat {
    int32_t SampleRate = 0;        // output samples per second
    int32_t NumChannels = 0;
    int32_t SampleBits = 0;
    int32_t AYClock = 0;           // Hz
    int32_t InterruptFreq = 0;     // frames per second × 1000
    uint32_t TicksPerSample = 0;   // 16.16 ticks
    int32_t TicksPerFrame = 0;     // ticks
    int32_t BufferCount = 0;
    int32_t BufferMs = 0;
    int32_t SamplesPerBuffer = 0;  // sample frames
    int32_t FilterOrder = 0;
    int32_t ChipCount = 1;         // 1 or 2
    TFilt_K FilterK;               // FilterOrder + 1 coefficients, 8.24
};

// Everything the rendering loop carries from tick to tick and buffer to buffer.
struct TRenderState {
    int32_t TickLeft = 0;  // sums of the current tick
    int32_t TickRight = 0;
    int32_t SampleAccL = 0;  // sums of the ticks of the sample being built
    int32_t SampleAccR = 0;
    uint8_t TicksInSample = 0;
    uint32_t SampleClock = 0;  // 16.16: upper half is the tick count at which the next sample is due
    uint32_t FrameTicks = 0;   // ticks rendered of the current frame
    uint32_t FrameTickTarget = 0;
    bool FrameIncomplete = false;  // the buffer filled before the current frame was rendered
    bool FramePending = false;     // a seek computed a frame that has not been rendered yet
    int32_t SamplesWritten = 0;    // sample frames in the current buffer
    std::array<bool, 3> ChipEnded{};  // [1], [2]
    bool AllChipsEnded = false;
    TFilt_K FilterBufL;  // delay lines, FilterOrder + 1 entries
    TFilt_K FilterBufR;
    int32_t FilterIndex = 0;  // slot of the next input
};

extern TSynthFormat Synth;
extern TRenderState Render;

// Renders the current frame's ticks into the buffer. RenderTicks is the literal routine, kept as the
// reference; RenderTicksFast (the default) gives the same samples much faster.
using TRenderCallback = void (*)(uint8_t* buffer);
extern TRenderCallback RenderCallback;

// Watches the frames FillBuffer computes; used by the command-line tool. All calls run on the thread
// that renders. Absent (nullptr) during normal playback.
class TFrameObserver {
public:
    virtual ~TFrameObserver() = default;
    // A frame's registers are computed and the frame is about to be rendered.
    virtual void FrameComputed() = 0;
    // Asked before the next frame is computed; false makes FillBuffer return early.
    virtual bool WantsNextFrame() = 0;
};
extern TFrameObserver* FrameObserver;

void SetSynthFormat(int32_t rate, int32_t channels, int32_t bits);
void DesignFilter();
int32_t ApplyFilter(int32_t x, TFilt_K& delayLine);
void FillBuffer(uint8_t* buffer);
void StepChipPlayer();
void RenderFrame(uint8_t* buffer);
void RenderTicks(uint8_t* buffer);
void ResetEngine(bool resetChannelDefaults);

// Clears the frame and sample counters (part of every chip reset).
void ResetFrameCounters();

// Bytes of one buffer: SamplesPerBuffer × block alignment.
inline size_t BufferBytes() { return size_t(Synth.SamplesPerBuffer) * 4; }

}  // namespace halvaren
