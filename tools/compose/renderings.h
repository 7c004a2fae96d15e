// The arrangement written as a PT3 module (three channels of the sound chip) and as an IT module
// (sample mode, with instruments synthesized here).
#pragma once

#include <cstdint>
#include <vector>

#include "arrangement.h"

namespace halvaren::compose {

std::vector<uint8_t> RenderPt3(const SongSource& song, const Score& score);
std::vector<uint8_t> RenderIt(const SongSource& song, const Score& score);

}  // namespace halvaren::compose
