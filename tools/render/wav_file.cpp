/*
 * Streams PCM into a WAV file whose length is not known in advance. The constructor writes a
 * header with zero sizes, Write appends samples and counts them in dataBytes_, and Close writes
 * the header again with the final count.
 */
#include "wav_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace halvaren::tool {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Low half first, giving the little-endian order RIFF requires on any host.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int32_t sampleRate, int16_t channels, int16_t bits)
    : path_(path), rate_(sampleRate), channels_(channels), bits_(bits) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    WriteHeader();
}

// Only releases the handle; without Close the header keeps its zero sizes.
WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

void WavWriter::WriteHeader() {
    uint8_t h[44];
    // Bytes per sample frame: 2 channels of 16 bits give 4, hence 176400 bytes per second at 44100
    // Hz.
    const uint16_t align = uint16_t(channels_ * (bits_ / 8));
    const uint32_t data = uint32_t(dataBytes_);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, uint16_t(channels_));
    Put32(h + 24, uint32_t(rate_));
    Put32(h + 28, uint32_t(rate_) * align);
    Put16(h + 32, align);
    Put16(h + 34, uint16_t(bits_));
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

void WavWriter::Write(const uint8_t* data, size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, file_) != bytes)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    dataBytes_ += bytes;
}

void WavWriter::Close() {
    if (!file_) return;
    WriteHeader();
    const int rc = std::fclose(file_);
    // Cleared before the throw so that the destructor does not close the file twice.
    file_ = nullptr;
    if (rc != 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace halvaren::tool
