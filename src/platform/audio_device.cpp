#include "platform/audio_device.h"

#include "platform/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace halvaren::platform {

namespace {

std::mutex DetailMutex;
MMResult LastFailure = MMSYSERR_NOERROR;  // the last failure that came with an explanation
std::string LastDetail;                   // what the audio system said about it

MMResult Fail(MMResult result, const std::string& detail) {
    std::lock_guard lock(DetailMutex);
    LastFailure = result;
    LastDetail = detail;
    return result;
}

}  // namespace

bool StartSdlAudio() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    return started;
}

MMResult WaveDevice::Open(std::unique_ptr<WaveDevice>& device, const PcmFormat& format, AutoResetEvent& event,
                          const std::string& deviceName) {
    device.reset();
    if (format.BitsPerSample != 16 || (format.Channels != 1 && format.Channels != 2) || format.SampleRate <= 0)
        return Fail(WAVERR_BADFORMAT, "only 16-bit mono or stereo PCM can be played");
    if (!StartSdlAudio()) return Fail(MMSYSERR_NODRIVER, SDL_GetError());

    std::unique_ptr<WaveDevice> d(new WaveDevice(event));
    SDL_AudioSpec want{}, have{};
    want.freq = format.SampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = uint8_t(format.Channels);
    want.samples = 1024;  // a power of two keeps the dummy driver in real time
    want.callback = Callback;
    want.userdata = d.get();
    d->id_ = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have, 0);
    if (d->id_ == 0) return Fail(MMSYSERR_BADDEVICEID, SDL_GetError());
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
        SDL_CloseAudioDevice(d->id_);
        d->id_ = 0;
        return Fail(WAVERR_BADFORMAT, "the device offered " + std::to_string(have.freq) + " Hz, " +
                                          std::to_string(int(have.channels)) + " channels");
    }
    SDL_PauseAudioDevice(d->id_, 0);
    device = std::move(d);
    event.Set();  // open
    return MMSYSERR_NOERROR;
}

WaveDevice::~WaveDevice() {
    if (!id_) return;
    Reset();
    SDL_CloseAudioDevice(id_);
}

void WaveDevice::Callback(void* self, uint8_t* stream, int length) { static_cast<WaveDevice*>(self)->Play(stream, length); }

void WaveDevice::Play(uint8_t* stream, int length) {
    bool finished = false;
    {
        std::lock_guard lock(queueMutex_);
        while (length > 0 && !queue_.empty()) {
            WaveHeader* h = queue_.front();
            const uint32_t n = std::min<uint32_t>(uint32_t(length), h->dwBufferLength - played_);
            std::memcpy(stream, h->lpData + played_, n);
            stream += n;
            length -= int(n);
            played_ += n;
            if (played_ >= h->dwBufferLength) {
                queue_.pop_front();
                played_ = 0;
                h->dwFlags.fetch_or(WHDR_DONE);
                finished = true;
            }
        }
    }
    if (length > 0) std::memset(stream, 0, size_t(length));  // nothing queued: silence
    if (finished) event_.Set();
}

MMResult WaveDevice::Prepare(WaveHeader& header) {
    if (!id_) return MMSYSERR_INVALHANDLE;
    header.dwFlags.fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Unprepare(WaveHeader& header) {
    if (!id_) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(queueMutex_);
    if (std::find(queue_.begin(), queue_.end(), &header) != queue_.end()) return WAVERR_STILLPLAYING;
    header.dwFlags.fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Write(WaveHeader& header) {
    if (!id_) return MMSYSERR_INVALHANDLE;
    if (!(header.dwFlags.load() & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    header.dwFlags.fetch_and(~WHDR_DONE);
    std::lock_guard lock(queueMutex_);
    if (header.dwBufferLength == 0) {
        header.dwFlags.fetch_or(WHDR_DONE);
        event_.Set();
        return MMSYSERR_NOERROR;
    }
    queue_.push_back(&header);
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Reset() {
    if (!id_) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(queueMutex_);
        for (WaveHeader* h : queue_) h->dwFlags.fetch_or(WHDR_DONE);
        queue_.clear();
        played_ = 0;
    }
    event_.Set();
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Pause() {
    if (!id_) return MMSYSERR_INVALHANDLE;
    SDL_PauseAudioDevice(id_, 1);  // returns after a running callback has finished
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Restart() {
    if (!id_) return MMSYSERR_INVALHANDLE;
    SDL_PauseAudioDevice(id_, 0);
    return MMSYSERR_NOERROR;
}

MMResult WaveDevice::Close() {
    if (!id_) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(queueMutex_);
        if (!queue_.empty()) return WAVERR_STILLPLAYING;
    }
    SDL_CloseAudioDevice(id_);
    id_ = 0;
    return MMSYSERR_NOERROR;
}

std::string WaveDevice::ErrorText(MMResult result) {
    const char* text;
    switch (result) {
        case MMSYSERR_NOERROR: text = "The command completed successfully."; break;
        case MMSYSERR_BADDEVICEID: text = "The sound device cannot be opened."; break;
        case MMSYSERR_INVALHANDLE: text = "The sound device is not open."; break;
        case MMSYSERR_NODRIVER: text = "There is no sound system to play through."; break;
        case MMSYSERR_NOMEM: text = "There is not enough memory for the sound device."; break;
        case WAVERR_BADFORMAT: text = "The sound device cannot play this format."; break;
        case WAVERR_STILLPLAYING: text = "The sound device is still playing a buffer."; break;
        case WAVERR_UNPREPARED: text = "A buffer was not prepared for the sound device."; break;
        default: text = "The sound device reported an error."; break;
    }
    std::lock_guard lock(DetailMutex);
    if (result != LastFailure || LastDetail.empty()) return text;
    return std::string(text) + " (" + LastDetail + ")";
}

std::string AudioDeviceFor(const std::string& output) {
    const char* driver = SDL_getenv("SDL_AUDIODRIVER");
    if (!driver || SDL_strcmp(driver, "disk") != 0) return {};
    const std::string file = SDL_getenv("SDL_DISKAUDIOFILE") ? SDL_getenv("SDL_DISKAUDIOFILE") : "";
    if (file == "/dev/null") return file;  // nothing is kept: every output may write there
    return (file.empty() ? std::string("sdlaudio.raw") : file) + "." + output;
}

}  // namespace halvaren::platform
