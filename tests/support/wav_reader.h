// Reads a PCM WAV file written by halvaren-render (or any canonical 16-bit one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::test {

struct WavData {
    int Channels = 0;
    int SampleRate = 0;
    int Bits = 0;
    size_t HeaderBytes = 0;     // bytes before the sample data
    std::vector<int16_t> Pcm;   // interleaved
};

// Throws std::runtime_error when the file is not a PCM WAV.
WavData ReadWav(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace halvaren::test
