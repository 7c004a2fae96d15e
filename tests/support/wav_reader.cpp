/*
 * Reads a whole file into memory, then walks its RIFF chunks from byte 12 to the data chunk,
 * picking up the format from a fmt chunk on the way.
 */
#include "support/wav_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace halvaren::test {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

WavData ReadWav(const std::string& path) {
    const auto b = ReadBytes(path);
    // Values are little-endian: bytes 0x44 0xAC give 0xAC44, which is 44100. An offset past the
    // end makes at() throw std::out_of_range.
    auto u16 = [&](size_t at) { return uint32_t(b.at(at) | b.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a RIFF/WAVE file");
    WavData w;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            if (u16(at + 8) != 1) throw std::runtime_error(path + " is not PCM");
            w.Channels = int(u16(at + 10));
            w.SampleRate = int(u32(at + 12));
            w.Bits = int(u16(at + 22));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            w.HeaderBytes = at + 8;
            if (w.HeaderBytes + size > b.size()) throw std::runtime_error(path + ": data chunk is cut short");
            // A leftover odd byte is dropped: a size of 5 yields two samples.
            for (size_t i = 0; i + 1 < size; i += 2) w.Pcm.push_back(int16_t(u16(w.HeaderBytes + i)));
            return w;
        }
        // An odd chunk is followed by a pad byte that its size leaves out: a size of 5 moves on by
        // 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + " has no data chunk");
}

}  // namespace halvaren::test
