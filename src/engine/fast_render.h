// The fast render routine: the same samples as RenderTicks, computed from event to event.
//
// Between two register writes the chip's output is piecewise constant: it changes only when a tone
// flips, the noise register steps or the envelope moves, and only when that generator is heard. The
// routine jumps from one such event to the next, feeds each change of the input into the filter as a
// step (the change times FilterK, added once to the next 33 ticks' sums), and averages the filtered
// ticks per sample exactly as RenderTicks does. Counters of generators that are not heard are brought
// forward in closed form at the end of the call.
//
// Contract: it reads and leaves every piece of the engine's state (chips, filter delay lines, sample
// clock) exactly as RenderTicks would, so the two may be swapped between any two calls. Same thread
// and real-time rules as RenderTicks: no allocation, no lock, no floating point.
#pragma once

#include <cstdint>
#include <span>

#include "engine/chip_engine.h"

namespace halvaren {

void RenderTicksFast(ChipEngine& engine, std::span<int16_t> buffer);

namespace detail {

// Closed forms of the generators' counters over `ticks` ticks; each returns the number of flips or
// steps in that time and leaves the counter as `ticks` calls of StepChip would.
uint32_t AdvanceTone(uint16_t& counter, uint16_t period, uint32_t ticks);
uint32_t AdvanceNoise(uint16_t& counter, uint8_t noise, uint32_t ticks);
uint32_t AdvanceEnvelope(uint32_t& counter, uint16_t period, uint32_t ticks);

// Steps of the noise register until its output changes; `shift` becomes the register then.
uint32_t StepsToNoiseChange(uint32_t& shift);

}  // namespace detail

}  // namespace halvaren
