/*
 * Plays 16-bit stereo sound through an SDL device that pulls its frames from a function given by
 * the owner. Open keeps a device only when it offers exactly the wanted format, then unpauses it,
 * because SDL opens devices paused. From then on the pull function runs on SDL's audio thread
 * until the destructor closes the device.
 */
#include "platform/audio_stream.h"

#include <SDL.h>

#include "platform/sdl_audio.h"

namespace halvaren::platform {

std::unique_ptr<AudioStream> AudioStream::Open(int32_t sampleRate, Pull pull, const std::string& deviceName,
                                               std::string& error) {
    if (!StartSdlAudio()) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<AudioStream> s(new AudioStream(std::move(pull)));
    SDL_AudioSpec want{}, have{};
    want.freq = sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    want.userdata = s.get();
    s->id_ = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have, 0);
    if (s->id_ == 0) {
        error = SDL_GetError();
        return nullptr;
    }
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
        error = "the sound device offered another format";
        return nullptr;  // the destructor closes it
    }
    SDL_PauseAudioDevice(s->id_, 0);
    return s;
}

void AudioStream::SetPaused(bool paused) { SDL_PauseAudioDevice(id_, paused ? 1 : 0); }

AudioStream::~AudioStream() {
    if (id_) SDL_CloseAudioDevice(id_);  // waits for a running callback
}

void AudioStream::Callback(void* self, uint8_t* stream, int length) {
    // A frame is 4 bytes, two channels of 16 bits, so a 4096-byte block asks for 1024 frames.
    static_cast<AudioStream*>(self)->pull_(reinterpret_cast<int16_t*>(stream), size_t(length) / 4);
}

}  // namespace halvaren::platform
