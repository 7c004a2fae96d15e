#include "audio/audio_stream.h"

#include <SDL.h>

#include <cstring>

#include "audio/sdl_audio.h"

namespace halvaren::audio {

std::unique_ptr<AudioStream> AudioStream::Open(int32_t sampleRate, Pull pull, const std::string& deviceName,
                                               std::string& error, LivenessHooks liveness) {
    std::unique_ptr<AudioStream> s(new AudioStream(std::move(pull), std::move(liveness)));
    SDL_AudioSpec want{}, have{};
    want.freq = sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = DeviceBufferFrames;
    want.callback = Callback;
    want.userdata = s.get();
    s->id_ = OpenSdlAudioDevice(deviceName, want, have, error);
    if (s->id_ == 0) return nullptr;
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
        error = "the sound device offered another format";
        return nullptr;  // the destructor closes it
    }
    s->bufferFrames_ = have.samples;
    s->liveness_.Opened();
    s->liveness_.SetRunning(true);
    SDL_PauseAudioDevice(s->id_, 0);
    return s;
}

void AudioStream::SetPaused(bool paused) {
    if (!paused) liveness_.SetRunning(true);
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
    if (paused) liveness_.SetRunning(false);
}

bool AudioStream::Lost() const { return liveness_.Lost(id_); }

AudioStream::~AudioStream() {
    CloseSdlAudioDevice(id_, Lost());  // waits for a running callback
}

void AudioStream::Callback(void* self, uint8_t* stream, int length) {
    auto* s = static_cast<AudioStream*>(self);
    s->liveness_.Beat();
    // SDL goes on calling a device it has disabled and throws away what it gets: nothing is pulled, so
    // the players stay where the sound stopped.
    if (SdlAudioDeviceDisabled(s->id_)) {
        std::memset(stream, 0, size_t(length));
        return;
    }
    s->pull_(reinterpret_cast<int16_t*>(stream), size_t(length) / 4);
}

}  // namespace halvaren::audio
