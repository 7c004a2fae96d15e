// FLAC output through libFLAC: the only header of the tool that includes it.
#pragma once

#include <FLAC/stream_encoder.h>

#include <exception>
#include <memory>
#include <vector>

#include "sound_sink.h"

namespace halvaren::tool {

// Lossless FLAC (16-bit stereo) in `file`: the header is completed (sample count, MD5) when the file
// can seek. Destroyed without Finish, it leaves the file to remove itself.
class FlacSink : public SoundSink {
public:
    FlacSink(OutputFile& file, int32_t sampleRate);
    ~FlacSink() override;
    void Write(const uint8_t* data, size_t bytes) override;
    void Finish() override;

    // For libFLAC's callbacks: false once writing failed (the error is kept for Write or Finish).
    bool Put(const uint8_t* data, size_t bytes);
    void MoveTo(uint64_t offset) { position_ = offset; }
    uint64_t Position() const { return position_; }

private:
    struct EncoderDeleter {
        void operator()(FLAC__StreamEncoder* encoder) const;
    };
    void ThrowKeptError();
    OutputFile& file_;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder_;
    std::vector<int32_t> samples_;  // interleaved, as libFLAC takes them
    uint64_t position_ = 0;         // in bytes, where libFLAC writes next
    std::exception_ptr error_;
};

}  // namespace halvaren::tool
