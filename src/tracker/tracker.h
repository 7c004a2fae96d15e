// Tracker modules (the formats libopenmpt reads) played through a sound device of their own. This room
// is the only code of the program that includes libopenmpt.
//
// Contract:
// - Errors: every call that reaches libopenmpt (loading, measuring, a song's and an offline render's
//   calls) throws TrackerError with libopenmpt's own text when it fails, and an output that opens its
//   device without waiting throws TrackerError with SDL's reason; nothing else throws. What fails on
//   the audio thread is never thrown: it silences the song and goes to the output's reporter (below).
// - TrackerOutput owns the mixer and its sound device (audio/playback_device.h, the policy every
//   output shares); TrackerSong owns one libopenmpt module, with the log it writes to, and
//   plays through an output's mixer. Songs may be made, called and destroyed on any thread; one lock per
//   mixer serialises those calls and the mixing, which runs on SDL's audio thread. Open, Close and the
//   destruction of an output happen on the thread that owns it.
// - A song's end callback and the output's error reporter run on the audio thread while the mixer's
//   lock is held: they only hand the work over (post a message, queue a text) and never call this room.
// - Nothing unwinds into SDL: the audio callback catches everything. A song whose libopenmpt call fails
//   goes silent for good and the output's reporter hears of it once.
// - A song keeps its mixer alive; once its output is closed or destroyed the song simply stays silent.
// - A device that is lost (its sound server went away) pulls nothing more, so the songs stay where the
//   sound stopped. An output made with TrackerDeviceWait::Yes never throws for its device: one that
//   cannot open or is lost is tried again on every UpdateStreaming and by the device's watcher every
//   few seconds; a loss is reported once (SoundServerGone) when a song wants to play, and the
//   songs play on once a device opens. Without waiting a lost device stays lost (DeviceLost).
// - A waiting output closes its device once no song has wanted to play for a while, so that the sound
//   server can rest too, and the next play opens it again.
// - Position is what is heard: the position at the start of the block the device took last.
// - Sound is 16-bit stereo at TrackerSampleRate. A song plays once and stops at its end; positions are
//   an order, its row and the time in seconds. The sum of all songs goes through the player's sound path
//   (audio/sound_path.h), which applies the master volume (0..1) and fades the sound wherever the
//   songs stop giving it. A song's Play from a new start, a move while it plays, UpdateStreaming with
//   nothing playing and Close wait for the sound to fade out first (a few milliseconds).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/playback_device.h"

namespace openmpt {
class module;
}

namespace halvaren {

constexpr int32_t TrackerSampleRate = 44100;  // Hz

class TrackerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TrackerSong;
class TrackerOutput;

namespace detail {
// A libopenmpt module with the log it writes to, which must outlive it (declared first).
struct LoadedModule {
    std::unique_ptr<std::ostringstream> Log;
    std::unique_ptr<openmpt::module> Module;
};
LoadedModule LoadTrackerModule(std::span<const uint8_t> bytes, bool interactive = false);
struct TrackerMixer;
struct TrackerVoice;
// For tests: the song's next mix fails with `reason`, as a throwing libopenmpt call would.
void InjectMixFault(TrackerSong& song, const std::string& reason);
// For tests: mixes one block as the device would (while no song plays through the device).
void MixBlock(TrackerOutput& output, std::span<int16_t> stereo);
}  // namespace detail

enum class TrackerDeviceWait { No, Yes };

// How long a waiting output's device stays open with nothing to play before it is closed.
constexpr std::chrono::milliseconds TrackerDeviceRest = audio::DeviceRest;

class TrackerOutput {
public:
    using ErrorReporter = std::function<void(const std::string& text)>;
    // Opens `deviceName` (empty: the default device; with SDL's disk driver, the capture file).
    // Without waiting, throws TrackerError with SDL's reason; waiting, DeviceOpen and OpenError tell.
    // `reporter` (may be empty) hears of a song that failed and of a lost device. A waiting output
    // closes its device once no song has wanted to play for `rest` (a paused device still streams
    // silence and keeps the sound server awake) and opens it again when one does.
    explicit TrackerOutput(const std::string& deviceName, ErrorReporter reporter = {},
                           TrackerDeviceWait wait = TrackerDeviceWait::No,
                           std::chrono::milliseconds rest = TrackerDeviceRest);
    ~TrackerOutput();  // closes the device
    TrackerOutput(const TrackerOutput&) = delete;
    TrackerOutput& operator=(const TrackerOutput&) = delete;

    // Closes the device: nothing sounds or ends any more. Waits for a running mix.
    void Close();
    // Pauses the device while no song plays and resumes it when one does. The owner calls it after
    // starting, pausing or stopping songs; not while holding a song's call (it waits for a running mix).
    // With no device, a song that wants to play opens one first; false when that failed while no loss
    // is being waited out and the device was not resting (OpenError tells why). A rested device that
    // cannot open again counts as lost: the song waits for it.
    bool UpdateStreaming();
    bool DeviceOpen() const;
    // The device stopped playing for good, or was closed after it did and none opened since.
    bool DeviceLost() const;
    std::string OpenError() const;  // SDL's reason for the last failed open
    float MasterVolume() const;
    // `volume` in 0..1 (clamped).
    void SetMasterVolume(float volume);

private:
    friend class TrackerSong;
    friend void detail::MixBlock(TrackerOutput& output, std::span<int16_t> stereo);
    std::shared_ptr<detail::TrackerMixer> mixer_;
    std::unique_ptr<audio::PlaybackDevice> device_;  // after the mixer: closed before the mixer goes
};

struct TrackerPosition {
    int32_t Order = 0;
    int32_t Row = 0;
    double Seconds = 0;  // from the song's start, as libopenmpt counts it
};

struct TrackerLevels {
    float Left = 0, Right = 0;  // peak of the block played last, 0..1 of full scale
};

class TrackerSong {
public:
    // Loads a module from its file's bytes; throws TrackerError with libopenmpt's text. The song waits,
    // stopped, at order 0. `onEnd` runs once when the song plays to its end: as the device takes the
    // block after the one that held its last sample, so a device closed then has played it all.
    TrackerSong(TrackerOutput& output, std::span<const uint8_t> fileBytes, std::function<void()> onEnd = {});
    ~TrackerSong();  // leaves the mix; no callback of this song runs after it returns
    TrackerSong(const TrackerSong&) = delete;
    TrackerSong& operator=(const TrackerSong&) = delete;

    int32_t LengthOrders() const;
    double LengthSeconds() const;  // playing time once through
    std::string Artist() const;    // the module's artist metadata, UTF-8; empty when it names none
    // Starts or resumes; false when the song has played to its end or has failed (it does not repeat).
    bool Play();
    // Holds the song where it is; false when it is neither playing nor paused.
    bool Pause();
    // Stops where it is; a stopped song never reports its end.
    void Stop();
    // Moves to the first row of `order`; false, and nothing changes, outside 0..LengthOrders()-1.
    bool SetPositionOrder(int32_t order);
    // Moves to `seconds` from the start (clamped to the song), to the tick that holds it; the time it
    // landed on in seconds, or -1 (and no move) when the song has failed.
    double SetPositionSeconds(double seconds);
    TrackerPosition Position() const;  // of the block played last, or as set
    TrackerLevels Levels() const;      // zero unless playing

private:
    friend void detail::InjectMixFault(TrackerSong& song, const std::string& reason);
    // Takes the song out of the mix until its sound has faded, runs `jump(module)` under the mixer's
    // lock and lets the sound come back in from the new place; false (and no jump) once it failed.
    template <class Jump>
    bool JumpFaded(Jump&& jump);
    std::shared_ptr<detail::TrackerMixer> mixer_;
    std::unique_ptr<detail::TrackerVoice> voice_;
};

// What --info tells of a module.
struct TrackerInfo {
    std::string Format;      // libopenmpt's short type ("it", "xm", ...)
    std::string FormatName;  // and its long name
    std::string Title;       // UTF-8, as libopenmpt gives every text; may hold control characters
    std::string Artist;      // the same
    int32_t Orders = 0;
    int32_t Channels = 0;
    double Seconds = 0;  // playing time once through, with the player's settings
};

// One module rendered offline, without a device, with exactly the settings a TrackerSong plays with
// (16-bit stereo at TrackerSampleRate). A value of its own: one thread uses one render at a time, and
// renders on different threads share nothing. Construction throws TrackerError with libopenmpt's text;
// the other calls throw TrackerError when libopenmpt fails.
class TrackerRender {
public:
    explicit TrackerRender(std::span<const uint8_t> fileBytes);
    ~TrackerRender();
    TrackerRender(TrackerRender&&) noexcept;
    TrackerRender& operator=(TrackerRender&&) noexcept;

    TrackerInfo Info() const;
    // Moves to `seconds` from the start; false, and nothing changes, outside 0..length.
    bool SetPositionSeconds(double seconds);
    // Moves to the first row of `order`; false, and nothing changes, outside 0..Orders-1.
    bool SetPositionOrder(int32_t order);
    double PositionSeconds() const;
    // Mutes every channel but `channel` (0..Channels-1) from here on, through libopenmpt's interactive
    // extension (notes that a channel leaves ringing are muted with it); false, and nothing changes,
    // for a channel out of range.
    bool SoloChannel(int32_t channel);
    // Renders up to stereo.size() / 2 sample frames into `stereo` (left, right interleaved); returns
    // how many. Fewer than asked only at the song's end, 0 once it has ended.
    size_t Render(std::span<int16_t> stereo);

private:
    detail::LoadedModule loaded_;
    openmpt::module* module_;  // loaded_'s
};

// True when libopenmpt recognises the bytes as a module of one of its formats from their header (a
// module it may still fail to load); cheap, loads nothing.
bool ProbeTrackerModule(std::span<const uint8_t> fileBytes);

// The file name extensions of every format libopenmpt reads, lower case without the dot ("it", "mod").
std::vector<std::string> TrackerFileExtensions();

// The playing time of a module given as its file's bytes, in seconds, as libopenmpt measures it with
// its default settings; needs no device. Throws TrackerError with libopenmpt's text.
double TrackerSongSeconds(std::span<const uint8_t> fileBytes);

}  // namespace halvaren
