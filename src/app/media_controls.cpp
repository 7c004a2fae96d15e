/*
 * Carries media requests from the bus's thread to the main window, and the active list's state
 * back to the bus. A request is queued under the mutex and announced with a MediaCommand message;
 * ApplyNext takes one off the queue and acts on the window as its own controls would. Publish goes
 * the other way, handing the bus a fresh snapshot. The window and its lists are used without a
 * lock, so everything except the queueing callback belongs on the window's thread.
 */
#include "app/media_controls.h"

#include <algorithm>
#include <cmath>

#include "app/main_window.h"
#include "platform/window.h"

namespace halvaren {

using platform::MediaAction;
using platform::MediaStatus;

namespace {

constexpr const char* Album = "Halvaren";

TPlayList& ActiveListOf(MainWindow& window) { return *window.PlayLists[size_t(window.ActiveList)]; }

// The entry that plays on the active list (playing or paused), else null.
TPlayListItem* PlayingItem(TPlayList& list) { return list.Playing && list.Player ? list.Item : nullptr; }

// Compares addresses, so two entries for the same song keep separate positions; -1 when the entry
// is not on the list.
int32_t IndexOf(const TPlayList& list, const TPlayListItem* item) {
    for (size_t i = 0; i < list.Items.size(); ++i)
        if (list.Items[i].get() == item) return int32_t(i);
    return -1;
}

// The player must exist: callers check PlayingItem first. The count goes out with the state, so a
// jump shows as a changed number.
void SeekTo(MainWindow& window, TPlayList& list, int64_t microseconds) {
    list.Player->SeekMicroseconds(microseconds);
    ++window.Seeks;
}

}  // namespace

// List 0, index 4 gives /org/halvaren/track/chip/4. The id names a position, so it changes when
// the entry moves.
std::string MediaTrackId(int32_t list, int32_t index) {
    return std::string("/org/halvaren/track/") + (list == 0 ? "chip" : "tracker") + "/" + std::to_string(index);
}

platform::TMediaState MediaStateOf(MainWindow& window) {
    platform::TMediaState state;
    state.Volume = window.VolumeSlider.Value / 100.0;
    state.Seeks = window.Seeks;
    TPlayList& list = ActiveListOf(window);
    // With nothing playing, only the volume and the seek count are filled in.
    if (TPlayListItem* item = PlayingItem(list)) {
        state.Status = list.Paused ? MediaStatus::Paused : MediaStatus::Playing;
        state.TrackId = MediaTrackId(window.ActiveList, IndexOf(list, item));
        state.Title = platform::Cp1251ToUtf8(item->Title);
        state.Album = Album;
        state.LengthMicroseconds = list.Player->LengthMicroseconds();
        state.PositionMicroseconds = list.Player->PositionMicroseconds();
        // Dates the position: 10 s sampled 2 s ago means 12 s now, if the song is playing.
        state.PositionTime = std::chrono::steady_clock::now();
    }
    return state;
}

// Play and Pause keep to their words: Play resumes a paused song and leaves a playing one alone, Pause
// only pauses; the rest is what the buttons do.
void ApplyMediaCommand(MainWindow& window, const platform::TMediaCommand& command) {
    TPlayList& list = ActiveListOf(window);
    switch (command.Action) {
        case MediaAction::Raise: window.HandleMessage({WindowMessage::ShowInstance}); break;
        case MediaAction::Quit: window.CloseRequested(); break;
        case MediaAction::Play:
            if (!list.Playing || list.Paused) window.PlayPause();
            break;
        case MediaAction::Pause:
            if (list.Playing && !list.Paused) window.PlayPause();
            break;
        case MediaAction::PlayPause: window.PlayPause(); break;
        case MediaAction::Stop: window.StopClick(); break;
        case MediaAction::Next: window.NextClick(); break;
        case MediaAction::Previous: window.PrevClick(); break;
        case MediaAction::SeekBy: {
            if (!PlayingItem(list)) break;
            // At 3 s, a step of -5 s gives -2 s, which becomes 0.
            const int64_t target = std::max<int64_t>(list.Player->PositionMicroseconds() + command.Microseconds, 0);
            if (target > list.Player->LengthMicroseconds()) window.NextClick();  // past the end: the next song
            else SeekTo(window, list, target);
            break;
        }
        case MediaAction::SetPosition: {
            // Only for the song it meant, and only inside it.
            TPlayListItem* item = PlayingItem(list);
            // A request made for the previous song no longer matches once the next has started,
            // and is dropped.
            if (!item || command.TrackId != MediaTrackId(window.ActiveList, IndexOf(list, item))) break;
            if (command.Microseconds < 0 || command.Microseconds > list.Player->LengthMicroseconds()) break;
            SeekTo(window, list, command.Microseconds);
            break;
        }
        case MediaAction::SetVolume:
            // Rounded, not cut off: 0.29 * 100 falls just below 29 in floating point and would end
            // as 28.
            window.VolumeSlider.SetValue(int32_t(std::lround(std::clamp(command.Volume, 0.0, 1.0) * 100)));
            window.VolumeChanged();
            break;
    }
}

MediaControls::MediaControls(MainWindow& window, platform::MessageQueue& queue) : window_(window), queue_(queue) {}

// The bus goes first because its callback uses the mutex, the command queue and the message queue.
MediaControls::~MediaControls() { bus_.reset(); }

bool MediaControls::Start(std::string& error) {
    platform::TMediaBusSetup setup;
    setup.Name = "halvaren";
    setup.Identity = "Halvaren";
    setup.DesktopEntry = "halvaren";
    setup.OnCommand = [this](const platform::TMediaCommand& command) {  // on the bus thread
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
        }
        // Posted after the push, so the command is already waiting when its message is handled.
        queue_.Post(WindowMessage::MediaCommand);
    };
    bus_ = platform::MediaBus::Open(std::move(setup), error);
    if (bus_) Publish();
    return bus_ != nullptr;
}

void MediaControls::Publish() {
    if (bus_) bus_->Publish(MediaStateOf(window_));
}

void MediaControls::ApplyNext() {
    platform::TMediaCommand command;
    {
        std::lock_guard lock(mutex_);
        if (commands_.empty()) return;
        command = std::move(commands_.front());
        commands_.pop_front();
    }
    // Run outside the lock, so the bus thread can queue more meanwhile.
    ApplyMediaCommand(window_, command);
}

}  // namespace halvaren
