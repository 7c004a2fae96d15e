#include "tracker/tracker.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/audio_stream.h"
#include "platform/sdl_audio.h"
#include "platform/sound_path.h"

namespace halvaren {

namespace detail {

struct TrackerVoice {
    std::unique_ptr<openmpt::module> module;
    std::function<void()> onEnd;  // emptied once it has run or the song was stopped
    bool playing = false;         // started and neither paused nor stopped
    bool paused = false;
    bool ended = false;   // played to its end
    bool held = false;    // playing, but left out of the mix while the sound fades out for a seek
    bool freshStart = true;  // the next Play starts anew (loaded, stopped or moved), not a resume
    bool failed = false;  // a libopenmpt call failed while mixing: silent for good
    TrackerPosition position;
    uint16_t peakLeft = 0, peakRight = 0;  // of the block played last, 0..32768
    std::string injectedFault;             // tests: the next mix fails with this text
};

struct TrackerMixer {
    mutable std::mutex mutex;  // the voices, their state and the mixing
    std::vector<TrackerVoice*> voices;
    float masterVolume = 1.0f;
    bool deviceOpen = false;  // a device pulls the mix: the levels are heard
    TrackerOutput::ErrorReporter reporter;
    std::vector<int16_t> scratch = std::vector<int16_t>(platform::SoundPath::BlockFrames * 2);
    // The player's sound path behind the mix: the master volume, and fades wherever the songs stop.
    platform::LiveSoundPath path{TrackerSampleRate, 2};

    void Mix(int16_t* out, size_t frames) noexcept;
    // Into `sum`, up to `frames` frames (at most a sound path block); how many any song gave.
    size_t MixSongs(int32_t* sum, size_t frames);
    void Fail(TrackerVoice& voice, const std::string& reason) noexcept;
    static void Ended(TrackerVoice& voice) noexcept;
};

namespace {

uint16_t Peak(int16_t v) { return uint16_t(std::min(v < 0 ? -int32_t(v) : int32_t(v), 32768)); }

}  // namespace

// On the audio thread, under the lock.
void TrackerMixer::Fail(TrackerVoice& voice, const std::string& reason) noexcept {
    voice.playing = voice.paused = false;
    voice.failed = true;
    voice.onEnd = nullptr;
    voice.peakLeft = voice.peakRight = 0;
    try {
        if (reporter) reporter("A tracker song stopped: " + reason);
    } catch (...) {
    }
}

void TrackerMixer::Ended(TrackerVoice& voice) noexcept {
    voice.playing = false;
    voice.ended = true;
    voice.peakLeft = voice.peakRight = 0;
    const std::function<void()> onEnd = std::move(voice.onEnd);
    voice.onEnd = nullptr;  // one time
    try {
        if (onEnd) onEnd();
    } catch (...) {
    }
}

// On the audio thread: the sound path asks for the songs' sum block by block; no song playing is no
// sound given, and the path fades out. libopenmpt is thus read a sound path block at a time (the
// device's blocks are whole multiples of it), as halvaren-render reads it for the player's sound.
void TrackerMixer::Mix(int16_t* out, size_t frames) noexcept {
    try {
        std::lock_guard lock(mutex);
        // Where the device's block starts is about what is heard while the device plays it (the
        // path asks for the block in smaller pieces); the peaks are those of the whole block.
        for (TrackerVoice* v : voices)
            if (v->playing && !v->held) {
                v->position = {v->module->get_current_order(), v->module->get_current_row(),
                               v->module->get_position_seconds()};
                v->peakLeft = v->peakRight = 0;
            }
        path.Run(out, frames, [this](int32_t* sum, size_t n) { return MixSongs(sum, n); });
    } catch (...) {
        std::fill_n(out, frames * 2, int16_t(0));  // nothing unwinds into SDL
    }
}

size_t TrackerMixer::MixSongs(int32_t* sum, size_t frames) {
    std::fill_n(sum, frames * 2, 0);
    size_t given = 0;
    for (TrackerVoice* v : voices) {
        if (!v->playing || v->held) continue;
        size_t n = 0;
        try {
            if (!v->injectedFault.empty()) throw std::runtime_error(std::exchange(v->injectedFault, {}));
            n = v->module->read_interleaved_stereo(TrackerSampleRate, frames, scratch.data());
        } catch (const std::exception& e) {
            Fail(*v, e.what());
            continue;
        } catch (...) {
            Fail(*v, "libopenmpt failed without a reason");
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            v->peakLeft = std::max(v->peakLeft, Peak(scratch[2 * i]));
            v->peakRight = std::max(v->peakRight, Peak(scratch[2 * i + 1]));
            sum[2 * i] += scratch[2 * i];
            sum[2 * i + 1] += scratch[2 * i + 1];
        }
        given = std::max(given, n);
        if (n < frames) Ended(*v);
    }
    return given;
}

void InjectMixFault(TrackerSong& song, const std::string& reason) {
    std::lock_guard lock(song.mixer_->mutex);
    song.voice_->injectedFault = reason;
}

void MixBlock(TrackerOutput& output, std::span<int16_t> stereo) { output.mixer_->Mix(stereo.data(), stereo.size() / 2); }

}  // namespace detail

// ---- the output

TrackerOutput::TrackerOutput(const std::string& deviceName, ErrorReporter reporter, TrackerDeviceWait wait,
                             std::chrono::milliseconds rest)
    : mixer_(std::make_shared<detail::TrackerMixer>()), deviceName_(deviceName), wait_(wait), rest_(rest) {
    mixer_->reporter = std::move(reporter);
    {
        std::lock_guard lock(streamMutex_);
        if (!OpenLocked(false) && wait_ == TrackerDeviceWait::No) throw TrackerError(openError_);
    }
    if (wait_ == TrackerDeviceWait::Yes) watcher_ = std::thread(&TrackerOutput::Watch, this);
}

TrackerOutput::~TrackerOutput() { Close(); }

bool TrackerOutput::OpenLocked(bool followSongs) {
    detail::TrackerMixer* mixer = mixer_.get();  // the stream is closed before the output lets go of it
    std::string error;
    stream_ = platform::AudioStream::Open(
        TrackerSampleRate, [mixer](int16_t* stereo, size_t frames) { mixer->Mix(stereo, frames); }, deviceName_,
        error);
    if (!stream_) {
        openError_ = error;
        return false;
    }
    openError_.clear();
    lost_ = lossReported_ = resting_ = false;
    {
        std::lock_guard lock(mixer_->mutex);
        mixer_->deviceOpen = true;
    }
    // Outside the mixer's lock: pausing waits for a running mix.
    if (followSongs) stream_->SetPaused(!SongWantsToPlay());
    return true;
}

bool TrackerOutput::SongWantsToPlay() const {
    std::lock_guard lock(mixer_->mutex);
    for (const detail::TrackerVoice* v : mixer_->voices)
        if (v->playing) return true;
    return false;
}

// With streamMutex_ held.
void TrackerOutput::ReportLossOnce() {
    if (lossReported_) return;
    lossReported_ = true;
    std::lock_guard lock(mixer_->mutex);
    try {
        if (mixer_->reporter) mixer_->reporter(platform::SoundServerGone);
    } catch (...) {
    }
}

void TrackerOutput::CloseStreamLocked() {
    stream_.reset();  // waits for a running mix, which takes the mixer's lock only
    std::lock_guard mix(mixer_->mutex);
    mixer_->deviceOpen = false;
}

// Every quarter second: a lost device is closed (the songs stay where the sound stopped); without a
// device, another is tried every few seconds; a device that nothing has wanted to play through for
// rest_ is closed until the next play.
void TrackerOutput::Watch() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(streamMutex_);
    Clock::time_point nextTry = Clock::now() + std::chrono::seconds(3);
    constexpr Clock::time_point NotIdle = Clock::time_point::max();
    Clock::time_point idleSince = NotIdle;
    while (!closed_) {
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (closed_) break;
        if (stream_ && stream_->Lost()) {
            CloseStreamLocked();
            lost_ = true;
            nextTry = Clock::now() + std::chrono::seconds(1);
        }
        const bool wanted = SongWantsToPlay();
        if (!stream_ || wanted) idleSince = NotIdle;
        else if (idleSince == NotIdle) idleSince = Clock::now();
        else if (Clock::now() - idleSince >= rest_) {
            CloseStreamLocked();  // paused, so silent already
            resting_ = true;
            idleSince = NotIdle;
        }
        if (!stream_ && !resting_ && Clock::now() >= nextTry && !OpenLocked(true))
            nextTry = Clock::now() + std::chrono::seconds(3);
        if (!stream_ && lost_ && wanted) ReportLossOnce();
    }
}

void TrackerOutput::Close() {
    {
        std::lock_guard lock(streamMutex_);
        closed_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    {
        std::lock_guard lock(streamMutex_);
        if (stream_) {
            mixer_->path.Close();
            mixer_->path.WaitSilent();  // a paused device is silent already
        }
        stream_.reset();  // outside the mixer's lock: closing waits for a running mix, which takes it
    }
    std::lock_guard lock(mixer_->mutex);
    mixer_->reporter = nullptr;
    mixer_->deviceOpen = false;
}

bool TrackerOutput::UpdateStreaming() {
    const bool playing = SongWantsToPlay();
    std::lock_guard lock(streamMutex_);
    if (closed_) return true;
    if (!stream_) {
        if (!playing || OpenLocked(true)) return true;
        if (!lost_ && !resting_) return false;
        lost_ = true;  // a device that played before went away while it rested
        resting_ = false;
        ReportLossOnce();  // the song waits for the device
        return true;
    }
    if (!playing) mixer_->path.WaitSilent();  // the last sound fades out before the device rests
    stream_->SetPaused(!playing);  // outside the mixer's lock: pausing waits for a running mix, which takes it
    return true;
}

bool TrackerOutput::DeviceOpen() const {
    std::lock_guard lock(streamMutex_);
    return stream_ != nullptr;
}

bool TrackerOutput::DeviceLost() const {
    std::lock_guard lock(streamMutex_);
    return lost_ || (stream_ && stream_->Lost());
}

std::string TrackerOutput::OpenError() const {
    std::lock_guard lock(streamMutex_);
    return openError_;
}

float TrackerOutput::MasterVolume() const {
    std::lock_guard lock(mixer_->mutex);
    return mixer_->masterVolume;
}

void TrackerOutput::SetMasterVolume(float volume) {
    std::lock_guard lock(mixer_->mutex);
    mixer_->masterVolume = std::clamp(volume, 0.0f, 1.0f);
    mixer_->path.SetVolume(mixer_->masterVolume);
}

// ---- the songs

namespace {

// The settings every song plays with: once through, interpolation over 8 taps, volume ramping, no
// sample sync or dither when seeking or rendering. `Module` is openmpt::module_ext where a channel may be
// muted.
template <class Module = openmpt::module>
std::unique_ptr<openmpt::module> LoadModule(std::span<const uint8_t> bytes) {
    try {
        std::ostringstream log;  // the library's messages stay here
        std::unique_ptr<openmpt::module> module = std::make_unique<Module>(bytes.data(), bytes.size(), log);
        module->set_repeat_count(0);
        module->ctl_set_text("play.at_end", "stop");
        module->ctl_set_boolean("seek.sync_samples", false);
        module->ctl_set_integer("dither", 0);
        module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, -1);
        return module;
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

}  // namespace

TrackerSong::TrackerSong(TrackerOutput& output, std::span<const uint8_t> fileBytes, std::function<void()> onEnd)
    : mixer_(output.mixer_), voice_(std::make_unique<detail::TrackerVoice>()) {
    voice_->module = LoadModule(fileBytes);
    voice_->onEnd = std::move(onEnd);
    std::lock_guard lock(mixer_->mutex);
    mixer_->voices.push_back(voice_.get());
}

TrackerSong::~TrackerSong() {
    std::lock_guard lock(mixer_->mutex);
    std::erase(mixer_->voices, voice_.get());
}

int32_t TrackerSong::LengthOrders() const {
    std::lock_guard lock(mixer_->mutex);
    return voice_->module->get_num_orders();
}

double TrackerSong::LengthSeconds() const {
    std::lock_guard lock(mixer_->mutex);
    return voice_->module->get_duration_seconds();
}

bool TrackerSong::Play() {
    bool fresh = false;
    {
        std::lock_guard lock(mixer_->mutex);
        if (voice_->ended || voice_->failed) return false;
        if (voice_->playing) return true;
        fresh = voice_->freshStart;
    }
    // A new start waits for what sounded before to fade out, then starts the sound path anew; a resume
    // goes on where the sound stopped.
    const bool silent = fresh && mixer_->path.WaitSilent();
    std::lock_guard lock(mixer_->mutex);
    if (voice_->ended || voice_->failed) return false;
    if (silent) mixer_->path.Restart();
    voice_->playing = true;
    voice_->paused = false;
    voice_->freshStart = false;
    return true;
}

bool TrackerSong::Pause() {
    std::lock_guard lock(mixer_->mutex);
    if (!voice_->playing && !voice_->paused) return false;
    voice_->playing = false;
    voice_->paused = true;
    voice_->peakLeft = voice_->peakRight = 0;
    return true;
}

void TrackerSong::Stop() {
    std::lock_guard lock(mixer_->mutex);
    voice_->playing = voice_->paused = false;
    voice_->freshStart = true;
    voice_->onEnd = nullptr;
    voice_->peakLeft = voice_->peakRight = 0;
}

template <class Jump>
bool TrackerSong::JumpFaded(Jump&& jump) {
    bool playing = false;
    {
        std::lock_guard lock(mixer_->mutex);
        if (voice_->failed) return false;
        playing = voice_->playing;
        voice_->held = playing;  // out of the mix: the sound fades out before the jump
    }
    const bool silent = playing && mixer_->path.WaitSilent();
    std::lock_guard lock(mixer_->mutex);
    voice_->held = false;
    if (voice_->failed) return false;
    jump(*voice_->module);
    voice_->ended = false;
    if (silent) mixer_->path.Restart();  // and comes back in from the new place
    else voice_->freshStart = true;
    return true;
}

bool TrackerSong::SetPositionOrder(int32_t order) {
    {
        std::lock_guard lock(mixer_->mutex);
        if (order < 0 || order >= voice_->module->get_num_orders()) return false;
    }
    return JumpFaded([&](openmpt::module& module) {
        module.set_position_order_row(order, 0);
        voice_->position = {order, 0};
    });
}

int32_t TrackerSong::SetPositionOrderAt(double seconds) {
    int32_t order = -1;
    JumpFaded([&](openmpt::module& module) {
        module.set_position_seconds(std::clamp(seconds, 0.0, module.get_duration_seconds()));
        order = std::clamp(module.get_current_order(), 0, std::max(module.get_num_orders() - 1, 0));
        voice_->position = {order, 0, module.set_position_order_row(order, 0)};
    });
    return order;
}

TrackerPosition TrackerSong::Position() const {
    std::lock_guard lock(mixer_->mutex);
    return voice_->position;
}

TrackerLevels TrackerSong::Levels() const {
    std::lock_guard lock(mixer_->mutex);
    if (!voice_->playing || !mixer_->deviceOpen) return {};
    return {float(voice_->peakLeft / 32768.0), float(voice_->peakRight / 32768.0)};
}

// ---- offline rendering

TrackerRender::TrackerRender(std::span<const uint8_t> fileBytes)
    : module_(LoadModule<openmpt::module_ext>(fileBytes)) {}
TrackerRender::~TrackerRender() = default;
TrackerRender::TrackerRender(TrackerRender&&) noexcept = default;
TrackerRender& TrackerRender::operator=(TrackerRender&&) noexcept = default;

TrackerInfo TrackerRender::Info() const {
    try {
        TrackerInfo info;
        info.Format = module_->get_metadata("type");
        info.FormatName = module_->get_metadata("type_long");
        info.Title = module_->get_metadata("title");
        info.Artist = module_->get_metadata("artist");
        info.Orders = module_->get_num_orders();
        info.Channels = module_->get_num_channels();
        info.Seconds = module_->get_duration_seconds();
        return info;
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

bool TrackerRender::SetPositionSeconds(double seconds) {
    try {
        if (!(seconds >= 0) || seconds > module_->get_duration_seconds()) return false;
        module_->set_position_seconds(seconds);
        return true;
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

bool TrackerRender::SetPositionOrder(int32_t order) {
    try {
        if (order < 0 || order >= module_->get_num_orders()) return false;
        module_->set_position_order_row(order, 0);
        return true;
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

bool TrackerRender::SoloChannel(int32_t channel) {
    try {
        if (channel < 0 || channel >= module_->get_num_channels()) return false;
        auto* interactive = static_cast<openmpt::ext::interactive*>(
            static_cast<openmpt::module_ext&>(*module_).get_interface(openmpt::ext::interactive_id));
        if (!interactive) throw TrackerError("this libopenmpt cannot mute channels");
        for (int32_t c = 0; c < module_->get_num_channels(); ++c) interactive->set_channel_mute_status(c, c != channel);
        return true;
    } catch (const openmpt::exception& e) {
        throw TrackerError(e.what());
    }
}

double TrackerRender::PositionSeconds() const { return module_->get_position_seconds(); }

size_t TrackerRender::Render(std::span<int16_t> stereo) {
    try {
        return module_->read_interleaved_stereo(TrackerSampleRate, stereo.size() / 2, stereo.data());
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

double TrackerSongSeconds(std::span<const uint8_t> fileBytes) {
    try {
        std::ostringstream log;
        openmpt::module module(fileBytes.data(), fileBytes.size(), log);
        return module.get_duration_seconds();
    } catch (const std::exception& e) {
        throw TrackerError(e.what());
    }
}

}  // namespace halvaren
