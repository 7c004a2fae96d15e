// The rendering loop: runs the module player once per frame and the chips tick by tick, filters every
// tick through a 33-tap low-pass filter and averages the ticks of each output sample into 16-bit stereo.
// The engine's own parts; ChipEngine (chip_engine.h) is the interface to the rest of the program.
//
// Contract: everything here runs on the thread that renders the engine it is given; nothing on the
// rendering path allocates, locks or uses floating point. A buffer is SamplesPerBuffer sample frames.
#pragma once

#include <cstdint>

#include "engine/chip_engine.h"

namespace halvaren {

// The format for a sample rate and chip count; designs the filter.
TSynthFormat MakeSynthFormat(int32_t sampleRate, int32_t chipCount);
void DesignFilter(TSynthFormat& synth);
// One tick through the filter: writes `x` at FilterIndex, advances it and returns the filtered value.
int32_t ApplyFilter(const TSynthFormat& synth, TRenderState& render, int32_t x, TFilt_K& delayLine);

void FillBuffer(ChipEngine& engine, uint8_t* buffer);
// Plays one frame of the chip's module, or keeps the chip silent once its song has ended.
void StepChipPlayer(ChipEngine& engine, int chip);
// Renders the current frame's ticks (or the rest of an incomplete frame) with the engine's routine.
void RenderFrame(ChipEngine& engine, uint8_t* buffer);
// The literal routine: tick by tick.
void RenderTicks(ChipEngine& engine, uint8_t* buffer);
// Clears the frame and sample counters.
void ResetFrameCounters(ChipEngine& engine);
// Writes sample `index` of the buffer, each side clamped to 16 bits (on the hot path of both routines).
inline void StoreSample(uint8_t* buffer, int32_t index, int32_t left, int32_t right) {
    auto clamp = [](int32_t v) { return uint16_t(int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v))); };
    uint8_t* p = buffer + size_t(index) * EngineSampleBytes;
    const uint16_t l = clamp(left), r = clamp(right);
    p[0] = uint8_t(l);
    p[1] = uint8_t(l >> 8);
    p[2] = uint8_t(r);
    p[3] = uint8_t(r >> 8);
}

}  // namespace halvaren
