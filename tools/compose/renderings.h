// The arrangement written as a PT3 module (three channels of the sound chip) and as an IT module
// (sample mode, with instruments synthesized here).
#pragma once

#include <cstdint>
#include <vector>

#include "arrangement.h"

namespace halvaren::compose {

// `volumeTrim` moves every volume of the chip song by that many steps (kept within 1..15).
std::vector<uint8_t> RenderPt3(const SongSource& song, const Score& score, int volumeTrim = 0);
// The tracker song's gain: `globalVolume` 0..128 and `mixingVolume` 0..128 (48 is the usual).
std::vector<uint8_t> RenderIt(const SongSource& song, const Score& score, int globalVolume = 128, int mixingVolume = 48);

}  // namespace halvaren::compose
