// A canonical 44-byte-header PCM WAV writer (16-bit stereo), streaming; sizes patched on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace halvaren::tool {

class WavWriter {
public:
    // Throws std::runtime_error when the file cannot be created.
    WavWriter(const std::string& path, int32_t sampleRate, int16_t channels, int16_t bits);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void Write(const uint8_t* data, size_t bytes);
    // Writes the final sizes; throws on a write error.
    void Close();

private:
    void WriteHeader();
    std::FILE* file_ = nullptr;
    std::string path_;
    int32_t rate_;
    int16_t channels_, bits_;
    uint64_t dataBytes_ = 0;
};

}  // namespace halvaren::tool
