#include "audio/playback_device.h"

#include "audio/sdl_audio.h"

namespace halvaren::audio {

PlaybackDevice::PlaybackDevice(PlaybackDeviceSetup setup) : setup_(std::move(setup)) {
    if (setup_.OpenAtOnce) {
        std::lock_guard lock(mutex_);
        if (OpenLocked() && setup_.RunAtOnce) stream_->SetPaused(false);
    } else {
        resting_ = true;  // the first play opens it; the watcher leaves it closed until then
    }
    if (setup_.Wait == DeviceWait::Yes) watcher_ = std::thread(&PlaybackDevice::Watch, this);
}

PlaybackDevice::~PlaybackDevice() { Close(); }

bool PlaybackDevice::OpenLocked() {
    std::string error;
    stream_ = AudioStream::Open(setup_.SampleRate, setup_.Pull, setup_.DeviceName, error, setup_.Liveness);
    if (!stream_) {
        openError_ = error;
        return false;
    }
    openError_.clear();
    lost_ = lossReported_ = resting_ = false;
    everOpen_ = true;
    stream_->SetPaused(!setup_.WantsToPlay());
    return true;
}

void PlaybackDevice::CloseStreamLocked() {
    stream_.reset();  // waits for a running pull
}

void PlaybackDevice::ReportLossOnce() {
    if (lossReported_) return;
    lossReported_ = true;
    if (setup_.Report) setup_.Report(SoundServerGone);
}

// Every quarter second: a lost device is closed and the owner told; without a device, another is
// tried every second after a loss (every few seconds when the first open failed); a device nothing
// has wanted to play through for the rest time is closed until the next play.
void PlaybackDevice::Watch() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    Clock::time_point nextTry = Clock::now() + std::chrono::seconds(3);
    constexpr Clock::time_point NotIdle = Clock::time_point::max();
    Clock::time_point idleSince = NotIdle;
    while (!closed_) {
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (closed_) break;
        if (stream_ && stream_->Lost()) {
            CloseStreamLocked();
            lost_ = true;
            if (setup_.OnLost) setup_.OnLost();
            nextTry = Clock::now() + std::chrono::seconds(1);
        }
        const bool wanted = setup_.WantsToPlay();
        if (!stream_ || wanted) {
            idleSince = NotIdle;
        } else if (idleSince == NotIdle) {
            idleSince = Clock::now();
        } else if (Clock::now() - idleSince >= setup_.Rest) {
            CloseStreamLocked();  // paused, so silent already
            resting_ = true;
            idleSince = NotIdle;
        }
        if (!stream_ && !resting_ && Clock::now() >= nextTry && !OpenLocked())
            nextTry = Clock::now() + (lost_ ? std::chrono::seconds(1) : std::chrono::seconds(3));
        if (!stream_ && lost_ && wanted) ReportLossOnce();
    }
}

void PlaybackDevice::Close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(mutex_);
    if (stream_ && setup_.FadeOut) setup_.FadeOut();  // a paused device is silent already
    CloseStreamLocked();
}

bool PlaybackDevice::Update() {
    const bool wanted = setup_.WantsToPlay();
    std::lock_guard lock(mutex_);
    if (closed_) return true;
    if (stream_ && stream_->Lost() && setup_.Wait == DeviceWait::No) {
        CloseStreamLocked();  // the owner hears of it through Lost
        lost_ = true;
        return true;
    }
    if (!stream_) {
        if (!wanted || OpenLocked()) return true;
        if (setup_.Wait == DeviceWait::No) return lost_;
        if (!lost_ && !(resting_ && everOpen_)) return false;
        lost_ = true;  // a device that played before went away while it rested
        resting_ = false;
        ReportLossOnce();  // the sound waits for the device
        return true;
    }
    if (!wanted && setup_.FadeOut) setup_.FadeOut();  // the last sound fades out before the device pauses
    stream_->SetPaused(!wanted);
    return true;
}

bool PlaybackDevice::IsOpen() const {
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

bool PlaybackDevice::Lost() const {
    std::lock_guard lock(mutex_);
    return lost_ || (stream_ && stream_->Lost());
}

bool PlaybackDevice::Resting() const {
    std::lock_guard lock(mutex_);
    return resting_;
}

std::string PlaybackDevice::OpenError() const {
    std::lock_guard lock(mutex_);
    return openError_;
}

int32_t PlaybackDevice::BufferFrames() const {
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->BufferFrames() : 0;
}

}  // namespace halvaren::audio
