// A wave output device in place of the original one: buffers are queued and played in order, each
// comes back with its done flag set, and an event is set once when the device is open and once per
// finished buffer. Over an SDL2 audio device.
//
// Contract:
// - Open, Prepare, Unprepare, Write, Reset, Pause, Restart and Close are called from the caller's
//   threads (serialised by the caller); the device plays on a thread of SDL's, which sets the done
//   flags and the event. Every call returns a result code, 0 for success; ErrorText gives its text.
// - Reset stops at once and returns every queued buffer done. Pause and Restart keep the queue.
// - The device asks for exactly the given PCM format and fails (WAVERR_BADFORMAT) when SDL offers
//   another.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync.h"

namespace halvaren::platform {

using MMResult = uint32_t;
enum : MMResult {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    WAVERR_BADFORMAT = 32,
    WAVERR_STILLPLAYING = 33,
    WAVERR_UNPREPARED = 34,
};

constexpr uint32_t WHDR_DONE = 1;      // the buffer is free to be filled
constexpr uint32_t WHDR_PREPARED = 2;

struct WaveHeader {
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;      // bytes to play
    std::atomic<uint32_t> dwFlags{0};  // WHDR_DONE, WHDR_PREPARED; the device sets WHDR_DONE
    uint32_t dwUser = 0;
    uint32_t dwLoops = 0;
};

struct PcmFormat {
    int32_t SampleRate = 44100;
    int16_t Channels = 2;
    int16_t BitsPerSample = 16;
};

class WaveDevice {
public:
    // Opens the output device called `deviceName` (empty: the system's default; with SDL's disk
    // driver, the file to write).
    static MMResult Open(std::unique_ptr<WaveDevice>& device, const PcmFormat& format, AutoResetEvent& event,
                         const std::string& deviceName = {});
    ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    MMResult Prepare(WaveHeader& header);
    MMResult Unprepare(WaveHeader& header);
    MMResult Write(WaveHeader& header);
    MMResult Reset();
    MMResult Pause();
    MMResult Restart();
    MMResult Close();

    // The text of a result code, with what the audio system said about the last failure.
    static std::string ErrorText(MMResult result);

private:
    explicit WaveDevice(AutoResetEvent& event) : event_(event) {}
    static void Callback(void* self, uint8_t* stream, int length);
    void Play(uint8_t* stream, int length);  // on SDL's audio thread

    AutoResetEvent& event_;
    uint32_t id_ = 0;   // SDL audio device, 0 when closed
    std::mutex queueMutex_;  // guards queue_ and played_ between callers and the audio thread
    std::deque<WaveHeader*> queue_;
    uint32_t played_ = 0;    // bytes of the front buffer already played
};

}  // namespace halvaren::platform
