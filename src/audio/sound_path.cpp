#include "audio/sound_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace halvaren::audio {

namespace {

// Keeps the filter's products inside 64 bits whatever a mix feeds it.
constexpr int32_t InputLimit = 1 << 22;
constexpr int64_t OutputLimitQ16 = int64_t(1) << 38;  // times the 8.24 pole stays below 2^63

int16_t Saturate(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

SoundPath::SoundPath(int32_t sampleRate, int32_t channels) : channels_(channels) {
    if (sampleRate < 1000) throw std::invalid_argument("the sound path needs a sample rate of 1000 Hz or more");
    if (channels < 1 || channels > SoundPathMaxChannels)
        throw std::invalid_argument("the sound path takes 1 or 2 channels");
    rampFrames_ = std::max(1, int32_t(int64_t(sampleRate) * SoundPathRampMs / 1000));
    poleQ24_ = std::llround(std::exp(-2 * std::numbers::pi * SoundPathCornerHz / sampleRate) * double(1 << 24));
    // The S curve 3t² - 2t³: no jump in level or in its slope at either end of a fade.
    const int64_t n = rampFrames_;
    rampQ16_.resize(size_t(n) + 1);
    for (int64_t p = 0; p <= n; ++p) rampQ16_[size_t(p)] = int32_t((int64_t(1) << 16) * p * p * (3 * n - 2 * p) / (n * n * n));
}

void SoundPath::SetVolume(float volume) {
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    volumeQ16_ = int32_t(std::lround(double(v) * 65536.0));
}

void SoundPath::Restart() {
    lastInput_.fill(0);
    outputQ16_.fill(0);
    rampPosition_ = 0;
    open_ = true;
    ended_ = false;
}

void SoundPath::Process(const int32_t* in, size_t inputFrames, int16_t* out, size_t frames) {
    const size_t channels = size_t(channels_);
    for (size_t f = 0; f < frames; ++f) {
        if (f < inputFrames) {
            if (rampPosition_ < rampFrames_) ++rampPosition_;
            for (size_t ch = 0; ch < channels; ++ch) {
                const int32_t x = std::clamp(in[f * channels + ch], -InputLimit, InputLimit);
                // y[n] = pole * y[n-1] + x[n] - x[n-1], y in 48.16, rounded to nearest.
                const int64_t y = ((outputQ16_[ch] * poleQ24_ + (1 << 23)) >> 24) + (int64_t(x - lastInput_[ch]) << 16);
                outputQ16_[ch] = std::clamp(y, -OutputLimitQ16, OutputLimitQ16);
                lastInput_[ch] = x;
            }
        } else if (rampPosition_ > 0) {
            --rampPosition_;  // no input: the filter waits, its last level fades
        }
        // Level and volume in one 16.16 factor, then 48.16 times 16.16 back to whole samples.
        const int64_t gain = (int64_t(rampQ16_[size_t(rampPosition_)]) * volumeQ16_ + (1 << 15)) >> 16;
        for (size_t ch = 0; ch < channels; ++ch)
            out[f * channels + ch] = Saturate((outputQ16_[ch] * gain + (int64_t(1) << 31)) >> 32);
    }
}

void LiveSoundPath::SetVolume(float volume) {
    std::lock_guard lock(mutex_);
    path_.SetVolume(volume);
}

void LiveSoundPath::Close() {
    std::lock_guard lock(mutex_);
    path_.Close();
}

void LiveSoundPath::Open() {
    std::lock_guard lock(mutex_);
    path_.Open();
}

void LiveSoundPath::Restart() {
    std::lock_guard lock(mutex_);
    path_.Restart();
}

void LiveSoundPath::EndInput() {
    std::lock_guard lock(mutex_);
    path_.EndInput();
}

bool LiveSoundPath::Silent() {
    std::lock_guard lock(mutex_);
    return path_.Silent();
}

bool LiveSoundPath::WaitSilent(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return silentNow_.wait_for(lock, limit, [this] { return path_.Silent(); });
}

}  // namespace halvaren::audio
