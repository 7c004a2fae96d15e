// Drives an engine the way the player and the command-line tool do, for tests. Tests share one
// engine, made anew by SetUpEngine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/chip_engine.h"
#include "module/module.h"
#include "module/module_file.h"
#include "module/pt3_import.h"

namespace halvaren::test {

// The shared test engine (44100 Hz) with the chip count and the volume; it renders with the literal
// routine unless a test chooses the fast one.
ChipEngine& SetUpEngine(int volume = 40, int chips = 1);
ChipEngine& Engine();

// Imports PT3 bytes as a file of that content would be imported.
ModulePtr ImportPt3Bytes(const std::vector<uint8_t>& bytes, ModulePtr* second = nullptr,
                         const YesNoQuestion& askTurboSound = {});

// Imports bytes of any format code into an existing module (as the player's current module is reused).
void ImportBytes(ModuleType type, const std::vector<uint8_t>& bytes, Module& module, ModulePtr* second = nullptr,
                 const YesNoQuestion& askTurboSound = {});
ModulePtr ImportBytes(ModuleType type, const std::vector<uint8_t>& bytes);

// The importer alone, without the structure check that every import above makes first: for what the
// importers themselves do with bytes that hold no song (an empty position list, a pattern without
// rows, a loop position past the list, streams that run off the data).
void ImportBytesUnchecked(ModuleType type, const std::vector<uint8_t>& bytes, Module& module,
                          ModulePtr* second = nullptr, const YesNoQuestion& askTurboSound = {});
ModulePtr ImportBytesUnchecked(ModuleType type, const std::vector<uint8_t>& bytes, ModulePtr* second = nullptr,
                               const YesNoQuestion& askTurboSound = {});

// Starts the module on chip 1 of the shared engine, as a load does.
void StartSong(const Module& module);

// One frame of the module player on chip 1 of the shared engine.
FrameResult PlayFrame();

struct Rendered {
    std::vector<int16_t> Pcm;  // interleaved left, right
    std::vector<std::array<uint8_t, 14>> Registers;  // chip 1, one entry per rendered frame
    std::vector<int32_t> BufferSizes;  // what each FillBuffer call returned
};

// The samples RenderSong asks FillBuffer for by default: 100 ms at 44100 Hz.
constexpr int32_t TestBufferSamples = 4410;

// Calls FillBuffer with room for `bufferSamples` until the song ends or `maxFrames` frames are
// rendered (negative: no limit).
Rendered RenderSong(ChipEngine& engine, long maxFrames = -1, int32_t bufferSamples = TestBufferSamples);
inline Rendered RenderSong(long maxFrames = -1, int32_t bufferSamples = TestBufferSamples) {
    return RenderSong(Engine(), maxFrames, bufferSamples);
}

}  // namespace halvaren::test
