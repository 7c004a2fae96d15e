// The chip-music output: the engine renders inside the sound device's callback, through the player's
// sound path (audio/sound_path.h), on a device with the policy every output shares
// (audio/playback_device.h).
//
// Contract:
// - A ChipOutput owns its engine and its device. Every member is called from the window's thread (or
//   the command-line tool's); the device's callback renders. Start, Seek and Stop take the output's
//   lock for as long as the engine needs to move (a seek computes the frames up to its target);
//   SetMasterVolume, the peaks and CurrentFrame are safe at any time.
// - The modules played are not owned: they outlive the song (until the next Start or Stop) and stay
//   unchanged while played.
// - Pause, Seek and Stop return once the sound has faded out (a few milliseconds, one device block at
//   most); a song's end fades out behind its last sample, and `onEnd` runs on the audio thread one
//   device block after that sample, so a device closed then has played it all. onEnd only hands the
//   work over. A stopped or replaced song never reports its end.
// - A device lost while playing: the reporter hears once that the server went away when the song
//   wants to play, the song goes back to the frame that holds the first sample the device may not have
//   played, and another device is opened every few seconds (DeviceWait::Yes); without waiting, the
//   output stays lost (DeviceLost) and the tool ends. A song paused for a while lets go of its device,
//   and Resume opens another; a song that cannot get one then waits as for a lost one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/playback_device.h"
#include "audio/sound_path.h"
#include "engine/chip_engine.h"

namespace halvaren {

struct ChipOutputSetup {
    EngineSettings Engine;
    std::string DeviceName;  // empty: the default device; with SDL's disk driver, the capture file
    std::function<void(const std::string&)> Reporter;  // the device's complaints; empty: stderr
    std::function<void()> OnEnd;                         // a song played to its end
    audio::DeviceWait Wait = audio::DeviceWait::Yes;
    std::chrono::milliseconds Rest = audio::DeviceRest;
};

class ChipOutput {
public:
    explicit ChipOutput(ChipOutputSetup setup);
    ~ChipOutput();  // fades out and closes the device
    ChipOutput(const ChipOutput&) = delete;
    ChipOutput& operator=(const ChipOutput&) = delete;

    // Plays `module` (and `second` on a second chip) from the start of `frame` (0: its first position).
    // False, with nothing playing, when no device can be opened and none is being waited for
    // (OpenError tells why).
    bool Start(const Module& module, const Module* second = nullptr, int32_t frame = 0);
    // Holds the song where it is, or goes on from there.
    void Pause();
    bool Resume();
    // Ends the song (its end is not reported) and lets go of its modules: they may be freed now.
    void Stop();
    // Goes on from the start of `frame` (past the end: the song ends). Nothing without a song.
    void Seek(int32_t frame);
    // The program's master volume (0..1): the sound path scales what is heard, the engine's samples
    // stay as they are.
    void SetMasterVolume(float volume);
    float MasterVolume() const { return masterVolume_; }

    bool Playing() const { return playing_; }  // started, not stopped and not yet at its end
    bool Paused() const { return paused_; }
    int32_t CurrentFrame() const { return engine_.CurrentFrame(); }
    int32_t PeakLeft() const { return peakLeft_; }  // of the block last handed to the device
    int32_t PeakRight() const { return peakRight_; }
    const SynthFormat& Synth() const { return engine_.Synth; }

    bool DeviceOpen() const { return device_->IsOpen(); }
    bool DeviceLost() const { return device_->Lost(); }
    bool DeviceResting() const { return device_->Resting(); }
    std::string OpenError() const { return device_->OpenError(); }
    // Closes the device for good (the destructor does it too).
    void Close();

    // The engine, for tests and the tool: only while no song plays.
    ChipEngine& Engine() { return engine_; }

private:
    void Pull(int16_t* out, size_t frames);  // on the audio thread
    size_t Render(int32_t* in, size_t frames);
    void GoBackToUnheard();                  // the device was lost
    bool WantsToPlay() const { return playing_ && !paused_; }
    void Report(const std::string& text);
    int32_t FrameOfSample(int64_t sample) const;
    int64_t SampleOfFrame(int32_t frame) const;

    ChipOutputSetup setup_;
    ChipEngine engine_;
    audio::LiveSoundPath path_;
    std::mutex mutex_;  // the engine's movement, and what the callback renders (below)
    std::vector<int16_t> scratch_;
    int64_t songSample_ = 0;   // sample frames from the song's start to the next rendered
    int64_t blockStart_ = 0;   // songSample_ when the device's last block began
    bool held_ = false;        // left out while the sound fades for a seek
    bool endHeard_ = false;    // the last sample went to the device: report the end with the next block
    std::atomic<bool> playing_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int32_t> peakLeft_{0}, peakRight_{0};
    std::atomic<float> masterVolume_{1.0f};
    std::unique_ptr<audio::PlaybackDevice> device_;  // last: closed before what its callback uses
};

}  // namespace halvaren
