// SDL's audio subsystem for the program's devices, and how a device notices that it was lost.
//
// Contract:
// - Every call may come from any thread except SDL's audio threads (SdlAudioDeviceLost and
//   DeviceLiveness::Beat excepted); opening, closing and starting the subsystem are serialised here.
// - A failed start of the subsystem is not remembered: the next open tries again. Once a device was
//   lost (the sound server went away) or an open failed, the subsystem is started afresh the next time
//   a device opens while none is open, so that a server that came back is found again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct SDL_AudioSpec;

namespace halvaren::platform {

// Starts SDL's audio subsystem if it does not run. False, with SDL's error in SDL_GetError, when no
// audio driver can start.
bool StartSdlAudio();

// The sound device for one of the program's outputs ("chip", "tracker"): the default device (empty),
// except under SDL's disk driver, where each output gets a file of its own beside the one SDL names.
std::string AudioDeviceFor(const std::string& output);

// What the outputs say when their device was lost.
inline constexpr const char* SoundServerGone = "The sound server went away; waiting for it to come back";

enum class SdlOpenFailure { None, NoAudioSystem, NoDevice };

// Opens the device `name` (empty: the default) paused, starting the subsystem (afresh when it was
// lost) first. Returns SDL's device id, or 0 with `failure` and SDL's `error`.
uint32_t OpenSdlAudioDevice(const std::string& name, const SDL_AudioSpec& want, SDL_AudioSpec& have,
                            SdlOpenFailure& failure, std::string& error);
// Closes a device of OpenSdlAudioDevice (waits for a running callback); 0 does nothing. `lost`: the
// device stopped playing, and the subsystem is started afresh for the next one.
void CloseSdlAudioDevice(uint32_t id, bool lost = false);

// Whether an open device still plays: SDL has not disabled it (the device-removed event) and, while it
// runs, its callback keeps coming.
class DeviceLiveness {
public:
    static constexpr std::chrono::milliseconds MaxSilence{2000};  // a callback later than this: lost

    // The device runs (unpaused) or not; a paused device is not expected to call back.
    void SetRunning(bool running) {
        lastBeatMs_ = NowMs();
        running_ = running;
    }
    void Beat() { lastBeatMs_ = NowMs(); }  // in the device's callback
    // Any thread, SDL's audio thread included.
    bool Lost(uint32_t id) const;

private:
    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<int64_t> lastBeatMs_{0};  // steady clock, ms
    std::atomic<bool> running_{false};
};

// SDL has disabled the device (it was removed, its server went away). Any thread.
bool SdlAudioDeviceDisabled(uint32_t id);

}  // namespace halvaren::platform
