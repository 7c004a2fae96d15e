#include "output/wave_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace halvaren {

using namespace platform;

namespace {

void WaitUntilDone(const TWaveBuffer& b) {
    while (!(b.Buffer.Done)) std::this_thread::yield();
}

int32_t SamplePeak(int16_t v) { return v < 0 ? -int32_t(v) : v; }

// The buffers the output keeps queued, and the length of each.
constexpr int BufferCount = 3;
constexpr int BufferMs = 100;

int32_t BufferSamples(int32_t sampleRate) { return int32_t(std::lrint(BufferMs * sampleRate / 1000.0)); }

}  // namespace

WaveOutput::WaveOutput(MessageQueue& window, const TEngineSettings& settings, std::string deviceName)
    : engine_(settings), window_(window), deviceName_(std::move(deviceName)) {
    for (int i = 0; i < BufferCount; ++i) buffers_.push_back(std::make_unique<TWaveBuffer>());
}

WaveOutput::~WaveOutput() {
    StopPlaying();
    WaitThreadEnd();
    device_.reset();
}

bool WaveOutput::AllBuffersDone() const {
    for (const auto& b : buffers_)
        if (!(b->Buffer.Done)) return false;
    return true;
}

// The output thread: renders every free buffer while holding the reset mutex, queues it, and waits
// for the device to hand one back (or one buffer's time).
void WaveOutput::ThreadMain() {
    using Clock = std::chrono::steady_clock;
    constexpr Clock::time_point NotPaused = Clock::time_point::max();
    Clock::time_point pausedSince = NotPaused;
    bool holding = false;
    bool silenceQueued = false;  // the silence behind the song's end
    try {
        std::vector<int16_t> pcm(2 * size_t(BufferSamples(engine_.Synth.SampleRate)));
        for (;;) {
            resetMutex_.lock();
            holding = true;
            if (!engine_.Ended()) silenceQueued = false;  // a seek brought the song back
            int32_t left = 0, right = 0;
            if (!engine_.Ended()) {
                for (auto& b : buffers_) {
                    if (halted_ || !playing_) break;
                    if (!(b->Buffer.Done)) continue;
                    b->StartSample = songSample_;
                    const int32_t samples = engine_.FillBuffer(pcm);
                    if (halted_ || !playing_) break;
                    songSample_ += samples;
                    if (samples == 0) {
                        if (AllBuffersDone()) break;
                        continue;
                    }
                    for (size_t i = 0; i < size_t(samples) * 2; ++i) {
                        int32_t& peak = i % 2 ? right : left;
                        peak = std::max(peak, SamplePeak(pcm[i]));
                        b->Data[2 * i] = uint8_t(uint16_t(pcm[i]));  // little-endian
                        b->Data[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
                    }
                    b->Buffer.Bytes = std::span(b->Data.data(), size_t(samples) * EngineSampleBytes);
                    Queue(*b);
                    ++buffersWritten_;
                    peakLeft_ = left;
                    peakRight_ = right;
                }
            }
            if (priming_ && !halted_) {
                // The device starts once the buffers are queued: a half-queued start would put silence
                // into the song.
                priming_ = false;
                std::lock_guard lock(waveOutLock_);
                if (device_) device_->Hold(false);
            }
            if (engine_.Ended() && !halted_ && AllBuffersDone()) {
                if (silenceQueued) break;  // the song is over, and heard to its end
                {
                    std::lock_guard lock(waveOutLock_);
                    device_->EndStream();  // the sound fades out behind the last sample, not into the silence
                }
                // A buffer counts as done once the device has copied it, not once it was heard: one
                // buffer of silence behind the last lets the device and the sound server play it out.
                TWaveBuffer& b = *buffers_[0];
                b.StartSample = songSample_;
                std::fill(b.Data.begin(), b.Data.end(), uint8_t(0));
                b.Buffer.Bytes = std::span(b.Data.data(), b.Data.size());
                Queue(b);
                silenceQueued = true;
            }
            resetMutex_.unlock();
            holding = false;
            if (!playing_) break;
            bufferEvent_.Wait(std::chrono::milliseconds(BufferMs));
            if (!playing_) break;
            bool lost = false;
            {
                std::lock_guard lock(waveOutLock_);
                lost = device_ && device_->Lost();
            }
            if (lost && !OutlastLostDevice()) break;
            if (!paused_ || halted_) pausedSince = NotPaused;
            else if (pausedSince == NotPaused) pausedSince = Clock::now();
            else if (Clock::now() - pausedSince >= rest_) {
                pausedSince = NotPaused;
                if (!RestWhilePaused()) break;
            }
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError("The chip-music output stopped on an unknown error.");
    }
    if (holding) resetMutex_.unlock();
    window_.Post(WindowMessage::OutputEnded);
    threadEnded_ = true;
}

int32_t WaveOutput::FrameOfSample(int64_t sample) const {
    return int32_t(sample * engine_.Synth.InterruptFreq / (int64_t(engine_.Synth.SampleRate) * 1000));
}

int64_t WaveOutput::SampleOfFrame(int32_t frame) const {
    return int64_t(std::max(frame, 0)) * engine_.Synth.SampleRate * 1000 / engine_.Synth.InterruptFreq;
}

void WaveOutput::CloseDeviceKeepingPlace(bool resting) {
    std::lock_guard reset(resetMutex_);
    // The oldest buffer not played is where the sound stopped.
    const TWaveBuffer* oldest = nullptr;
    for (const auto& b : buffers_)
        if (!(b->Buffer.Done) && (!oldest || b->StartSample < oldest->StartSample)) oldest = b.get();
    int64_t resume = oldest ? oldest->StartSample : -1;
    {
        std::lock_guard lock(waveOutLock_);
        if (oldest && resting && device_) resume += device_->TakenBytes(oldest->Buffer) / EngineSampleBytes;
        device_.reset();  // every buffer comes back done
        (resting ? resting_ : deviceLost_) = true;  // with the device gone: TogglePause only flips the flag
    }
    for (auto& b : buffers_) b->Buffer.Prepared = false;
    peakLeft_ = peakRight_ = 0;
    if (resume >= 0) {
        const int32_t frame = FrameOfSample(resume);
        engine_.SeekToFrame(frame);
        songSample_ = SampleOfFrame(frame);
    }
}

bool WaveOutput::OutlastLostDevice() {
    CloseDeviceKeepingPlace(false);
    return WaitForAnotherDevice();
}

bool WaveOutput::WaitForAnotherDevice() {
    {
        std::lock_guard lock(waveOutLock_);
        deviceLost_ = true;
        resting_ = false;
    }
    if (!waitForLostDevice_)
        throw EMultiMediaError("The sound device went away (its sound server stopped or it was removed).");
    ReportError(SoundServerGone);
    while (playing_) {
        bufferEvent_.Wait(std::chrono::seconds(1));
        if (!playing_) break;
        if (OpenAgain()) return true;
    }
    return false;
}

// The sound faded out when the song was paused; the device took the faded part of its buffer, and the
// song goes on from the frame that holds the first sample it did not take.
bool WaveOutput::RestWhilePaused() {
    CloseDeviceKeepingPlace(true);
    while (playing_ && paused_) bufferEvent_.Wait(std::chrono::seconds(1));
    // resting_ stays set until a device is open or the loss is declared, so that TogglePause always
    // finds one of them while the device is gone.
    if (!playing_) {
        std::lock_guard lock(waveOutLock_);
        resting_ = false;
        return false;
    }
    return OpenAgain() || WaitForAnotherDevice();  // else the server went away while the song rested
}

// A device like the first, its buffers prepared and free, paused if the output is paused.
bool WaveOutput::OpenAgain() {
    std::unique_ptr<WaveDevice> device;
    if (WaveDevice::Open(device, Format(), bufferEvent_, deviceName_) != AudioError::None) return false;
    for (auto& b : buffers_) {
        if (device->Prepare(b->Buffer) != AudioError::None) return false;
        b->Buffer.Done = true;
    }
    device->SetGain(masterVolume_);
    std::lock_guard lock(waveOutLock_);
    if (paused_) device->Pause();
    device->Hold(true);  // until the buffers are queued
    priming_ = true;
    device_ = std::move(device);
    deviceLost_ = resting_ = false;
    return true;
}

PcmFormat WaveOutput::Format() const {
    return {engine_.Synth.SampleRate, int16_t(EngineChannels), int16_t(EngineSampleBits)};
}

void WaveOutput::Queue(TWaveBuffer& b) {
    b.Buffer.Done = false;
    std::lock_guard lock(waveOutLock_);
    const AudioError written = device_->Write(b.Buffer);
    if (written != AudioError::None) b.Buffer.Done = true;  // nobody will hand it back
    Check(written);
}

void WaveOutput::SetErrorReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(reporterMutex_);
    reporter_ = std::move(reporter);
}

void WaveOutput::ReportError(const std::string& text) {
    std::lock_guard lock(reporterMutex_);
    if (reporter_) reporter_(text);
    else std::fprintf(stderr, "halvaren: %s\n", text.c_str());
}

void WaveOutput::Check(AudioError result) {
    if (result == AudioError::None) return;
    std::string text;
    {
        std::lock_guard lock(waveOutLock_);
        text = WaveDevice::ErrorText(result);
    }
    throw EMultiMediaError(text);
}

bool WaveOutput::ThreadRunning() {
    if (!thread_.joinable()) return false;
    if (!threadEnded_) return true;
    thread_.join();
    return false;
}

void WaveOutput::WaitThreadEnd() {
    if (thread_.joinable()) thread_.join();
}

void WaveOutput::StartPlaying() {
    paused_ = false;
    if (ThreadRunning()) return;
    deviceLost_ = resting_ = false;
    songSample_ = 0;
    try {
        Check(WaveDevice::Open(device_, Format(), bufferEvent_, deviceName_));
    } catch (const EMultiMediaError& e) {
        window_.Post(WindowMessage::OutputFailed);
        ReportError(e.what());
        return;
    }
    bufferEvent_.Wait();  // the device signals once when it is open
    device_->SetGain(masterVolume_);
    device_->Hold(true);  // until the thread has queued the buffers
    priming_ = true;
    const size_t bytes = size_t(BufferSamples(engine_.Synth.SampleRate)) * EngineSampleBytes;
    try {
        for (auto& b : buffers_) {
            b->Data.assign(bytes, 0);
            b->Buffer.Bytes = std::span(b->Data.data(), bytes);
            b->Buffer.Done = false;
            b->Buffer.Prepared = false;
            Check(device_->Prepare(b->Buffer));
            b->Buffer.Done = true;
        }
    } catch (const EMultiMediaError& e) {
        window_.Post(WindowMessage::OutputFailed);
        ReportError(e.what());
        device_.reset();
        return;
    }
    playing_ = true;
    halted_ = false;
    threadEnded_ = false;
    thread_ = std::thread(&WaveOutput::ThreadMain, this);
}

void WaveOutput::StopPlaying() {
    paused_ = false;
    if (!ThreadRunning()) {
        // The song ended by itself and its end message may still wait in the window's queue: a song
        // stopped or replaced takes it back, so it advances no list and nobody waits on the next song.
        if (window_.Remove(WindowMessage::OutputEnded)) CloseOutput();
        return;
    }
    playing_ = false;
    HaltOutput();
    ResumeOutput();
    bufferEvent_.Set();
    WaitThreadEnd();
    while (!window_.Remove(WindowMessage::OutputEnded)) std::this_thread::yield();
    CloseOutput();
}

void WaveOutput::CloseOutput() {
    WaitThreadEnd();
    try {
        if (device_) {
            Check(device_->Reset());
            for (auto& b : buffers_) {
                WaitUntilDone(*b);
                if (b->Buffer.Prepared) Check(device_->Unprepare(b->Buffer));
                TWaveOutBuffer().swap(b->Data);
            }
            Check(device_->Close());
            device_.reset();
        }
    } catch (const EMultiMediaError& e) {
        ReportError(e.what());
    }
    playing_ = false;
    halted_ = false;
}

void WaveOutput::TogglePause() {
    std::lock_guard lock(waveOutLock_);
    if (!device_ && (deviceLost_ || resting_) && playing_) {
        paused_ = !paused_;  // the device that opens again takes it over
        bufferEvent_.Set();
        return;
    }
    if (paused_) {
        Check(device_ ? device_->Restart() : AudioError::NotOpen);
        paused_ = false;
    } else {
        Check(device_ ? device_->Pause() : AudioError::NotOpen);
        paused_ = true;
    }
}

void WaveOutput::HaltOutput() {
    if (halted_) return;
    halted_ = true;
    resetMutex_.lock();
    {
        std::lock_guard lock(waveOutLock_);
        if (device_) Check(device_->Reset());
    }
    for (const auto& b : buffers_) WaitUntilDone(*b);
}

void WaveOutput::ResumeOutput() {
    if (!halted_) return;
    bufferEvent_.Set();
    halted_ = false;
    resetMutex_.unlock();
}

void WaveOutput::SetMasterVolume(float volume) {
    masterVolume_ = std::clamp(volume, 0.0f, 1.0f);
    std::lock_guard lock(waveOutLock_);
    if (device_) device_->SetGain(masterVolume_);
}

void WaveOutput::Seek(int32_t frame) {
    if (!playing_) return;
    HaltOutput();
    engine_.SeekToFrame(frame);
    songSample_ = SampleOfFrame(frame);
    ResumeOutput();
}

}  // namespace halvaren
