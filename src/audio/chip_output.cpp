#include "audio/chip_output.h"

#include <algorithm>
#include <cstdio>

#include "audio/sdl_audio.h"

namespace halvaren {

ChipOutput::ChipOutput(ChipOutputSetup setup)
    : setup_(std::move(setup)),
      engine_(setup_.Engine),
      path_(engine_.Synth.SampleRate, EngineChannels),
      scratch_(audio::SoundPath::BlockFrames * EngineChannels) {
    audio::PlaybackDeviceSetup device;
    device.DeviceName = setup_.DeviceName;
    device.SampleRate = engine_.Synth.SampleRate;
    device.Pull = [this](int16_t* out, size_t frames) { Pull(out, frames); };
    device.WantsToPlay = [this] { return WantsToPlay(); };
    device.FadeOut = [this] { path_.WaitSilent(); };
    device.OnLost = [this] { GoBackToUnheard(); };
    device.Report = [this](const std::string& text) { Report(text); };
    device.Wait = setup_.Wait;
    device.Rest = setup_.Rest;
    device.OpenAtOnce = false;  // the first song opens it
    device_ = std::make_unique<audio::PlaybackDevice>(std::move(device));
}

ChipOutput::~ChipOutput() { Close(); }

void ChipOutput::Close() {
    playing_ = false;
    device_->Close();
}

void ChipOutput::Report(const std::string& text) {
    if (setup_.Reporter) setup_.Reporter(text);
    else std::fprintf(stderr, "halvaren: %s\n", text.c_str());
}

int32_t ChipOutput::FrameOfSample(int64_t sample) const {
    return int32_t(sample * engine_.Synth.InterruptFreq / (int64_t(engine_.Synth.SampleRate) * 1000));
}

int64_t ChipOutput::SampleOfFrame(int32_t frame) const {
    return int64_t(std::max(frame, 0)) * engine_.Synth.SampleRate * 1000 / engine_.Synth.InterruptFreq;
}

// The device's block: the engine's samples through the sound path. Nothing is given while no song
// plays, so the path fades out and waits where the sound stopped.
void ChipOutput::Pull(int16_t* out, size_t frames) {
    std::function<void()> ended;
    {
        std::lock_guard lock(mutex_);
        if (endHeard_) {
            // The block that held the last sample has gone to the device.
            endHeard_ = false;
            playing_ = false;
            ended = setup_.OnEnd;
        }
        blockStart_ = songSample_;
        peakLeft_ = peakRight_ = 0;
        path_.Run(out, frames, [this](int32_t* in, size_t n) { return Render(in, n); });
    }
    if (ended) ended();
}

// Under the lock, inside the sound path's.
size_t ChipOutput::Render(int32_t* in, size_t frames) {
    if (!playing_ || paused_ || held_ || endHeard_) return 0;
    const size_t written = size_t(engine_.FillBuffer(std::span(scratch_.data(), frames * EngineChannels)));
    int32_t left = peakLeft_, right = peakRight_;
    for (size_t i = 0; i < written * 2; i += 2) {
        in[i] = scratch_[i];
        in[i + 1] = scratch_[i + 1];
        left = std::max(left, std::abs(int32_t(scratch_[i])));
        right = std::max(right, std::abs(int32_t(scratch_[i + 1])));
    }
    peakLeft_ = left;
    peakRight_ = right;
    songSample_ += int64_t(written);
    if (written < frames) endHeard_ = true;
    return written;
}

// On the device's watcher, no pull running: the last block may not have been heard.
void ChipOutput::GoBackToUnheard() {
    std::lock_guard lock(mutex_);
    if (!playing_ || endHeard_) return;
    const int32_t frame = FrameOfSample(blockStart_);
    engine_.SeekToFrame(frame);
    songSample_ = blockStart_ = SampleOfFrame(frame);
    path_.Restart();
}

bool ChipOutput::Start(const Module& module, const Module* second, int32_t frame) {
    Stop();
    {
        std::lock_guard lock(mutex_);
        engine_.Start(module, second);
        if (frame > 0) engine_.SeekToFrame(frame);
        songSample_ = blockStart_ = SampleOfFrame(frame);
        endHeard_ = held_ = false;
        path_.Restart();
        paused_ = false;
        playing_ = true;
    }
    if (device_->Update()) return true;
    playing_ = false;
    device_->Update();
    return false;
}

void ChipOutput::Pause() {
    if (!playing_ || paused_) return;
    paused_ = true;
    device_->Update();  // fades out, then pauses the device
    peakLeft_ = peakRight_ = 0;
}

bool ChipOutput::Resume() {
    if (!playing_ || !paused_) return playing_;
    paused_ = false;
    if (device_->Update()) return true;
    paused_ = true;
    return false;
}

void ChipOutput::Stop() {
    const bool wasPlaying = playing_.exchange(false);  // nothing more is rendered: the sound fades out
    if (wasPlaying) path_.WaitSilent();
    {
        std::lock_guard lock(mutex_);
        endHeard_ = false;      // a stopped song never reports its end
        engine_.Modules = {};  // the caller may let go of what played (CurrentFrame reads 0)
    }
    if (!wasPlaying) return;
    paused_ = false;
    peakLeft_ = peakRight_ = 0;
    device_->Update();
}

void ChipOutput::Seek(int32_t frame) {
    if (!playing_) return;
    {
        std::lock_guard lock(mutex_);
        held_ = true;  // the sound fades out before the jump
    }
    if (!paused_) path_.WaitSilent();
    std::lock_guard lock(mutex_);
    engine_.SeekToFrame(frame);
    songSample_ = blockStart_ = SampleOfFrame(frame);
    endHeard_ = held_ = false;
    path_.Restart();  // and comes back in from the new place
}

void ChipOutput::SetMasterVolume(float volume) {
    masterVolume_ = std::clamp(volume, 0.0f, 1.0f);
    path_.SetVolume(masterVolume_);
}

}  // namespace halvaren
