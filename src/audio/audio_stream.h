// A sound device that pulls its samples from a callback, for players that mix for themselves (the
// tracker library layer). Over an SDL2 audio device, 16-bit interleaved stereo.
//
// Contract: `pull` runs on SDL's audio thread and must fill every frame it is given. Destroying the
// stream closes the device; no pull runs after the destructor has returned. Once the device is lost
// (removed, its sound server gone, its callback no longer coming) nothing more is pulled; the owner
// closes it and opens another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/sdl_audio.h"

namespace halvaren::audio {

// Sample frames a device holds: about 93 ms at 44100 Hz, enough to ride out a busy machine; a power
// of two keeps SDL's dummy driver in real time.
inline constexpr int DeviceBufferFrames = 4096;

class AudioStream {
public:
    using Pull = std::function<void(int16_t* stereo, size_t frames)>;
    // Opens `deviceName` (empty: the default device) at `sampleRate`; nullptr and `error` on failure.
    // `liveness`: how the stream tells that its device was lost (tests give their own clock and server).
    static std::unique_ptr<AudioStream> Open(int32_t sampleRate, Pull pull, const std::string& deviceName,
                                             std::string& error, LivenessHooks liveness = {});
    ~AudioStream();
    // Pauses or resumes the device; returns after a running pull has finished.
    void SetPaused(bool paused);
    // The device stopped playing for good (DeviceCalledLost). Any thread but the audio thread.
    bool Lost() const;
    // Sample frames the device holds (what it asks of `pull` at a time).
    int32_t BufferFrames() const { return bufferFrames_; }
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

private:
    AudioStream(Pull pull, LivenessHooks liveness) : pull_(std::move(pull)), liveness_(std::move(liveness)) {}
    static void Callback(void* self, uint8_t* stream, int length);
    Pull pull_;
    uint32_t id_ = 0;
    int32_t bufferFrames_ = 0;
    DeviceLiveness liveness_;
};

}  // namespace halvaren::audio
