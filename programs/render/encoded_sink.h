// FLAC, Ogg Vorbis, Opus and MP3 through libsndfile: the only header of the tool that includes it.
//
// Contract: libsndfile writes through the output file (its virtual I/O), so an encoded file takes the
// same safe path as a WAV (a temporary file renamed into place, or a stream). libsndfile is C: nothing
// may unwind through it, so the callbacks keep the output file's error and Write or Finish throws it
// once libsndfile has returned. Opus takes no 44100 Hz: its sound is converted to 48000 Hz first
// (libsamplerate's medium sinc: 97 dB, 90 % of the band). FLAC is lossless: it decodes to exactly the
// samples written. Tags go in as Vorbis comments (FLAC, Ogg), or as an ID3v2.4 tag of UTF-8 frames
// that the MP3 starts with (id3_tag.h).
#pragma once

#include <sndfile.h>

#include <exception>
#include <memory>
#include <cstdint>
#include <vector>

#include "sound_sink.h"

struct SRC_STATE_tag;

namespace halvaren::tool {

class EncodedSink : public SoundSink {
public:
    // `format` is one of Flac, Vorbis, Opus and Mp3.
    EncodedSink(OutputFile& file, int32_t sampleRate, OutputFormat format, const Tags& tags);
    ~EncodedSink() override;
    void Write(const uint8_t* data, size_t bytes) override;
    void Finish() override;

    // For libsndfile's virtual I/O: positions in bytes of the file written so far, from the end of
    // the MP3's tag.
    sf_count_t Put(const void* data, sf_count_t bytes);
    sf_count_t MoveTo(sf_count_t offset, int whence);
    sf_count_t Position() const { return position_; }
    sf_count_t Length() const { return length_; }

private:
    void ThrowKept();
    // Opus: resamples `frames` stereo float frames and hands them to libsndfile; `last` ends the input.
    void Resample(const float* samples, size_t frames, bool last);
    void Check(sf_count_t written, sf_count_t wanted);
    OutputFile& file_;
    bool lossless_;  // FLAC
    SNDFILE* sndfile_ = nullptr;
    SRC_STATE_tag* resampler_ = nullptr;  // Opus only
    double ratio_ = 1;                    // output rate / input rate
    std::vector<int16_t> samples_;
    std::vector<float> in_, out_;
    sf_count_t position_ = 0, length_ = 0;
    sf_count_t base_ = 0;  // bytes before libsndfile's file: the MP3's tag
    std::exception_ptr error_;
};

}  // namespace halvaren::tool
