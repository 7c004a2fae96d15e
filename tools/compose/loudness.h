// The loudness of a song as the player sounds it (EBU R128, measured with libebur128): chip songs
// through the chip engine at the player's volume, tracker songs through the tracker layer's render.
// Every song of the collection is brought near one target, so the disk plays at one loudness.
#pragma once

#include <cstdint>
#include <vector>

namespace halvaren::compose {

// The disk's one loudness: a chip song keeps its loudest passes below the chip's top volume (so its
// last return can stand above them) and still comes within 1 LU of it.
constexpr double TargetLufs = -18.7;

struct Loudness {
    double IntegratedLufs = 0;  // gated integrated loudness
    double RangeLu = 0;         // loudness range
};

// Both throw std::runtime_error when the module does not load.
Loudness MeasurePt3(const std::vector<uint8_t>& bytes);
Loudness MeasureIt(const std::vector<uint8_t>& bytes);

}  // namespace halvaren::compose
