// FLAC through libFLAC's stream encoder, written into the output file by its callbacks, so a FLAC
// takes the same safe path as a WAV. libFLAC is C: nothing may unwind through it, so the callbacks
// keep the output file's error and Write or Finish throws it once libFLAC has returned.
#include "flac_sink.h"

#include "tool_error.h"

namespace halvaren::tool {

namespace {

FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t, uint32_t, void* client) {
    return static_cast<FlacSink*>(client)->Put(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                              : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    static_cast<FlacSink*>(client)->MoveTo(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FlacSink*>(client)->Position();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

void FlacSink::EncoderDeleter::operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }

FlacSink::FlacSink(OutputFile& file, int32_t sampleRate) : file_(file), encoder_(FLAC__stream_encoder_new()) {
    if (!encoder_) throw ToolError(4, "cannot make a FLAC encoder: out of memory");
    FLAC__StreamEncoder* e = encoder_.get();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, uint32_t(sampleRate));
    FLAC__stream_encoder_set_compression_level(e, 5);
    // A file that can seek gets the final sample count and MD5 in its STREAMINFO; a stream goes without.
    const auto status = FLAC__stream_encoder_init_stream(e, WriteCallback, file_.Seekable() ? SeekCallback : nullptr,
                                                         file_.Seekable() ? TellCallback : nullptr, nullptr, this);
    ThrowKeptError();
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw ToolError(4, std::string("cannot start the FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status]);
}

FlacSink::~FlacSink() = default;

bool FlacSink::Put(const uint8_t* data, size_t bytes) {
    if (error_) return false;
    try {
        if (file_.Seekable()) file_.WriteAt(position_, data, bytes);
        else file_.Write(data, bytes);
        position_ += bytes;
        return true;
    } catch (...) {
        error_ = std::current_exception();
        return false;
    }
}

void FlacSink::ThrowKeptError() {
    if (error_) std::rethrow_exception(error_);
}

void FlacSink::Write(const uint8_t* data, size_t bytes) {
    ThrowIfInterrupted();
    const size_t frames = bytes / 4;
    samples_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i)
        samples_[i] = int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
    const bool ok = FLAC__stream_encoder_process_interleaved(encoder_.get(), samples_.data(), uint32_t(frames));
    ThrowKeptError();
    if (!ok)
        throw ToolError(4, std::string("the FLAC encoder failed: ") +
                               FLAC__stream_encoder_get_resolved_state_string(encoder_.get()));
}

void FlacSink::Finish() {
    const bool ok = FLAC__stream_encoder_finish(encoder_.get());
    ThrowKeptError();
    if (!ok)
        throw ToolError(4, std::string("the FLAC encoder failed: ") +
                               FLAC__stream_encoder_get_resolved_state_string(encoder_.get()));
    file_.Commit();
}

}  // namespace halvaren::tool
