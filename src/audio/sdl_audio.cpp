#include "audio/sdl_audio.h"

#include <SDL.h>

#include <mutex>

namespace halvaren::audio {

namespace {

// SDL's audio subsystem is one per process, so what keeps count of our use of it is too: the only
// process-wide state of the rooms above the OS glue.
std::mutex SystemMutex;      // the subsystem's start and stop, and every open and close
bool Started = false;        // SDL's audio subsystem runs (one reference of ours)
bool StartAfresh = false;    // a device was lost or an open failed
int OpenDevices = 0;

bool StartLocked() {
    if (!Started) {
        QuietAlsa();  // before SDL's ALSA driver loads the library and tries its devices
        Started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return Started;
}

// Only while no device is open: SDL's audio shutdown closes every device.
void StopLocked() {
    if (Started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Started = false;
    StartAfresh = false;
}

}  // namespace

bool StartSdlAudio() {
    std::lock_guard lock(SystemMutex);
    return StartLocked();
}

uint32_t OpenSdlAudioDevice(const std::string& name, const SDL_AudioSpec& want, SDL_AudioSpec& have,
                            std::string& error) {
    std::lock_guard lock(SystemMutex);
    if (StartAfresh && OpenDevices == 0) StopLocked();
    const char* device = name.empty() ? nullptr : name.c_str();
    uint32_t id = 0;
    // A second try on a fresh subsystem when nothing else is open: a server that went away and came
    // back while no device was open is only found by a new connection.
    for (int attempt = 0; attempt < 2 && id == 0; ++attempt) {
        if (attempt == 1) {
            if (OpenDevices != 0) break;
            StopLocked();
        }
        if (!StartLocked()) {
            error = SDL_GetError();
            continue;
        }
        id = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
        if (id == 0) error = SDL_GetError();
    }
    if (id == 0) {
        StartAfresh = true;
        error = DeviceOpenProblem(error);
        return 0;
    }
    ++OpenDevices;
    return id;
}

void CloseSdlAudioDevice(uint32_t id, bool lost) {
    if (id == 0) return;
    std::lock_guard lock(SystemMutex);
    if (lost || SdlAudioDeviceDisabled(id)) StartAfresh = true;
    SDL_CloseAudioDevice(id);
    --OpenDevices;
}

bool SdlAudioDeviceDisabled(uint32_t id) { return id != 0 && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED; }

bool DeviceCalledLost(bool disabled, bool running, std::chrono::milliseconds sinceBeat,
                      const SoundServerState& atOpen, const std::function<SoundServerState()>& ask) {
    if (disabled) return true;
    if (!running || sinceBeat <= MaxSilence) return false;
    const SoundServerState now = ask();
    if (now.State == SoundServerState::Kind::Gone) return true;
    // A server that answers now but did not answer at the open, or another process: the one the
    // device talked to has died and a new one runs.
    return now.State == SoundServerState::Kind::Answers && atOpen.State == SoundServerState::Kind::Answers &&
           now.Process != 0 && atOpen.Process != 0 && now.Process != atOpen.Process;
}

DeviceLiveness::DeviceLiveness(LivenessHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.AskServer) hooks_.AskServer = AskSoundServer;
}

int64_t DeviceLiveness::Now() const {
    if (hooks_.NowMs) return hooks_.NowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DeviceLiveness::Opened() { atOpen_ = hooks_.AskServer(); }

bool DeviceLiveness::Lost(uint32_t id) const {
    const int64_t now = Now();
    const auto ask = [&] {
        std::lock_guard lock(askMutex_);
        if (!asked_ || now - askedAtMs_ >= AskInterval.count()) {
            lastAnswer_ = hooks_.AskServer();
            askedAtMs_ = now;
            asked_ = true;
        }
        return lastAnswer_;
    };
    return DeviceCalledLost(SdlAudioDeviceDisabled(id), running_,
                            std::chrono::milliseconds(now - lastBeatMs_.load()), atOpen_, ask);
}

std::string AudioDeviceFor(const std::string& output) {
    const char* driver = SDL_getenv("SDL_AUDIODRIVER");
    if (!driver || SDL_strcmp(driver, "disk") != 0) return {};
    const std::string file = SDL_getenv("SDL_DISKAUDIOFILE") ? SDL_getenv("SDL_DISKAUDIOFILE") : "";
    if (file == "/dev/null") return file;  // nothing is kept: every output may write there
    return (file.empty() ? std::string("sdlaudio.raw") : file) + "." + output;
}

}  // namespace halvaren::audio
