// What every chip-music fuzz target does with a module it managed to import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/module.h"

namespace halvaren::fuzz {

// Engine set-up, once per process.
void SetUpEngineOnce();

// Length and position counting, a few hundred frames of the player, a seek, and one second of
// rendering through the fast routine, compared with the literal routine on its first buffer.
// Aborts (a finding) when the two routines disagree. `knob` varies the seek target.
void ExerciseModule(TModule& module, TModule* second, uint32_t knob);

}  // namespace halvaren::fuzz
