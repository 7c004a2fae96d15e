#include "tracker/tracker.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "audio/playback_device.h"
#include "audio/sound_path.h"

namespace halvaren {

namespace {

// Runs a call that reaches libopenmpt: whatever it throws leaves as TrackerError with libopenmpt's own
// text.
template <class Call>
decltype(auto) Openmpt(Call&& call) {
    try {
        return call();
    } catch (const TrackerError&) {
        throw;
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

}  // namespace

namespace detail {

struct TrackerVoice {
    LoadedModule Loaded;
    openmpt::module* Module = nullptr;  // loaded's
    std::function<void()> OnEnd;  // emptied once it has run or the song was stopped
    bool Playing = false;         // started and neither paused nor stopped
    bool Paused = false;
    bool Ended = false;   // played to its end
    bool LastGiven = false;  // the last sample went to the device: the end is reported with its next block
    bool Held = false;    // playing, but left out of the mix while the sound fades out for a seek
    bool FreshStart = true;  // the next Play starts anew (loaded, stopped or moved), not a resume
    bool Failed = false;  // a libopenmpt call failed while mixing: silent for good
    TrackerPosition Position;
    uint16_t PeakLeft = 0, PeakRight = 0;  // of the block played last, 0..32768
    std::string InjectedFault;             // tests: the next mix fails with this text
};

struct TrackerMixer {
    mutable std::mutex Mutex;  // the voices, their state and the mixing
    std::vector<TrackerVoice*> Voices;
    float MasterVolume = 1.0f;
    TrackerOutput::ErrorReporter Reporter;
    std::vector<int16_t> Scratch = std::vector<int16_t>(audio::SoundPath::BlockFrames * 2);
    // The player's sound path behind the mix: the master volume, and fades wherever the songs stop.
    audio::LiveSoundPath Path{TrackerSampleRate, 2};

    void Mix(int16_t* out, size_t frames) noexcept;
    // Into `sum`, up to `frames` frames (at most a sound path block); how many any song gave.
    size_t MixSongs(int32_t* sum, size_t frames);
    void Fail(TrackerVoice& voice, const std::string& reason) noexcept;
    static void Ended(TrackerVoice& voice) noexcept;
    bool SongWantsToPlay() const;
    void Report(const std::string& text) noexcept;
    // A device pulls the mix (set by every pull, cleared when the device is lost): the levels are heard.
    std::atomic<bool> DeviceOpen{false};
};

namespace {

uint16_t Peak(int16_t v) { return uint16_t(std::min(v < 0 ? -int32_t(v) : int32_t(v), 32768)); }

}  // namespace

// On the audio thread, under the lock.
void TrackerMixer::Fail(TrackerVoice& voice, const std::string& reason) noexcept {
    voice.Playing = voice.Paused = false;
    voice.Failed = true;
    voice.OnEnd = nullptr;
    voice.PeakLeft = voice.PeakRight = 0;
    try {
        if (Reporter) Reporter("A tracker song stopped: " + reason);
    } catch (...) {
    }
}

void TrackerMixer::Ended(TrackerVoice& voice) noexcept {
    voice.Playing = voice.Paused = voice.LastGiven = false;
    voice.Ended = true;
    voice.PeakLeft = voice.PeakRight = 0;
    const std::function<void()> onEnd = std::move(voice.OnEnd);
    voice.OnEnd = nullptr;  // one time
    try {
        if (onEnd) onEnd();
    } catch (...) {
    }
}

// On the audio thread: the sound path asks for the songs' sum block by block; no song playing is no
// sound given, and the path fades out. libopenmpt is thus read a sound path block at a time (the
// device's blocks are whole multiples of it), as halvaren-render reads it for the player's sound.
void TrackerMixer::Mix(int16_t* out, size_t frames) noexcept {
    DeviceOpen = true;
    try {
        std::lock_guard lock(Mutex);
        // The block that held a song's last sample has gone to the device: a device closed once the end
        // is reported has played it all.
        for (TrackerVoice* v : Voices)
            if (v->LastGiven) Ended(*v);
        // Where the device's block starts is about what is heard while the device plays it (the
        // path asks for the block in smaller pieces); the peaks are those of the whole block.
        for (TrackerVoice* v : Voices)
            if (v->Playing && !v->Held) {
                v->Position = {v->Module->get_current_order(), v->Module->get_current_row(),
                               v->Module->get_position_seconds()};
                v->PeakLeft = v->PeakRight = 0;
            }
        Path.Run(out, frames, [this](int32_t* sum, size_t n) { return MixSongs(sum, n); });
    } catch (...) {
        std::fill_n(out, frames * 2, int16_t(0));  // nothing unwinds into SDL
    }
}

size_t TrackerMixer::MixSongs(int32_t* sum, size_t frames) {
    std::fill_n(sum, frames * 2, 0);
    size_t given = 0;
    for (TrackerVoice* v : Voices) {
        if (!v->Playing || v->Held || v->LastGiven) continue;
        size_t n = 0;
        try {
            if (!v->InjectedFault.empty()) throw std::runtime_error(std::exchange(v->InjectedFault, {}));
            n = v->Module->read_interleaved_stereo(TrackerSampleRate, frames, Scratch.data());
        } catch (const std::exception& e) {
            Fail(*v, e.what());
            continue;
        } catch (...) {
            Fail(*v, "libopenmpt failed without a reason");
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            v->PeakLeft = std::max(v->PeakLeft, Peak(Scratch[2 * i]));
            v->PeakRight = std::max(v->PeakRight, Peak(Scratch[2 * i + 1]));
            sum[2 * i] += Scratch[2 * i];
            sum[2 * i + 1] += Scratch[2 * i + 1];
        }
        given = std::max(given, n);
        if (n < frames) v->LastGiven = true;
    }
    return given;
}

bool TrackerMixer::SongWantsToPlay() const {
    std::lock_guard lock(Mutex);
    for (const TrackerVoice* v : Voices)
        if (v->Playing) return true;
    return false;
}

void TrackerMixer::Report(const std::string& text) noexcept {
    std::lock_guard lock(Mutex);
    try {
        if (Reporter) Reporter(text);
    } catch (...) {
    }
}

void InjectMixFault(TrackerSong& song, const std::string& reason) {
    std::lock_guard lock(song.mixer_->Mutex);
    song.voice_->InjectedFault = reason;
}

void MixBlock(TrackerOutput& output, std::span<int16_t> stereo) { output.mixer_->Mix(stereo.data(), stereo.size() / 2); }

}  // namespace detail

// ---- the output

TrackerOutput::TrackerOutput(const std::string& deviceName, ErrorReporter reporter, TrackerDeviceWait wait,
                             std::chrono::milliseconds rest)
    : mixer_(std::make_shared<detail::TrackerMixer>()) {
    mixer_->Reporter = std::move(reporter);
    detail::TrackerMixer* mixer = mixer_.get();  // the device is closed before the output lets go of it
    audio::PlaybackDeviceSetup setup;
    setup.DeviceName = deviceName;
    setup.SampleRate = TrackerSampleRate;
    setup.Pull = [mixer](int16_t* stereo, size_t frames) { mixer->Mix(stereo, frames); };
    setup.WantsToPlay = [mixer] { return mixer->SongWantsToPlay(); };
    setup.FadeOut = [mixer] { mixer->Path.WaitSilent(); };
    setup.Report = [mixer](const std::string& text) { mixer->Report(text); };
    setup.OnLost = [mixer] { mixer->DeviceOpen = false; };
    setup.Wait = wait == TrackerDeviceWait::Yes ? audio::DeviceWait::Yes : audio::DeviceWait::No;
    setup.Rest = rest;
    setup.RunAtOnce = true;  // songs made and played without UpdateStreaming are heard
    device_ = std::make_unique<audio::PlaybackDevice>(std::move(setup));
    if (!device_->IsOpen() && wait == TrackerDeviceWait::No) throw TrackerError(device_->OpenError());
}

TrackerOutput::~TrackerOutput() { Close(); }

void TrackerOutput::Close() {
    mixer_->Path.Close();  // the device fades the sound out before it closes
    device_->Close();
    std::lock_guard lock(mixer_->Mutex);
    mixer_->Reporter = nullptr;
}

bool TrackerOutput::UpdateStreaming() { return device_->Update(); }

bool TrackerOutput::DeviceOpen() const { return device_->IsOpen(); }

bool TrackerOutput::DeviceLost() const { return device_->Lost(); }

std::string TrackerOutput::OpenError() const { return device_->OpenError(); }

float TrackerOutput::MasterVolume() const {
    std::lock_guard lock(mixer_->Mutex);
    return mixer_->MasterVolume;
}

void TrackerOutput::SetMasterVolume(float volume) {
    std::lock_guard lock(mixer_->Mutex);
    mixer_->MasterVolume = std::clamp(volume, 0.0f, 1.0f);
    mixer_->Path.SetVolume(mixer_->MasterVolume);
}

// ---- the songs

// The settings every song plays with: once through, interpolation over 8 taps, volume ramping, no
// sample sync or dither when seeking or rendering. `interactive`: a module_ext, whose channels may be
// muted.
detail::LoadedModule detail::LoadTrackerModule(std::span<const uint8_t> bytes, bool interactive) {
    return Openmpt([&] {
        LoadedModule loaded;
        loaded.Log = std::make_unique<std::ostringstream>();  // the library's messages stay here
        if (interactive) loaded.Module = std::make_unique<openmpt::module_ext>(bytes.data(), bytes.size(), *loaded.Log);
        else loaded.Module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), *loaded.Log);
        openmpt::module* module = loaded.Module.get();
        module->set_repeat_count(0);
        module->ctl_set_text("play.at_end", "stop");
        module->ctl_set_boolean("seek.sync_samples", false);
        module->ctl_set_integer("dither", 0);
        module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, -1);
        return loaded;
    });
}

TrackerSong::TrackerSong(TrackerOutput& output, std::span<const uint8_t> fileBytes, std::function<void()> onEnd)
    : mixer_(output.mixer_), voice_(std::make_unique<detail::TrackerVoice>()) {
    voice_->Loaded = detail::LoadTrackerModule(fileBytes);
    voice_->Module = voice_->Loaded.Module.get();
    voice_->OnEnd = std::move(onEnd);
    std::lock_guard lock(mixer_->Mutex);
    mixer_->Voices.push_back(voice_.get());
}

TrackerSong::~TrackerSong() {
    std::lock_guard lock(mixer_->Mutex);
    std::erase(mixer_->Voices, voice_.get());
}

int32_t TrackerSong::LengthOrders() const {
    std::lock_guard lock(mixer_->Mutex);
    return Openmpt([&] { return voice_->Module->get_num_orders(); });
}

double TrackerSong::LengthSeconds() const {
    std::lock_guard lock(mixer_->Mutex);
    return Openmpt([&] { return voice_->Module->get_duration_seconds(); });
}

std::string TrackerSong::Artist() const {
    std::lock_guard lock(mixer_->Mutex);
    return Openmpt([&] { return voice_->Module->get_metadata("artist"); });
}

bool TrackerSong::Play() {
    bool fresh = false;
    {
        std::lock_guard lock(mixer_->Mutex);
        if (voice_->Ended || voice_->Failed) return false;
        if (voice_->Playing) return true;
        fresh = voice_->FreshStart;
    }
    // A new start waits for what sounded before to fade out, then starts the sound path anew; a resume
    // goes on where the sound stopped.
    const bool silent = fresh && mixer_->Path.WaitSilent();
    std::lock_guard lock(mixer_->Mutex);
    if (voice_->Ended || voice_->Failed) return false;
    if (silent) mixer_->Path.Restart();
    voice_->Playing = true;
    voice_->Paused = false;
    voice_->FreshStart = false;
    return true;
}

bool TrackerSong::Pause() {
    std::lock_guard lock(mixer_->Mutex);
    if (!voice_->Playing && !voice_->Paused) return false;
    voice_->Playing = false;
    voice_->Paused = true;
    voice_->PeakLeft = voice_->PeakRight = 0;
    return true;
}

void TrackerSong::Stop() {
    std::lock_guard lock(mixer_->Mutex);
    voice_->Playing = voice_->Paused = voice_->LastGiven = false;
    voice_->FreshStart = true;
    voice_->OnEnd = nullptr;
    voice_->PeakLeft = voice_->PeakRight = 0;
}

template <class Jump>
bool TrackerSong::JumpFaded(Jump&& jump) {
    bool playing = false;
    {
        std::lock_guard lock(mixer_->Mutex);
        if (voice_->Failed) return false;
        playing = voice_->Playing;
        voice_->Held = playing;  // out of the mix: the sound fades out before the jump
    }
    const bool silent = playing && mixer_->Path.WaitSilent();
    std::lock_guard lock(mixer_->Mutex);
    voice_->Held = false;
    if (voice_->Failed) return false;
    Openmpt([&] { jump(*voice_->Module); });
    voice_->Ended = voice_->LastGiven = false;
    if (silent) mixer_->Path.Restart();  // and comes back in from the new place
    else voice_->FreshStart = true;
    return true;
}

bool TrackerSong::SetPositionOrder(int32_t order) {
    {
        std::lock_guard lock(mixer_->Mutex);
        if (order < 0 || order >= Openmpt([&] { return voice_->Module->get_num_orders(); })) return false;
    }
    return JumpFaded([&](openmpt::module& module) {
        voice_->Position = {order, 0, module.set_position_order_row(order, 0)};
    });
}

double TrackerSong::SetPositionSeconds(double seconds) {
    double landed = -1;
    JumpFaded([&](openmpt::module& module) {
        const double to = std::isfinite(seconds) ? seconds : 0.0;  // NaN would pass the clamp
        landed = module.set_position_seconds(std::clamp(to, 0.0, module.get_duration_seconds()));
        voice_->Position = {module.get_current_order(), module.get_current_row(), landed};
    });
    return landed;
}

TrackerPosition TrackerSong::Position() const {
    std::lock_guard lock(mixer_->Mutex);
    return voice_->Position;
}

TrackerLevels TrackerSong::Levels() const {
    std::lock_guard lock(mixer_->Mutex);
    if (!voice_->Playing || !mixer_->DeviceOpen) return {};
    return {float(voice_->PeakLeft / 32768.0), float(voice_->PeakRight / 32768.0)};
}

// ---- offline rendering

TrackerRender::TrackerRender(std::span<const uint8_t> fileBytes)
    : loaded_(detail::LoadTrackerModule(fileBytes, true)), module_(loaded_.Module.get()) {}
TrackerRender::~TrackerRender() = default;
TrackerRender::TrackerRender(TrackerRender&&) noexcept = default;
TrackerRender& TrackerRender::operator=(TrackerRender&&) noexcept = default;

TrackerInfo TrackerRender::Info() const {
    return Openmpt([&] {
        TrackerInfo info;
        info.Format = module_->get_metadata("type");
        info.FormatName = module_->get_metadata("type_long");
        info.Title = module_->get_metadata("title");
        info.Artist = module_->get_metadata("artist");
        info.Orders = module_->get_num_orders();
        info.Channels = module_->get_num_channels();
        info.Seconds = module_->get_duration_seconds();
        return info;
    });
}

bool TrackerRender::SetPositionSeconds(double seconds) {
    return Openmpt([&] {
        if (!(seconds >= 0) || seconds > module_->get_duration_seconds()) return false;
        module_->set_position_seconds(seconds);
        return true;
    });
}

bool TrackerRender::SetPositionOrder(int32_t order) {
    return Openmpt([&] {
        if (order < 0 || order >= module_->get_num_orders()) return false;
        module_->set_position_order_row(order, 0);
        return true;
    });
}

bool TrackerRender::SoloChannel(int32_t channel) {
    return Openmpt([&] {
        if (channel < 0 || channel >= module_->get_num_channels()) return false;
        auto* interactive = static_cast<openmpt::ext::interactive*>(
            static_cast<openmpt::module_ext&>(*module_).get_interface(openmpt::ext::interactive_id));
        if (!interactive) throw TrackerError("this libopenmpt cannot mute channels");
        for (int32_t c = 0; c < module_->get_num_channels(); ++c) interactive->set_channel_mute_status(c, c != channel);
        return true;
    });
}

double TrackerRender::PositionSeconds() const {
    return Openmpt([&] { return module_->get_position_seconds(); });
}

size_t TrackerRender::Render(std::span<int16_t> stereo) {
    return Openmpt([&] { return module_->read_interleaved_stereo(TrackerSampleRate, stereo.size() / 2, stereo.data()); });
}

double TrackerSongSeconds(std::span<const uint8_t> fileBytes) {
    return Openmpt([&] {
        std::ostringstream log;
        openmpt::module module(fileBytes.data(), fileBytes.size(), log);
        return module.get_duration_seconds();
    });
}

bool ProbeTrackerModule(std::span<const uint8_t> fileBytes) {
    try {
        return openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, fileBytes.data(),
                                          fileBytes.size(), fileBytes.size()) == openmpt::probe_file_header_result_success;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> TrackerFileExtensions() {
    std::vector<std::string> extensions = openmpt::get_supported_extensions();
    for (std::string& e : extensions)
        std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extensions;
}

}  // namespace halvaren
