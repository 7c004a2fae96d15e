// Wave output: three 100 ms buffers of the chip engine's sound fed to the sound device by an output
// thread of its own.
//
// Contract:
// - A WaveOutput owns the engine its thread renders. Every operation runs on the window's thread; the
//   output thread renders through the engine while it holds the reset mutex, and queues buffers inside
//   the recursive device lock (reset mutex first).
// - Engine() may be used by the window's thread only while the output is stopped, or held between
//   HaltOutput and ResumeOutput; Seek holds it by itself. SetVolume and CurrentFrame of the engine are
//   safe at any time.
// - The thread posts WindowMessage::OutputEnded to the window's queue on every exit; StopPlaying removes it again,
//   so the window only sees it when a song ended by itself (or the thread failed).
// - The device plays through the player's sound path (platform/sound_path.h): TogglePause, Seek and
//   StopPlaying return once the sound has faded out (a few milliseconds); the song's end fades out
//   behind its last sample.
// - Device failures raise EMultiMediaError carrying the device's text. Errors that StartPlaying,
//   CloseOutput and the thread catch go to the error reporter (the window shows the message).
// - A device lost while playing (its sound server went away) is noticed by the thread within a buffer's
//   time: the song goes back to the frame whose sound was not heard, the reporter hears once that the
//   server went away, and the thread tries every second to open a device again, then plays on from
//   there (paused if the output was paused meanwhile). A device opened starts once the thread has
//   queued its buffers. Without waiting (SetWaitForLostDevice(false))
//   the thread ends with the error instead and DeviceLost() stays true.
// - A song paused for a while lets go of its device, which the thread opens again on resume; one that
//   cannot open then is a lost device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/chip_engine.h"
#include "platform/audio_device.h"
#include "platform/message_queue.h"

namespace halvaren {

class EMultiMediaError : public std::runtime_error {
public:
    explicit EMultiMediaError(const std::string& text) : std::runtime_error(text) {}
};

using TWaveOutBuffer = std::vector<uint8_t>;

struct TWaveBuffer {
    TWaveOutBuffer Data;
    platform::AudioBuffer Buffer;  // the part of Data the device plays
    int64_t StartSample = 0;       // the song's sample frame at which its sound begins
};

class WaveOutput {
public:
    // `window` receives the messages; `deviceName` chooses the sound device (empty: the default).
    WaveOutput(platform::MessageQueue& window, const TEngineSettings& settings = {}, std::string deviceName = {});
    // Stops the thread and closes the device.
    ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    ChipEngine& Engine() { return engine_; }
    const ChipEngine& Engine() const { return engine_; }

    // Where errors caught by the output go; the default writes them to stderr.
    void SetErrorReporter(std::function<void(const std::string&)> reporter);
    void ReportError(const std::string& text);

    // Opens the device and starts the thread (nothing while the thread runs); clears the pause.
    void StartPlaying();
    // Ends the thread (or takes back the end message of a thread that ended by itself), removes its
    // end message and closes the device; clears the pause.
    void StopPlaying();
    void CloseOutput();
    void TogglePause();
    void HaltOutput();
    void ResumeOutput();
    // Holds the thread, seeks the engine to `frame`, resumes. Nothing while the output is stopped.
    void Seek(int32_t frame);
    bool ThreadRunning();
    void WaitThreadEnd();

    bool Playing() const { return playing_; }  // the output is open and the thread should run
    bool Halted() const { return halted_; }    // the window's thread holds the output
    bool Paused() const { return paused_; }    // the device is paused
    int32_t PeakLeft() const { return peakLeft_; }  // of the buffers last handed to the device
    int32_t PeakRight() const { return peakRight_; }
    void ClearPeaks() { peakLeft_ = peakRight_ = 0; }
    // The program's master volume (0..1) for the chip output: the device's sound path scales what it
    // plays; the engine's samples stay as they are.
    void SetMasterVolume(float volume);
    float MasterVolume() const { return masterVolume_; }
    uint64_t BuffersWritten() const { return buffersWritten_; }  // since the output was made
    // Whether the thread waits for a lost device to come back (the default) or ends with an error.
    void SetWaitForLostDevice(bool wait) { waitForLostDevice_ = wait; }
    // The device was lost and no other has been opened since (the song waits, or the thread failed).
    bool DeviceLost() const { return deviceLost_; }
    // A song paused for `rest` lets go of its device (a paused device still streams silence and keeps
    // the sound server awake); resuming opens one again and plays on from the frame where the sound
    // stopped. 10 s by default.
    void SetRestWhilePaused(std::chrono::milliseconds rest) { rest_ = rest; }
    bool DeviceResting() const { return resting_; }

private:
    void ThreadMain();
    // Hands the buffer's bytes to the device (on the output thread).
    void Queue(TWaveBuffer& b);
    void Check(platform::AudioError error);
    bool AllBuffersDone() const;
    // On the output thread, holding nothing: closes a lost device, reports it and waits for another.
    // False when the output stopped meanwhile.
    bool OutlastLostDevice();
    // On the output thread, holding nothing: closes the paused device and opens another once the song
    // is resumed (waiting for it as for a lost one if it cannot open). False when the output stopped.
    bool RestWhilePaused();
    // Closes the device and seeks the engine back to the frame of the first sample it did not take
    // (`resting`: counting what it took of its current buffer, and the device rests; else from that
    // buffer's start, and the device is lost).
    void CloseDeviceKeepingPlace(bool resting);
    // Reports the loss (or throws, not waiting) and opens another device every second.
    bool WaitForAnotherDevice();
    bool OpenAgain();
    platform::PcmFormat Format() const;
    int32_t FrameOfSample(int64_t sample) const;  // the song frame that holds it
    int64_t SampleOfFrame(int32_t frame) const;   // where it begins (0 before the start)

    ChipEngine engine_;
    platform::MessageQueue& window_;
    std::string deviceName_;
    std::vector<std::unique_ptr<TWaveBuffer>> buffers_;
    platform::AutoResetEvent bufferEvent_;
    // After the buffers and the event, so that the device (whose thread uses both) is closed first.
    std::unique_ptr<platform::WaveDevice> device_;
    std::recursive_mutex waveOutLock_;  // around device calls while both threads live
    std::mutex resetMutex_;             // held for each rendering pass, and from HaltOutput to ResumeOutput
    std::thread thread_;
    std::atomic<bool> threadEnded_{true};
    std::atomic<bool> playing_{false};
    std::atomic<bool> halted_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int32_t> peakLeft_{0}, peakRight_{0};
    std::atomic<uint64_t> buffersWritten_{0};
    std::atomic<float> masterVolume_{1.0f};
    std::atomic<bool> waitForLostDevice_{true};
    std::atomic<bool> deviceLost_{false};
    std::atomic<bool> priming_{false};  // the device is held until the thread has queued its buffers
    std::atomic<bool> resting_{false};  // paused long enough that the device was closed
    std::chrono::milliseconds rest_{10'000};
    int64_t songSample_ = 0;  // sample frames from the song's start to the next buffer (output thread,
                              // or the window's thread while it holds the output)
    std::mutex reporterMutex_;
    std::function<void(const std::string&)> reporter_;
};

}  // namespace halvaren
