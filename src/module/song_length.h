// Song length and position, counted in frames (calls of PlayModuleFrame).
//
// Contract: pure functions of a module (and, for CurrentFrame, of the player's state). They read only
// the module's positions and patterns, so they may run on any thread while the module plays. A speed
// of 0 counts 256 frames a row, as the player plays it.
#pragma once

#include <cstdint>

#include "module/module.h"
#include "module/player.h"

namespace halvaren {

int32_t ModuleLength(const Module& module);
int32_t FramesBeforePosition(const Module& module, int32_t count, uint8_t& delay);
int32_t FramesInPattern(const Module& module, int32_t position, uint8_t delay, int32_t rows);

// The frame at which the row being played ends, from the player's Position and Row (each read as
// one 32-bit value, so another thread may call this while the player runs).
int32_t CurrentFrame(const Module& module, const ChipState& state);

}  // namespace halvaren
