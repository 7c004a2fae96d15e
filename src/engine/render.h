// The rendering loop: runs the module player once per frame and the chips tick by tick, filters every
// tick through a 33-tap low-pass filter and averages the ticks of each output sample into 16-bit stereo.
// The engine's own parts; ChipEngine (chip_engine.h) is the interface to the rest of the program.
//
// Contract: everything here runs on the thread that renders the engine it is given; nothing on the
// rendering path allocates, locks or uses floating point. A buffer is a span of interleaved left and
// right int16_t values and holds buffer.size() / 2 samples.
#pragma once

#include <cstdint>
#include <span>

#include "engine/chip_engine.h"

namespace halvaren {

// The format for a sample rate and chip count; designs the filter.
SynthFormat MakeSynthFormat(int32_t sampleRate, int32_t chipCount);
void DesignFilter(SynthFormat& synth);
// One tick through the filter: writes `x` at FilterIndex, advances it and returns the filtered value.
int32_t ApplyFilter(const SynthFormat& synth, RenderState& render, int32_t x, FilterTaps& delayLine);

// Returns the samples written (Render.SamplesWritten).
int32_t FillBuffer(ChipEngine& engine, std::span<int16_t> buffer);
// Plays one frame of the chip's module, or keeps the chip silent once its song has ended.
void StepChipPlayer(ChipEngine& engine, int chip);
// Renders the current frame's ticks (or the rest of an incomplete frame) with the engine's routine,
// from sample Render.SamplesWritten of the buffer on, until the frame ends or the buffer is full; the
// buffer must have room for one more sample.
void RenderFrame(ChipEngine& engine, std::span<int16_t> buffer);
// The literal routine: tick by tick.
void RenderTicks(ChipEngine& engine, std::span<int16_t> buffer);
// Clears the frame and sample counters.
void ResetFrameCounters(ChipEngine& engine);
// Writes sample `index` of the buffer, each side clamped to 16 bits (on the hot path of both routines).
inline void StoreSample(int16_t* buffer, int32_t index, int32_t left, int32_t right) {
    auto clamp = [](int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    buffer[2 * size_t(index)] = clamp(left);
    buffer[2 * size_t(index) + 1] = clamp(right);
}

}  // namespace halvaren
