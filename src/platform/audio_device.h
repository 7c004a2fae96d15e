// A buffer-queue sound device over an SDL2 audio device: buffers are queued and played in order,
// each comes back with its done flag set, and an event is set once when the device is open and once
// per finished buffer.
//
// Contract:
// - Open, Prepare, Unprepare, Write, Reset, Pause, Restart and Close are called from the caller's
//   threads (serialised by the caller); the device plays on a thread of SDL's, which sets the done
//   flags and the event. Every call returns an AudioError, None for success; ErrorText gives its text
//   with what SDL said about the last failure.
// - What the device plays goes through the player's sound path (sound_path.h): Pause and Reset (so
//   also the destructor) first fade the sound out, waiting up to one device block and the fade;
//   Restart fades it in, and EndStream lets the sound end without a step after the queued buffers.
// - Reset returns every queued buffer done. Pause and Restart keep the queue.
// - The device asks for exactly the given PCM format and fails (BadFormat) when SDL offers another.
// - Lost tells, on any thread, that the device stopped playing for good (removed, its sound server went
//   away, its callback stopped coming); the queue then stays as it was, and the owner closes the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/sdl_audio.h"
#include "platform/sound_path.h"
#include "platform/sync.h"

namespace halvaren::platform {

enum class AudioError : uint32_t {
    None = 0,
    DeviceUnavailable,  // the device cannot be opened
    NotOpen,
    NoAudioSystem,      // SDL's audio could not start
    BadFormat,          // the device offers another format
    StillPlaying,       // a buffer is still queued
    NotPrepared,        // a buffer was written before Prepare
};

// A buffer as the device sees it: the bytes to play (owned by the caller, valid while queued) and
// two flags. The device's thread sets Done when the buffer has been played (or dropped by Reset).
struct AudioBuffer {
    std::span<const uint8_t> Bytes;
    std::atomic<bool> Done{false};  // free to be filled
    std::atomic<bool> Prepared{false};
};

// Sample frames the device holds: about 93 ms at 44100 Hz, enough to ride out a busy machine; a power
// of two keeps SDL's dummy driver in real time.
inline constexpr int DeviceBufferFrames = 4096;

struct PcmFormat {
    int32_t SampleRate = 44100;
    int16_t Channels = 2;
    int16_t BitsPerSample = 16;
};

class WaveDevice {
public:
    // Opens the output device called `deviceName` (empty: the system's default; with SDL's disk
    // driver, the file to write).
    static AudioError Open(std::unique_ptr<WaveDevice>& device, const PcmFormat& format, AutoResetEvent& event,
                         const std::string& deviceName = {});
    ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    AudioError Prepare(AudioBuffer& buffer);
    AudioError Unprepare(AudioBuffer& buffer);
    AudioError Write(AudioBuffer& buffer);
    AudioError Reset();
    AudioError Pause();
    AudioError Restart();
    AudioError Close();
    bool Lost() const;
    // Bytes of `buffer` that the device has taken so far: those of the buffer it plays from, else 0.
    uint32_t TakenBytes(const AudioBuffer& buffer);
    // The master volume of the sound path (0..1). Any thread.
    void SetGain(float gain) { path_.SetVolume(gain); }
    // The sound ends after the buffers queued so far: buffers queued later are played (and handed
    // back) as silence, until Reset.
    void EndStream() { path_.EndInput(); }
    // While held, the device plays silence and leaves the queue alone (a queue being filled). Any thread.
    void Hold(bool hold) { held_ = hold; }

    // The text of an error, with what the audio system said about the last failure.
    static std::string ErrorText(AudioError error);

private:
    WaveDevice(AutoResetEvent& event, const PcmFormat& format)
        : event_(event), frameBytes_(uint32_t(format.Channels) * 2), path_(format.SampleRate, format.Channels) {}
    static void Callback(void* self, uint8_t* stream, int length);
    void Play(uint8_t* stream, int length);  // on SDL's audio thread
    // Up to `frames` frames from the queue into `samples`; how many there were. Under queueMutex_.
    size_t Take(int32_t* samples, size_t frames, bool& finished);

    AutoResetEvent& event_;
    uint32_t id_ = 0;   // SDL audio device, 0 when closed
    DeviceLiveness liveness_;
    std::mutex queueMutex_;  // guards queue_ and played_ between callers and the audio thread
    std::deque<AudioBuffer*> queue_;
    uint32_t played_ = 0;    // bytes of the front buffer already played
    uint32_t frameBytes_;
    LiveSoundPath path_;
    std::atomic<bool> held_{false};
};

}  // namespace halvaren::platform
