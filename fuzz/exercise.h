// What every chip-music fuzz target does with a module it managed to import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/module.h"

namespace halvaren::fuzz {

// On an engine of its own: length and position counting, a few hundred frames of the player, a seek, and one second of
// rendering through the fast routine, compared with the literal routine on its first buffer.
// Aborts (a finding) when the two routines disagree. `knob` varies the seek target.
void ExerciseModule(const Module& module, const Module* second, uint32_t knob);

}  // namespace halvaren::fuzz
