// SDL's audio subsystem for the program's devices, and how a device notices that it was lost.
//
// Contract:
// - Every call may come from any thread except SDL's audio threads (SdlAudioDeviceDisabled and
//   DeviceLiveness::Beat excepted); opening, closing and starting the subsystem are serialised here.
// - A failed start of the subsystem is not remembered: the next open tries again. Once a device was
//   lost (the sound server went away) or an open failed, the subsystem is started afresh the next time
//   a device opens while none is open, so that a server that came back is found again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/sound_server.h"

struct SDL_AudioSpec;

namespace halvaren::audio {

// Starts SDL's audio subsystem if it does not run. False, with SDL's error in SDL_GetError, when no
// audio driver can start.
bool StartSdlAudio();

// The sound device for one of the program's outputs ("chip", "tracker"): the default device (empty),
// except under SDL's disk driver, where each output gets a file of its own beside the one SDL names.
std::string AudioDeviceFor(const std::string& output);

// What the outputs say when their device was lost.
inline constexpr const char* SoundServerGone = "The sound server went away; waiting for it to come back";

// Opens the device `name` (empty: the default) paused, starting the subsystem (afresh when it was
// lost) first. Returns SDL's device id, or 0 with the reason in `error` (DeviceOpenProblem's words).
uint32_t OpenSdlAudioDevice(const std::string& name, const SDL_AudioSpec& want, SDL_AudioSpec& have,
                            std::string& error);
// Closes a device of OpenSdlAudioDevice (waits for a running callback); 0 does nothing. `lost`: the
// device stopped playing, and the subsystem is started afresh for the next one.
void CloseSdlAudioDevice(uint32_t id, bool lost = false);

// How a device's liveness is judged; tests give their own clock and server.
struct LivenessHooks {
    std::function<int64_t()> NowMs;               // empty: the steady clock, in milliseconds
    std::function<SoundServerState()> AskServer;  // empty: AskSoundServer
};

// The callback has not come for this long while the device runs: a stall worth asking the server about.
inline constexpr std::chrono::milliseconds MaxSilence{2000};

// Whether a device is lost: SDL disabled it (removed, its server went away), or it runs, its callback
// has not come for longer than MaxSilence, and the server it plays through is gone or is another one
// than at its open (it died and came back). A stall whose server answers is a busy machine, and one
// whose server cannot be asked is left to SDL: neither is lost. `ask` is called only for a stall.
bool DeviceCalledLost(bool disabled, bool running, std::chrono::milliseconds sinceBeat,
                      const SoundServerState& atOpen, const std::function<SoundServerState()>& ask);

// Whether an open device still plays, by DeviceCalledLost.
class DeviceLiveness {
public:
    explicit DeviceLiveness(LivenessHooks hooks = {});
    // The device opened: remembers which server it plays through. Not on the audio thread.
    void Opened();
    // The device runs (unpaused) or not; a paused device is not expected to call back.
    void SetRunning(bool running) {
        lastBeatMs_ = Now();
        running_ = running;
    }
    void Beat() { lastBeatMs_ = Now(); }  // in the device's callback
    // Any thread but SDL's audio threads; a stalled device's server is asked at most every
    // AskInterval.
    bool Lost(uint32_t id) const;

    static constexpr std::chrono::milliseconds AskInterval{500};

private:
    int64_t Now() const;
    LivenessHooks hooks_;
    std::atomic<int64_t> lastBeatMs_{0};
    std::atomic<bool> running_{false};
    SoundServerState atOpen_;
    mutable std::mutex askMutex_;  // what follows
    mutable int64_t askedAtMs_ = 0;
    mutable bool asked_ = false;
    mutable SoundServerState lastAnswer_;
};

// SDL has disabled the device (it was removed, its server went away). Any thread.
bool SdlAudioDeviceDisabled(uint32_t id);

}  // namespace halvaren::audio
