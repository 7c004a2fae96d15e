// The player's sound path: what both outputs do to their samples on the way to the sound device, and
// what halvaren-render applies with --player-sound.
//
// - A first-order high-pass per channel with its corner at SoundPathCornerHz, as the coupling
//   capacitor of a sound output: it takes away the chip's steady offset (its levels are all positive),
//   so the sound swings around zero.
// - A level ramp of SoundPathRampMs (a smooth S curve): up while the source gives sound, down to
//   silence whenever it gives none (closed for a pause, stopped, run dry, ended). While the source gives
//   nothing, the last level is held and faded out and the filter waits, so the sound resumes where it
//   stopped. A pause, a stop, a seek or the end of a song thus never steps the output.
// - The master volume, and saturation to 16 bits.
//
// Contract:
// - SoundPath is a value used by one thread at a time. Its arithmetic is integer only, so a render
//   through it equals a device's output sample for sample however the samples are split into blocks.
// - LiveSoundPath shares one SoundPath between an audio thread (Run) and the threads that command it;
//   every member may be called from any thread. Run's source is called inside its lock.
// - Sound is interleaved 16-bit, 1 or 2 channels; a frame is one sample of every channel.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace halvaren::audio {

constexpr double SoundPathCornerHz = 5.0;  // -3 dB point of the high-pass
constexpr int32_t SoundPathRampMs = 5;      // length of a fade in or out
constexpr int32_t SoundPathMaxChannels = 2;

class SoundPath {
public:
    // Up to this many frames are asked from a source at once (Run).
    static constexpr size_t BlockFrames = 256;

    // A path that has heard nothing yet: silent, open, the filter at rest. Throws
    // std::invalid_argument for a sample rate below 1000 Hz or a channel count other than 1 or 2.
    SoundPath(int32_t sampleRate, int32_t channels);

    // 0..1, clamped; held as a 16.16 factor (1 passes the filtered sound unchanged).
    void SetVolume(float volume);
    int32_t VolumeQ16() const { return volumeQ16_; }

    // Takes no more input: the level fades out (the source keeps its place).
    void Close() { open_ = false; }
    // Takes input again: the level fades in and the filter goes on from where it waited.
    void Open() { open_ = true; }
    // A new start (another song, another place in it): the filter forgets the sound before, the level
    // starts from silence, input is taken and heard.
    void Restart();
    // The sound has ended: input is still taken (the source is drained) but not heard, until Restart.
    void EndInput() { ended_ = true; }

    bool Silent() const { return rampPosition_ == 0; }
    bool TakesInput() const { return open_; }
    // Frames of fade-out left before silence when no more input comes.
    size_t TailFrames() const { return size_t(rampPosition_); }
    size_t RampFrames() const { return size_t(rampFrames_); }

    // The core: `in` holds `inputFrames` frames of input (32-bit samples, so that a mix may pass the
    // 16-bit range before the volume), the source gave nothing for the rest of the `frames` frames.
    // Writes `frames` frames to `out`.
    void Process(const int32_t* in, size_t inputFrames, int16_t* out, size_t frames);

    // Fills `frames` frames of `out` from `source(int32_t* in, size_t n) -> size_t`, which writes up to
    // n frames into `in` and returns how many it gave. The source is asked only while the path takes
    // input, in blocks of at most BlockFrames.
    template <class Source>
    void Run(int16_t* out, size_t frames, Source&& source) {
        std::array<int32_t, BlockFrames * SoundPathMaxChannels> in{};
        while (frames > 0) {
            const size_t n = frames < BlockFrames ? frames : BlockFrames;
            size_t given = 0;
            if (open_) {
                given = source(in.data(), n);
                if (given > n) given = n;
                if (ended_) given = 0;  // drained, not heard
            }
            Process(in.data(), given, out, n);
            out += n * size_t(channels_);
            frames -= n;
        }
    }

private:
    int32_t channels_;
    int32_t rampFrames_;             // frames of a whole fade
    int64_t poleQ24_;                // the high-pass's feedback factor, 8.24
    std::vector<int32_t> rampQ16_;   // level at each ramp position 0..rampFrames_, 16.16
    int32_t volumeQ16_ = 1 << 16;
    int32_t rampPosition_ = 0;       // 0 silent .. rampFrames_ full
    bool open_ = true;
    bool ended_ = false;
    std::array<int32_t, SoundPathMaxChannels> lastInput_{};  // the filter's previous input
    std::array<int64_t, SoundPathMaxChannels> outputQ16_{};  // its output, 48.16
};

// A SoundPath shared between an audio thread and its commanders.
class LiveSoundPath {
public:
    LiveSoundPath(int32_t sampleRate, int32_t channels) : path_(sampleRate, channels) {}

    // On the audio thread.
    template <class Source>
    void Run(int16_t* out, size_t frames, Source&& source) {
        bool silent = false;
        {
            std::lock_guard lock(mutex_);
            path_.Run(out, frames, source);
            silent = path_.Silent();
        }
        if (silent) silentNow_.notify_all();
    }

    void SetVolume(float volume);
    void Close();
    void Open();
    void Restart();
    void EndInput();
    bool Silent();
    // Waits until the level has faded to silence (or `limit` has passed: a device that stopped
    // playing never gets there); true when silent.
    bool WaitSilent(std::chrono::milliseconds limit = DefaultFadeWait);

    // Long enough for a fade and an audio block or two, short enough that a dead device holds
    // nobody up for long.
    static constexpr std::chrono::milliseconds DefaultFadeWait{200};

private:
    std::mutex mutex_;
    std::condition_variable silentNow_;
    SoundPath path_;
};

}  // namespace halvaren::audio
