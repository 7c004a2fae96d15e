// The sound device of one of the player's outputs, with the policy both outputs share: the device
// pulls its sound from the owner's callback; it pauses while nothing wants to play and rests (closes)
// once nothing has wanted to play for a while; a lost device (SDL says it was removed or its server
// went away, or its callback stopped coming and its server is gone: DeviceCalledLost) is closed,
// reported once when something wants to play, and another is opened as soon as one can be. A device
// whose callback is only late (a busy machine) is kept: the sound goes on where it stopped, with no
// silence of the program's own.
//
// Contract:
// - Errors (the whole room): a sound device that cannot open, or that is lost, is a state and never an
//   exception. The calls that open one return false (or null), with the reason in OpenError (or their
//   `error` argument) in sound_server.h's words; what happens on a device's own threads goes to the
//   owner's report callback. Only a setup out of range throws, when it is made: std::invalid_argument
//   for a SoundPath's sample rate or channel count and for a chip output's engine settings. Nothing
//   else throws, and nothing unwinds into SDL's callback.
// - `Pull` runs on SDL's audio thread and fills every frame it is given; the owner's sound stays
//   where the last pull left it when the device is lost (nothing more is pulled), so the owner goes
//   on from there, or goes back (OnLost) to what was not heard.
// - `WantsToPlay` may be called on any thread, the audio thread excepted, and must not wait for the
//   pull. `FadeOut` waits until the owner's sound has faded to silence (a few milliseconds) and is
//   called before the device pauses, rests or closes. `OnLost` and `Report` run on the device's
//   watcher thread (or in Update), with no pull running, and only hand work over.
// - Every member may be called from any thread except the audio thread; Update and Close are not
//   called from inside the callbacks.
// - With DeviceWait::No there is no watcher: a device that cannot open stays closed (OpenError
//   tells), and a lost one stays lost (Lost) until Update opens another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_stream.h"

namespace halvaren::audio {

enum class DeviceWait { No, Yes };

// How long a device stays open with nothing to play before it is closed (a paused device still
// streams silence and keeps the sound server awake).
constexpr std::chrono::milliseconds DeviceRest{10'000};

struct PlaybackDeviceSetup {
    std::string DeviceName;  // empty: the default device; with SDL's disk driver, the capture file
    int32_t SampleRate = 44100;
    AudioStream::Pull Pull;
    std::function<bool()> WantsToPlay;
    std::function<void()> FadeOut;                    // may be empty
    std::function<void()> OnLost;                     // may be empty
    std::function<void(const std::string&)> Report;   // may be empty: hears SoundServerGone
    DeviceWait Wait = DeviceWait::Yes;
    std::chrono::milliseconds Rest = DeviceRest;
    bool OpenAtOnce = true;  // false: the first Update that wants to play opens the device
    bool RunAtOnce = false;  // opened at once, the device runs until the first Update
    LivenessHooks Liveness;  // how a lost device is told (tests: their own clock and server)
};

class PlaybackDevice {
public:
    // Opens the device now (OpenAtOnce), paused unless something wants to play; a failure is kept in
    // OpenError.
    explicit PlaybackDevice(PlaybackDeviceSetup setup);
    ~PlaybackDevice();  // Close
    PlaybackDevice(const PlaybackDevice&) = delete;
    PlaybackDevice& operator=(const PlaybackDevice&) = delete;

    // Closes the device for good: nothing is pulled any more.
    void Close();
    // The owner calls it after its sound started, paused or stopped: the device runs while something
    // wants to play and pauses (after the fade) when nothing does. Without a device, one is opened when
    // something wants to play; false when that failed while no loss is being waited out and the device
    // was not resting (OpenError tells why). A rested device that cannot open again counts as lost:
    // the sound waits for it, and the loss is reported once.
    bool Update();
    bool IsOpen() const;
    // The device stopped playing for good, or was closed after it did and none opened since.
    bool Lost() const;
    bool Resting() const;
    std::string OpenError() const;  // SDL's reason for the last failed open
    // Sample frames the open device takes at a time (0 without one).
    int32_t BufferFrames() const;

private:
    bool OpenLocked();  // with mutex_ held
    void CloseStreamLocked();
    void ReportLossOnce();
    void Watch();
    PlaybackDeviceSetup setup_;
    mutable std::mutex mutex_;  // everything below
    std::unique_ptr<AudioStream> stream_;
    std::string openError_;
    bool lost_ = false;     // a device was lost and none has opened since
    bool resting_ = false;  // closed for want of sound; opened again by the next play
    bool everOpen_ = false;
    bool lossReported_ = false;
    bool closed_ = false;
    std::condition_variable wake_;
    std::thread watcher_;
};

}  // namespace halvaren::audio
