// Where rendered sound goes: a WAV, bare PCM or an encoded file (encoded_sink.h: FLAC, Ogg Vorbis, Opus,
// MP3) in an output file, or memory (for tests). Sound is 16-bit stereo little-endian at 44100 Hz; bytes
// are whole sample frames of 4 bytes.
//
// Contract: Write takes sound in order; Finish completes the file (the WAV's sizes) and commits it.
// Errors throw ToolError: a WAV refuses to pass the format's 4 GiB limit (exit 4) rather than wrap its
// sizes; the encoded formats have no such limit. A sink destroyed without Finish leaves nothing behind
// (the output file removes itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_path.h"
#include "output_file.h"
#include "output_format.h"

namespace halvaren::tool {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void Write(const uint8_t* data, size_t bytes) = 0;
    virtual void Finish() = 0;
};

// What a file says of its song; an empty text is left out.
struct Tags {
    std::string Title, Artist, Album;
    std::string Software;  // the encoder: the tool's name and version
    bool Empty() const { return Title.empty() && Artist.empty() && Album.empty() && Software.empty(); }
};

// Bytes of sound a WAV can hold: its sizes are 32-bit and the RIFF size counts 36 header bytes too
// (and the tags' chunk, which WavSink checks as it writes).
constexpr uint64_t WavMaxDataBytes = 0xFFFFFFFFull - 36;

// The header of 16-bit stereo PCM at `sampleRate`: the canonical 44 bytes without tags, and with them
// a LIST INFO chunk (INAM title, IART artist, IPRD album, ISFT software) before the data chunk. A
// streamed header (the size not known while writing) has both sizes all-ones, as streaming readers expect.
std::vector<uint8_t> WavHeader(int32_t sampleRate, uint64_t dataBytes, bool streamed, const Tags& tags = {});

// A WAV in `file`: the header is patched with the final sizes when the file can seek, and streamed
// otherwise. libsndfile writes no WAV into a pipe, so the tool keeps this writer of its own.
class WavSink : public SoundSink {
public:
    WavSink(OutputFile& file, int32_t sampleRate, const Tags& tags);
    void Write(const uint8_t* data, size_t bytes) override;
    void Finish() override;

private:
    OutputFile& file_;
    int32_t rate_;
    Tags tags_;
    uint64_t headerBytes_ = 0;
    uint64_t dataBytes_ = 0;
};

// Bare PCM in `file`.
class RawSink : public SoundSink {
public:
    explicit RawSink(OutputFile& file) : file_(file) {}
    void Write(const uint8_t* data, size_t bytes) override { file_.Write(data, bytes); }
    void Finish() override { file_.Commit(); }

private:
    OutputFile& file_;
};

// The sink of `format` into an output file; `tags` go where the format carries them.
std::unique_ptr<SoundSink> MakeSink(OutputFile& file, int32_t sampleRate, OutputFormat format, const Tags& tags);

// The player's sound path (audio/sound_path.h) in front of another sink, as fresh as a device the
// player opens: the high-pass, the fade-in from the first sample, the master volume (percent, as the
// player's slider gives it), and on Finish the fade-out a device plays behind the last sample.
class PlayerSoundSink : public SoundSink {
public:
    PlayerSoundSink(std::unique_ptr<SoundSink> inner, int32_t sampleRate, int masterVolumePercent);
    void Write(const uint8_t* data, size_t bytes) override;
    void Finish() override;

private:
    std::unique_ptr<SoundSink> inner_;
    audio::SoundPath path_;
    std::vector<int32_t> in_;
    std::vector<int16_t> out_;
    std::vector<uint8_t> bytes_;
};

// Keeps the sound in memory.
class MemorySink : public SoundSink {
public:
    void Write(const uint8_t* data, size_t bytes) override { Bytes.insert(Bytes.end(), data, data + bytes); }
    void Finish() override { Finished = true; }
    std::vector<uint8_t> Bytes;
    bool Finished = false;
};

}  // namespace halvaren::tool
