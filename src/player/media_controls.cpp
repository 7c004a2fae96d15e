/*
 * Carries commands one way and state the other between the bus and the transport. A command
 * arrives in Queue, which folds it into a waiting entry through Join or appends a new one and
 * posts a message; ApplyNext later takes the front entry and hands it to Transport::Step or
 * ApplyMediaCommand. In return, Publish builds a fresh snapshot with MediaStateOf and gives it to
 * the bus. The deque is shared under mutex_, which is released before the transport or the window
 * callbacks run.
 */
#include "player/media_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace halvaren {

using platform::MediaAction;
using platform::MediaStatus;

namespace {

constexpr const char* Album = "Halvaren";

// a + b, held at the ends of int64 instead of wrapping: a bus client may send any offset.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    // Two numbers overflow only when their signs agree, so the sign of b alone tells which end was
    // passed: INT64_MAX + 1 stays INT64_MAX.
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

std::string MediaArtist(const PlayListItem& item) {
    std::string author = item.Author;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
    // pass the < 0x20 test and be blanked.
    for (char& c : author)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    const size_t first = author.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return author.substr(first, author.find_last_not_of(' ') - first + 1);
}

// List 0, index 5 gives "/org/halvaren/track/chip/5"; every other list number reads "tracker".
// SetPosition compares this text with the playing entry's, so both must be built here.
std::string MediaTrackId(int32_t list, int32_t index) {
    return std::string("/org/halvaren/track/") + (list == 0 ? "chip" : "tracker") + "/" + std::to_string(index);
}

platform::MediaState MediaStateOf(Transport& transport) {
    platform::MediaState state;
    state.Volume = transport.VolumePercent() / 100.0;
    state.Seeks = transport.Seeks();
    state.Loop = transport.Repeat() == RepeatMode::One    ? platform::MediaLoop::Track
                 : transport.Repeat() == RepeatMode::List ? platform::MediaLoop::Playlist
                                                       : platform::MediaLoop::None;
    state.Shuffle = transport.Shuffle();
    // With no playing item, the status, track and time fields keep MediaState's defaults, while
    // volume, loop and shuffle are still reported.
    if (const PlayListItem* item = transport.PlayingItem()) {
        state.Status = transport.Status() == PlayStatus::Paused ? MediaStatus::Paused : MediaStatus::Playing;
        state.TrackId = MediaTrackId(transport.ActiveList(), transport.PlayingEntry());
        state.Title = item->Title;
        state.Album = Album;
        state.Artist = MediaArtist(*item);
        if (!item->FileName.empty() && item->FileName[0] == '/') state.Url = platform::PathToFileUri(item->FileName);
        state.LengthMicroseconds = transport.LengthMicroseconds();
        state.PositionMicroseconds = transport.PositionMicroseconds();
        // Taken right after the position, so the pair describes one moment.
        state.PositionTime = std::chrono::steady_clock::now();
    }
    return state;
}

// Play and Pause keep to their words: Play resumes a paused song and leaves a playing one alone, Pause
// only pauses; the rest is what the buttons do.
void ApplyMediaCommand(Transport& transport, const MediaWindow& window, const platform::MediaCommand& command) {
    const PlayStatus status = transport.Status();
    switch (command.Action) {
        case MediaAction::Raise:
            if (window.Raise) window.Raise();
            break;
        case MediaAction::Quit:
            if (window.Quit) window.Quit();
            break;
        case MediaAction::Play:
            if (status != PlayStatus::Playing) transport.PlayPause();
            break;
        case MediaAction::Pause:
            if (status == PlayStatus::Playing) transport.PlayPause();
            break;
        case MediaAction::PlayPause: transport.PlayPause(); break;
        case MediaAction::Stop: transport.Stop(); break;
        case MediaAction::Next: transport.Next(); break;
        case MediaAction::Previous: transport.Previous(); break;
        case MediaAction::SeekBy: transport.SeekBy(command.Microseconds); break;
        case MediaAction::SetPosition: {
            // Only for the song it meant, and only inside it.
            if (!transport.PlayingItem() ||
                command.TrackId != MediaTrackId(transport.ActiveList(), transport.PlayingEntry()))
                break;
            // Both ends are allowed; a position outside them is ignored rather than clamped.
            if (command.Microseconds < 0 || command.Microseconds > transport.LengthMicroseconds()) break;
            transport.SeekMicroseconds(command.Microseconds);
            break;
        }
        case MediaAction::SetLoop:
            transport.SetRepeat(command.Loop == platform::MediaLoop::Track      ? RepeatMode::One
                                : command.Loop == platform::MediaLoop::Playlist ? RepeatMode::List
                                                                                : RepeatMode::Off);
            break;
        case MediaAction::SetShuffle: transport.SetShuffle(command.Shuffle); break;
        case MediaAction::Open:
            if (window.OpenPaths) window.OpenPaths({command.Path});
            break;
        case MediaAction::SetVolume: {
            // NaN compares false with everything, so it is silence before the clamp can pass it on.
            const double volume = command.Volume >= 0 ? std::min(command.Volume, 1.0) : 0.0;
            // Rounded, not cut: 0.29 * 100 falls just below 29 in binary and would otherwise
            // become 28.
            transport.SetVolumePercent(int32_t(std::lround(volume * 100)));
            break;
        }
    }
}

MediaControls::MediaControls(Transport& transport, MediaWindow window, platform::MessageQueue& queue)
    : transport_(transport), window_(std::move(window)), queue_(queue) {}

MediaControls::~MediaControls() { bus_.reset(); }

bool MediaControls::Start(std::string& error) {
    platform::MediaBusSetup setup;
    setup.Name = "halvaren";
    setup.Identity = "Halvaren";
    setup.DesktopEntry = "halvaren";
    setup.UriSchemes.assign(MediaUriSchemes.begin(), MediaUriSchemes.end());
    setup.MimeTypes.assign(MediaMimeTypes.begin(), MediaMimeTypes.end());
    // The callback keeps a bare this, so the object must stay at its address for as long as the
    // bus is open.
    setup.OnCommand = [this](const platform::MediaCommand& command) { Queue(command); };  // on the bus thread
    bus_ = platform::MediaBus::Open(std::move(setup), error);
    // Gives the bus a first state at once instead of waiting for the next message or tick.
    if (bus_) Publish();
    return bus_ != nullptr;
}

void MediaControls::Publish() {
    if (bus_) bus_->Publish(MediaStateOf(transport_));
}

namespace {

int32_t StepOf(MediaAction action) {
    return action == MediaAction::Next ? 1 : action == MediaAction::Previous ? -1 : 0;
}

}  // namespace

// Queue calls this with mutex_ held. A joined step changes Steps but not the entry's Action: Next,
// Next, Previous stays a Next entry with Steps 1. False leaves the entry untouched.
bool MediaControls::Join(QueuedCommand& entry, const platform::MediaCommand& command) {
    platform::MediaCommand& queued = entry.Command;
    if (StepOf(command.Action) != 0) {
        if (StepOf(queued.Action) == 0) return false;
        // Held within the list's reach of any length: a step is taken modulo the list's size.
        entry.Steps = std::clamp(entry.Steps + StepOf(command.Action), -1'000'000, 1'000'000);
        return true;
    }
    if (command.Action != queued.Action) return false;
    switch (command.Action) {
        case MediaAction::SeekBy: queued.Microseconds = SaturatingAdd(queued.Microseconds, command.Microseconds); return true;
        case MediaAction::SetPosition:
        case MediaAction::SetVolume:
        case MediaAction::SetLoop:
        case MediaAction::SetShuffle:
        case MediaAction::Raise: queued = command; return true;
        default: return false;  // play, pause, stop and quit each count
    }
}

void MediaControls::Queue(const platform::MediaCommand& command) {
    {
        std::lock_guard lock(mutex_);
        // Below the limit only the newest entry may absorb a command, which keeps the order: a
        // seek, a pause and another seek make three entries.
        if (!commands_.empty() && Join(commands_.back(), command)) return;
        if (commands_.size() >= MaxQueuedCommands) {
            // At the limit the search runs from the newest entry back, so a command may take
            // effect ahead of others queued before it.
            for (auto it = commands_.rbegin(); it != commands_.rend(); ++it)
                if (Join(*it, command)) return;
            // Overwriting keeps the number of entries equal to the messages posted for them.
            if (command.Action == MediaAction::Quit) commands_.back() = {command, 0};
            return;  // its message is already posted
        }
        commands_.push_back({command, StepOf(command.Action)});
    }
    // Posted after the entry is in place, so the window finds it when the message arrives, and
    // outside the lock, so mutex_ is not held during the call.
    queue_.Post(WindowMessage::MediaCommand);
}

size_t MediaControls::QueuedCount() {
    std::lock_guard lock(mutex_);
    return commands_.size();
}

void MediaControls::ApplyNext() {
    QueuedCommand entry;
    {
        std::lock_guard lock(mutex_);
        if (commands_.empty()) return;
        entry = std::move(commands_.front());
        commands_.pop_front();
    }
    // Next followed by Previous leaves Steps at 0 with Action still Next. The second test makes
    // that entry do nothing; without it ApplyMediaCommand would carry out the Next.
    if (entry.Steps != 0) transport_.Step(entry.Steps);
    else if (StepOf(entry.Command.Action) == 0) ApplyMediaCommand(transport_, window_, entry.Command);
}

}  // namespace halvaren
