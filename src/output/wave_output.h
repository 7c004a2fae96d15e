// Wave output: three 100 ms buffers fed to the sound device by an output thread of its own.
//
// Contract:
// - Every operation runs on the window's thread; the output thread renders through FillBuffer while it
//   holds the reset mutex, and queues buffers inside the recursive device lock (reset mutex first).
// - HaltOutput ... ResumeOutput hold the output (the thread waits for the mutex) so that the window's
//   thread may reset or seek the engine.
// - The thread posts WM_OUTPUTEND to the window's queue on every exit; StopPlaying removes it again,
//   so the window only sees it when a song ended by itself (or the thread failed).
// - Device failures raise EMultiMediaError carrying the device's text. Errors that StartPlaying,
//   CloseOutput and the thread catch go to the error reporter (the window shows a message box).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/message_queue.h"

namespace halvaren {

// Messages to the window.
constexpr uint32_t WM_OUTPUTFAILED = 0x0401;  // the device could not be opened or prepared
constexpr uint32_t WM_OUTPUTEND = 0x0402;     // the output thread has ended
constexpr uint32_t WM_NEXTSONG = 0x0403;      // the window asks itself for the next song
constexpr uint32_t WM_MUSICEND = 0x0404;      // a tracker song has ended (from the tracker library's thread)

class EMultiMediaError : public std::runtime_error {
public:
    explicit EMultiMediaError(const std::string& text) : std::runtime_error(text) {}
};

using TWaveOutBuffer = std::vector<uint8_t>;

struct TWaveBuffer {
    TWaveOutBuffer Data;
    platform::WaveHeader Header;
};

extern std::atomic<bool> Playing;  // output is open and the thread should run
extern std::atomic<bool> Halted;   // the window's thread holds the output
extern std::atomic<bool> Paused;   // the device is paused
extern std::atomic<int32_t> PeakLeft, PeakRight;  // of the buffers last handed to the device
extern std::atomic<uint64_t> BuffersWritten;      // buffers queued since the program started

// Creates the event, the locks and the reset mutex (its label "ZODI_Reset" and the process id), and
// the buffer records for Synth.BufferCount. `window` receives the messages. `deviceName` chooses the
// sound device (empty: the default). Also plugs the output's hold into the seek.
void InitWaveOutput(platform::MessageQueue& window, const std::string& deviceName = {});
// Stops everything and releases what InitWaveOutput made.
void ShutdownWaveOutput();
const std::string& ResetMutexName();

// Where errors caught by the output go; the default writes them to stderr.
void SetErrorReporter(std::function<void(const std::string&)> reporter);
void ReportError(const std::string& text);

void StartPlaying();
void StopPlaying();
void CloseOutput();
void TogglePause();
void HaltOutput();
void ResumeOutput();
void CheckMMResult(platform::MMResult result);
bool ThreadRunning();
void WaitThreadEnd();

}  // namespace halvaren
