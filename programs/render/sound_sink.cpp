/*
 * Lays rendered PCM down as files. MakeSink picks a sink by format; WavSink writes its header on
 * construction, so that the sound lands behind it, counts the bytes that pass, and in Finish puts
 * the final sizes over the first header if the file can seek. PlayerSoundSink stands in front of
 * another sink and filters the sound on its way there. Finish comes last and once, since it
 * commits the file.
 */
#include "sound_sink.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "encoded_sink.h"
#include "tool_error.h"

namespace halvaren::tool {

namespace {

// Low byte first whatever the host's own order: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

constexpr int16_t Channels = 2, Bits = 16;

}  // namespace

namespace {

// The LIST INFO chunk of the tags: each text NUL-terminated and padded to an even size.
std::vector<uint8_t> InfoChunk(const Tags& tags) {
    if (tags.Empty()) return {};
    std::vector<uint8_t> c(12);
    std::memcpy(&c[0], "LIST", 4);
    std::memcpy(&c[8], "INFO", 4);
    const std::pair<const char*, const std::string*> fields[] = {
        {"INAM", &tags.Title}, {"IART", &tags.Artist}, {"IPRD", &tags.Album}, {"ISFT", &tags.Software}};
    for (const auto& [id, text] : fields) {
        if (text->empty()) continue;
        // The size field counts the NUL but not the padding byte: "Song" has size 5 and takes 8 +
        // 5 + 1 = 14 bytes. The resize fills with zeros, which supplies both NUL and padding; it
        // may also move the buffer, so positions are kept as indices.
        const size_t size = text->size() + 1, at = c.size();
        c.resize(at + 8 + size + (size & 1), 0);
        std::memcpy(&c[at], id, 4);
        Put32(&c[at + 4], uint32_t(size));
        std::memcpy(&c[at + 8], text->data(), text->size());
    }
    Put32(&c[4], uint32_t(c.size() - 8));
    return c;
}

}  // namespace

std::vector<uint8_t> WavHeader(int32_t sampleRate, uint64_t dataBytes, bool streamed, const Tags& tags) {
    const std::vector<uint8_t> info = InfoChunk(tags);
    std::vector<uint8_t> h(44 + info.size());
    const uint16_t align = uint16_t(Channels * (Bits / 8));
    const uint32_t data = streamed ? 0xFFFFFFFFu : uint32_t(dataBytes);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4000 bytes of sound without tags give 4036.
    Put32(&h[4], streamed ? 0xFFFFFFFFu : uint32_t(36 + info.size() + dataBytes));
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);  // PCM
    Put16(&h[22], uint16_t(Channels));
    Put32(&h[24], uint32_t(sampleRate));
    Put32(&h[28], uint32_t(sampleRate) * align);
    Put16(&h[32], align);
    Put16(&h[34], uint16_t(Bits));
    std::copy(info.begin(), info.end(), h.begin() + 36);
    std::memcpy(&h[36 + info.size()], "data", 4);
    Put32(&h[40 + info.size()], data);
    return h;
}

WavSink::WavSink(OutputFile& file, int32_t sampleRate, const Tags& tags) : file_(file), rate_(sampleRate), tags_(tags) {
    const auto header = WavHeader(rate_, 0, !file_.Seekable(), tags_);
    headerBytes_ = header.size();
    file_.Write(header.data(), header.size());
}

void WavSink::Write(const uint8_t* data, size_t bytes) {
    // The header beyond 44 bytes is the tags' chunk, which takes its share of the RIFF size.
    // Checking before the write refuses the block whole, with the count unchanged.
    if (file_.Seekable() && headerBytes_ - 44 + dataBytes_ + bytes > WavMaxDataBytes)
        throw ToolError(ExitCode::CannotWrite, "the WAV would pass the format's 4 GiB limit; render less with --seconds, or write a .flac or --raw");
    file_.Write(data, bytes);
    dataBytes_ += bytes;
}

void WavSink::Finish() {
    if (file_.Seekable()) {
        // The same tags give a header of the same length, so it covers the first one exactly and
        // touches no sound.
        const auto header = WavHeader(rate_, dataBytes_, false, tags_);
        file_.WriteAt(0, header.data(), header.size());
    }
    file_.Commit();
}

PlayerSoundSink::PlayerSoundSink(std::unique_ptr<SoundSink> inner, int32_t sampleRate, int masterVolumePercent)
    : inner_(std::move(inner)), path_(sampleRate, Channels) {
    // The same float the player's slider makes, so that the volume factor is the same too.
    path_.SetVolume(float(masterVolumePercent) / 100.0f);
}

void PlayerSoundSink::Write(const uint8_t* data, size_t bytes) {
    const size_t frames = bytes / (Channels * 2);
    in_.resize(frames * Channels);
    out_.resize(frames * Channels);
    // The cast through 16 bits restores the sign: FF FF becomes -1, not 65535.
    for (size_t i = 0; i < in_.size(); ++i) in_[i] = int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
    path_.Process(in_.data(), frames, out_.data(), frames);
    bytes_.resize(out_.size() * 2);
    for (size_t i = 0; i < out_.size(); ++i) Put16(&bytes_[2 * i], uint16_t(out_[i]));
    inner_->Write(bytes_.data(), bytes_.size());
}

void PlayerSoundSink::Finish() {
    const size_t tail = path_.TailFrames();
    out_.assign(tail * Channels, 0);
    // With no input the path gives out only its tail, which must reach the inner sink before that
    // one finishes.
    path_.Process(nullptr, 0, out_.data(), tail);
    bytes_.resize(out_.size() * 2);
    for (size_t i = 0; i < out_.size(); ++i) Put16(&bytes_[2 * i], uint16_t(out_[i]));
    inner_->Write(bytes_.data(), bytes_.size());
    inner_->Finish();
}

std::unique_ptr<SoundSink> MakeSink(OutputFile& file, int32_t sampleRate, OutputFormat format, const Tags& tags) {
    switch (format) {
        case OutputFormat::Raw: return std::make_unique<RawSink>(file);
        case OutputFormat::Wav: return std::make_unique<WavSink>(file, sampleRate, tags);
        default: return std::make_unique<EncodedSink>(file, sampleRate, format, tags);
    }
}

}  // namespace halvaren::tool
