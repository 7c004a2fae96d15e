#include "output/wave_output.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "chip/render.h"
#include "engine/song_length.h"

namespace halvaren {

using namespace platform;

std::atomic<bool> Playing{false};
std::atomic<bool> Halted{false};
std::atomic<bool> Paused{false};
std::atomic<int32_t> PeakLeft{0}, PeakRight{0};
std::atomic<uint64_t> BuffersWritten{0};

namespace {

MessageQueue* Window = nullptr;
std::string DeviceName;
std::vector<std::unique_ptr<TWaveBuffer>> Buffers;
std::unique_ptr<AutoResetEvent> BufferEvent;
// After the buffers and the event, so that at the process's end the device (whose thread uses both)
// is closed first.
std::unique_ptr<WaveDevice> Device;
std::recursive_mutex WaveOutLock;  // around device calls while both threads live
std::mutex ResetMutex;             // held for each rendering pass, and from HaltOutput to ResumeOutput
std::string ResetMutexLabel;
std::thread OutputThread;
std::atomic<bool> ThreadEnded{true};
std::mutex ReporterMutex;
std::function<void(const std::string&)> Reporter;

// The output's hold as the seek sees it.
class OutputHold : public TOutputControl {
public:
    bool Playing() const override { return halvaren::Playing; }
    bool Halted() const override { return halvaren::Halted; }
    void HaltOutput() override { halvaren::HaltOutput(); }
    void ResumeOutput() override { halvaren::ResumeOutput(); }
} Hold;

bool AllBuffersDone() {
    for (const auto& b : Buffers)
        if (!(b->Header.dwFlags.load() & WHDR_DONE)) return false;
    return true;
}

void WaitUntilDone(const TWaveBuffer& b) {
    while (!(b.Header.dwFlags.load() & WHDR_DONE)) std::this_thread::yield();
}

int32_t SamplePeak(const uint8_t* frame) {
    const int32_t v = int16_t(uint16_t(frame[0] | frame[1] << 8));
    return v < 0 ? -v : v;
}

// The output thread: renders every free buffer while holding the reset mutex, queues it, and waits
// for the device to hand one back (or 100 ms).
void OutputThreadMain() {
    bool holding = false;
    try {
        for (;;) {
            ResetMutex.lock();
            holding = true;
            int32_t left = 0, right = 0;
            if (!Render.AllChipsEnded) {
                for (auto& b : Buffers) {
                    if (Halted || !Playing) break;
                    if (!(b->Header.dwFlags.load() & WHDR_DONE)) continue;
                    FillBuffer(b->Data.data());
                    if (Halted || !Playing) break;
                    const int32_t samples = Render.SamplesWritten;
                    if (samples == 0) {
                        if (AllBuffersDone()) break;
                        continue;
                    }
                    for (int32_t i = 0; i < samples; ++i) {
                        left = std::max(left, SamplePeak(&b->Data[size_t(i) * 4]));
                        right = std::max(right, SamplePeak(&b->Data[size_t(i) * 4 + 2]));
                    }
                    b->Header.dwBufferLength = uint32_t(samples) * 4;
                    b->Header.dwFlags.fetch_and(~WHDR_DONE);
                    {
                        std::lock_guard lock(WaveOutLock);
                        CheckMMResult(Device->Write(b->Header));
                    }
                    ++BuffersWritten;
                    PeakLeft = left;
                    PeakRight = right;
                }
            }
            if (Render.AllChipsEnded && !Halted && AllBuffersDone()) break;  // the song is over
            ResetMutex.unlock();
            holding = false;
            if (!Playing) break;
            BufferEvent->Wait(std::chrono::milliseconds(Synth.BufferMs));
            if (!Playing) break;
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    if (holding) ResetMutex.unlock();
    Window->Post(WM_OUTPUTEND);
    ThreadEnded = true;
}

}  // namespace

void InitWaveOutput(MessageQueue& window, const std::string& deviceName) {
    Window = &window;
    DeviceName = deviceName;
    BufferEvent = std::make_unique<AutoResetEvent>();
    ResetMutexLabel = "ZODI_Reset" + std::to_string(getpid());
    Buffers.clear();
    for (int i = 0; i < Synth.BufferCount; ++i) Buffers.push_back(std::make_unique<TWaveBuffer>());
    Playing = Halted = Paused = false;
    SetOutputControl(&Hold);
}

void ShutdownWaveOutput() {
    StopPlaying();
    WaitThreadEnd();
    SetOutputControl(nullptr);
    Device.reset();
    Buffers.clear();
    BufferEvent.reset();
    Window = nullptr;
}

const std::string& ResetMutexName() { return ResetMutexLabel; }

void SetErrorReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard lock(ReporterMutex);
    Reporter = std::move(reporter);
}

void ReportError(const std::string& text) {
    std::lock_guard lock(ReporterMutex);
    if (Reporter) Reporter(text);
    else std::fprintf(stderr, "halvaren: %s\n", text.c_str());
}

void CheckMMResult(MMResult result) {
    if (result == MMSYSERR_NOERROR) return;
    std::string text;
    {
        std::lock_guard lock(WaveOutLock);
        text = WaveDevice::ErrorText(result);
    }
    throw EMultiMediaError(text);
}

bool ThreadRunning() {
    if (!OutputThread.joinable()) return false;
    if (!ThreadEnded) return true;
    OutputThread.join();
    return false;
}

void WaitThreadEnd() {
    if (OutputThread.joinable()) OutputThread.join();
}

void StartPlaying() {
    if (ThreadRunning()) return;
    const PcmFormat format{Synth.SampleRate, int16_t(Synth.NumChannels), int16_t(Synth.SampleBits)};
    try {
        CheckMMResult(WaveDevice::Open(Device, format, *BufferEvent, DeviceName));
    } catch (const EMultiMediaError& e) {
        Window->Post(WM_OUTPUTFAILED);
        ReportError(e.what());
        return;
    }
    BufferEvent->Wait();  // the device signals once when it is open
    const size_t bytes = size_t(Synth.NumChannels) * size_t(Synth.SampleBits / 8) * size_t(Synth.SamplesPerBuffer);
    try {
        for (auto& b : Buffers) {
            b->Data.assign(bytes, 0);
            b->Header.lpData = b->Data.data();
            b->Header.dwBufferLength = uint32_t(bytes);
            b->Header.dwFlags = 0;
            b->Header.dwUser = 0;
            b->Header.dwLoops = 0;
            CheckMMResult(Device->Prepare(b->Header));
            b->Header.dwFlags.fetch_or(WHDR_DONE);
        }
    } catch (const EMultiMediaError& e) {
        Window->Post(WM_OUTPUTFAILED);
        ReportError(e.what());
        Device.reset();
        return;
    }
    Playing = true;
    Halted = false;
    ThreadEnded = false;
    OutputThread = std::thread(OutputThreadMain);
}

void StopPlaying() {
    if (!ThreadRunning()) return;
    Playing = false;
    HaltOutput();
    ResumeOutput();
    BufferEvent->Set();
    WaitThreadEnd();
    while (!Window->Remove(WM_OUTPUTEND)) std::this_thread::yield();
    CloseOutput();
}

void CloseOutput() {
    WaitThreadEnd();
    try {
        if (Device) {
            CheckMMResult(Device->Reset());
            for (auto& b : Buffers) {
                WaitUntilDone(*b);
                if (b->Header.dwFlags.load() & WHDR_PREPARED) CheckMMResult(Device->Unprepare(b->Header));
                TWaveOutBuffer().swap(b->Data);
            }
            CheckMMResult(Device->Close());
            Device.reset();
        }
    } catch (const EMultiMediaError& e) {
        ReportError(e.what());
    }
    Playing = false;
    Halted = false;
}

void TogglePause() {
    std::lock_guard lock(WaveOutLock);
    if (Paused) {
        CheckMMResult(Device ? Device->Restart() : MMResult(MMSYSERR_INVALHANDLE));
        Paused = false;
    } else {
        CheckMMResult(Device ? Device->Pause() : MMResult(MMSYSERR_INVALHANDLE));
        Paused = true;
    }
}

void HaltOutput() {
    if (Halted) return;
    Halted = true;
    ResetMutex.lock();
    {
        std::lock_guard lock(WaveOutLock);
        if (Device) CheckMMResult(Device->Reset());
    }
    for (const auto& b : Buffers) WaitUntilDone(*b);
}

void ResumeOutput() {
    if (!Halted) return;
    BufferEvent->Set();
    Halted = false;
    ResetMutex.unlock();
}

}  // namespace halvaren
