#include "encoded_sink.h"

#include <samplerate.h>

#include <algorithm>
#include <string>
#include <utility>

#include "id3_tag.h"
#include "tool_error.h"

namespace halvaren::tool {

namespace {

constexpr int32_t OpusSampleRate = 48000;  // Hz; Opus also takes 8, 12, 16 and 24 kHz, never 44.1

EncodedSink& Sink(void* user) { return *static_cast<EncodedSink*>(user); }

sf_count_t FileLength(void* user) { return Sink(user).Length(); }
sf_count_t Seek(sf_count_t offset, int whence, void* user) { return Sink(user).MoveTo(offset, whence); }
sf_count_t Read(void*, sf_count_t, void*) { return 0; }  // written only
sf_count_t WriteBytes(const void* data, sf_count_t bytes, void* user) { return Sink(user).Put(data, bytes); }
sf_count_t Tell(void* user) { return Sink(user).Position(); }

int SndfileFormat(OutputFormat format) {
    switch (format) {
        case OutputFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case OutputFormat::Vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case OutputFormat::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case OutputFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        default: return 0;
    }
}

// libsndfile's compression level, 0 (best quality, biggest) .. 1: FLAC level 5 of 8 (its usual
// trade-off); for the lossy codecs, rates that keep chip music's square waves clean: on a chip song
// of the collection Vorbis (quality 0.7) came to some 300 kbit/s, Opus to 265, MP3 (VBR) to 320.
double CompressionLevel(OutputFormat format) {
    switch (format) {
        case OutputFormat::Flac: return 5.0 / 8.0;
        case OutputFormat::Vorbis: return 0.3;
        case OutputFormat::Opus: return 0.5;
        case OutputFormat::Mp3: return 0.25;
        default: return 0.5;
    }
}

}  // namespace

EncodedSink::EncodedSink(OutputFile& file, int32_t sampleRate, OutputFormat format, const Tags& tags)
    : file_(file), lossless_(format == OutputFormat::Flac) {
    SF_INFO info{};
    info.samplerate = format == OutputFormat::Opus ? OpusSampleRate : sampleRate;
    info.channels = 2;
    info.format = SndfileFormat(format);
    if (!sf_format_check(&info))
        throw ToolError(ExitCode::CannotWrite, std::string("this libsndfile cannot write ") + FormatName(format) + " files");
    if (format == OutputFormat::Opus) {
        int error = 0;
        resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
        if (!resampler_) throw ToolError(ExitCode::CannotWrite, std::string("cannot start the resampler: ") + src_strerror(error));
        ratio_ = double(OpusSampleRate) / sampleRate;
    }
    if (format == OutputFormat::Mp3) {
        // Our own tag first; libsndfile sees the file from the sound on.
        const std::vector<uint8_t> tag = Id3v2Tag(tags);
        if (file_.Seekable()) file_.WriteAt(0, tag.data(), tag.size());
        else file_.Write(tag.data(), tag.size());
        base_ = sf_count_t(tag.size());
    }
    SF_VIRTUAL_IO io{FileLength, Seek, Read, WriteBytes, Tell};
    sndfile_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    ThrowKept();
    if (!sndfile_) throw ToolError(ExitCode::CannotWrite, std::string("cannot start the encoder: ") + sf_strerror(nullptr));
    double level = CompressionLevel(format);
    sf_command(sndfile_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    // Tags before the first sound: the formats write them in their headers (the MP3's is written).
    if (format == OutputFormat::Mp3) return;
    const std::pair<int, const std::string*> strings[] = {
        {SF_STR_TITLE, &tags.Title}, {SF_STR_ARTIST, &tags.Artist}, {SF_STR_ALBUM, &tags.Album},
        {SF_STR_SOFTWARE, &tags.Software}};
    for (const auto& [id, text] : strings)
        if (!text->empty()) sf_set_string(sndfile_, id, text->c_str());
}

EncodedSink::~EncodedSink() {
    if (sndfile_) sf_close(sndfile_);  // unfinished: the output file removes itself
    if (resampler_) src_delete(resampler_);
}

sf_count_t EncodedSink::Put(const void* data, sf_count_t bytes) {
    if (error_) return 0;
    try {
        if (file_.Seekable()) file_.WriteAt(uint64_t(base_ + position_), data, size_t(bytes));
        else if (position_ == length_) file_.Write(data, size_t(bytes));
        else if (position_ + bytes > length_)
            throw ToolError(ExitCode::CannotWrite, "cannot write " + file_.Path() + ": the encoder went back in a stream");
        // else: the encoder fills in a header that has gone down the stream; the stream keeps what it has
        position_ += bytes;
        length_ = std::max(length_, position_);
        return bytes;
    } catch (...) {
        error_ = std::current_exception();
        return 0;
    }
}

sf_count_t EncodedSink::MoveTo(sf_count_t offset, int whence) {
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? position_ + offset : length_ + offset;
    // A stream goes only forward, yet the encoders go back at the end to fill in their headers (FLAC's
    // sample count and MD5, MP3's gapless header), and libsndfile does not pass a failed move on to
    // them: they would write those bytes at the stream's end, where a decoder loses its way. So a move
    // back in a stream succeeds, and Put drops what is written there: the headers keep what they said
    // at the start (both formats allow a stream's header to leave these out).
    if (to < 0 || (!file_.Seekable() && to > length_)) return -1;
    position_ = to;
    return position_;
}

void EncodedSink::ThrowKept() {
    if (error_) std::rethrow_exception(error_);
}

void EncodedSink::Check(sf_count_t written, sf_count_t wanted) {
    ThrowKept();
    if (written != wanted) throw ToolError(ExitCode::CannotWrite, "cannot write " + file_.Path() + ": " + sf_strerror(sndfile_));
}

void EncodedSink::Resample(const float* samples, size_t frames, bool last) {
    SRC_DATA d{};
    d.data_in = samples;
    d.input_frames = long(frames);
    d.src_ratio = ratio_;
    d.end_of_input = last;
    for (;;) {
        out_.resize(size_t(double(d.input_frames) * ratio_ + 64) * 2);
        d.data_out = out_.data();
        d.output_frames = long(out_.size() / 2);
        if (const int error = src_process(resampler_, &d))
            throw ToolError(ExitCode::CannotWrite, std::string("the resampler failed: ") + src_strerror(error));
        Check(sf_writef_float(sndfile_, out_.data(), d.output_frames_gen), d.output_frames_gen);
        d.data_in += d.input_frames_used * 2;
        d.input_frames -= d.input_frames_used;
        if (d.input_frames == 0 && (!last || d.output_frames_gen == 0)) break;
    }
}

void EncodedSink::Write(const uint8_t* data, size_t bytes) {
    ThrowIfInterrupted();
    const size_t frames = bytes / 4;
    samples_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) samples_[i] = int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
    if (lossless_) {
        // As 16-bit integers: FLAC keeps them exactly.
        Check(sf_writef_short(sndfile_, samples_.data(), sf_count_t(frames)), sf_count_t(frames));
        return;
    }
    // The lossy encoders take floats (1.0 full scale): libsndfile 1.2.0 hands LAME 16-bit samples
    // wrongly, so that an MP3 written from them holds noise.
    in_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) in_[i] = float(samples_[i]) / 32768.0f;
    if (resampler_) Resample(in_.data(), frames, false);
    else Check(sf_writef_float(sndfile_, in_.data(), sf_count_t(frames)), sf_count_t(frames));
}

void EncodedSink::Finish() {
    if (resampler_) Resample(nullptr, 0, true);
    const int closed = sf_close(std::exchange(sndfile_, nullptr));
    ThrowKept();
    if (closed != 0) throw ToolError(ExitCode::CannotWrite, "cannot finish " + file_.Path() + ": " + sf_error_number(closed));
    file_.Commit();
}

}  // namespace halvaren::tool
