// Drives the engine the way the player and the command-line tool do, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/module.h"
#include "engine/module_file.h"

namespace halvaren::test {

// SetSynthFormat(44100, 2, 16), the chip count and the volume with its level tables.
void SetUpEngine(int volume = 40, int chips = 1);

// Imports PT3 bytes as a file of that content would be imported.
ModulePtr ImportPt3Bytes(const std::vector<uint8_t>& bytes, ModulePtr* second = nullptr);

// Imports bytes of any format code into an existing module (as the player's current module is reused).
void ImportBytes(uint8_t type, const std::vector<uint8_t>& bytes, TModule& module, ModulePtr* second = nullptr);
ModulePtr ImportBytes(uint8_t type, const std::vector<uint8_t>& bytes);

// Selects chip 1 with the module's speed at position 0 and resets the engine, as a load does.
void StartSong(TModule& module);

struct Rendered {
    std::vector<int16_t> pcm;  // interleaved left, right
    std::vector<std::array<uint8_t, 14>> registers;  // chip 1, one entry per rendered frame
    std::vector<int32_t> bufferSizes;  // SamplesWritten of each FillBuffer call
};

// Calls FillBuffer until the song ends or `maxFrames` frames are rendered (negative: no limit).
Rendered RenderSong(long maxFrames = -1);

}  // namespace halvaren::test
