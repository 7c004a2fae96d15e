#include "player/transport.h"

#include <algorithm>
#include <cstdint>

#include "module/module_file.h"
#include "songfile/song_file.h"

namespace halvaren {

namespace {

// The file's bytes choose its player, as the renderer's do; a file that cannot be read, or that neither
// kind claims, keeps the kind its list gave it, and that player says what is wrong with it.
void RecogniseKind(PlayListItem& item) {
    try {
        if (const auto kind = RecogniseSong(ReadSongFile(item.FileName), item.FileName))
            item.Kind = *kind;
    } catch (const FileError&) {
    }
}

}  // namespace

const char* const ApplicationTitle = "\"Halvaren\" by Tamsor'96-09";

void Transport::Attach(int32_t index, PlayList& list, std::unique_ptr<Player> chipPlayer,
                        std::unique_ptr<Player> trackerPlayer) {
    ListPlayback& p = lists_[size_t(index)];
    p.List = &list;
    p.ChipPlayer = std::move(chipPlayer);
    p.TrackerPlayer = std::move(trackerPlayer);
}

void Transport::Tell(TransportChange change) {
    if (OnChange) OnChange(change);
}

void Transport::Activate(int32_t list) {
    active_ = list;
    for (int32_t i = 0; i < ListCount; ++i)
        if (i != list && lists_[size_t(i)].List) lists_[size_t(i)].List->Deselect();
}

void Transport::StopOther(int32_t list) {
    for (int32_t i = 0; i < ListCount; ++i) {
        ListPlayback& other = lists_[size_t(i)];
        if (i == list || !other.Playing) continue;
        other.Current->Stop();
        other.Playing = false;
    }
}

// Starts the list's selected entry (the first when none is, with its burst when the list is shown).
void Transport::Start(int32_t list) {
    ListPlayback& p = lists_[size_t(list)];
    p.Playing = false;
    p.Paused = false;
    if (p.List->Count() == 0) return;
    if (p.List->Selected() < 0) p.List->Select(0, Shown(list));
    if (p.Current) p.Current->Release();
    StopOther(list);
    p.Item = &p.List->Item(p.List->Selected());
    RecogniseKind(*p.Item);
    p.Current = p.Item->Kind == SongKind::Chip ? p.ChipPlayer.get() : p.TrackerPlayer.get();
    if (!p.Current->Enabled) {
        Tell(TransportChange::NothingPlays);
        return;
    }
    try {
        p.Current->Load(*p.Item);
    } catch (...) {
        Tell(TransportChange::NothingPlays);
        throw;
    }
    if (p.Item->LengthFramesOrMilliseconds <= 0) {
        Tell(TransportChange::NothingPlays);
        throw FileError("Nothing to play: " + ShownEntryName(p.Item->FileName));
    }
    try {
        p.Current->Play();
    } catch (...) {
        Tell(TransportChange::NothingPlays);  // its sound device could not start
        throw;
    }
    p.Playing = true;
    Tell(TransportChange::Started);
}

// A start by hand begins a new shuffled pass from its entry.
void Transport::Play() {
    shuffledList_ = -1;
    Start(active_);
}

void Transport::PlayEntry(int32_t list, int32_t entry) {
    shuffledList_ = -1;
    Activate(list);
    lists_[size_t(list)].List->Select(entry, false);
    Start(list);
}

void Transport::Stop() {
    ListPlayback& p = Active();
    if (p.Playing) {
        p.Current->Stop();
        p.Playing = false;
    }
    Tell(TransportChange::Stopped);
}

void Transport::TogglePause() {
    ListPlayback& p = Active();
    if (!p.Playing) return;
    p.Paused = !p.Paused;
    if (p.Paused) p.Current->Pause();
    else p.Current->Play();  // goes on where it paused
    Tell(TransportChange::PauseToggled);
}

void Transport::PlayPause() {
    if (Active().Playing) TogglePause();
    else Play();
}

int32_t Transport::Following(bool wrap) {
    ListPlayback& p = Active();
    const int32_t count = p.List->Count();
    const int32_t selected = p.List->Selected();
    if (!shuffle_) {
        if (selected + 1 < count) return selected + 1;
        return wrap ? 0 : -1;
    }
    const auto drawOrder = [&] {
        shuffled_.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) shuffled_[size_t(i)] = i;
        std::shuffle(shuffled_.begin(), shuffled_.end(), random_);
        // A new pass does not start with the song that ended the last one.
        if (count > 1 && shuffled_.front() == selected) std::swap(shuffled_.front(), shuffled_.back());
        shuffledList_ = active_;
    };
    if (shuffledList_ != active_ || int32_t(shuffled_.size()) != count) {
        drawOrder();  // a pass starts at the entry that plays
        if (selected >= 0) std::rotate(shuffled_.begin(), std::find(shuffled_.begin(), shuffled_.end(), selected),
                                       shuffled_.end());
    }
    const auto at = std::find(shuffled_.begin(), shuffled_.end(), selected);
    if (at != shuffled_.end() && at + 1 != shuffled_.end()) return *(at + 1);
    if (!wrap) return -1;
    drawOrder();
    return shuffled_.front();
}

void Transport::Forget(int32_t list, const PlayListItem& item) {
    ListPlayback& p = lists_[size_t(list)];
    if (p.Item != &item) return;
    if (p.Playing && list == active_) Stop();
    p.Playing = p.Paused = false;
    for (Player* player : {p.ChipPlayer.get(), p.TrackerPlayer.get()}) {
        if (player && player->Item == &item) {
            player->Release();
            player->Item = nullptr;
        }
    }
    p.Item = nullptr;
    p.Current = nullptr;
}

void Transport::SongEnded() {
    ListPlayback& p = Active();
    if (!p.Playing || repeat_ == RepeatMode::List) {
        Next();
        return;
    }
    if (repeat_ == RepeatMode::One) {
        Start(active_);
        return;
    }
    const int32_t next = Following(false);
    if (next < 0) {
        Stop();  // the list has played through
        return;
    }
    p.List->Select(next, Shown(active_));
    Start(active_);
}

void Transport::SetRepeat(RepeatMode repeat) {
    repeat_ = repeat;
    Tell(TransportChange::PlayMode);
}

void Transport::SetShuffle(bool shuffle) {
    shuffle_ = shuffle;
    shuffledList_ = -1;  // a new order from the entry that plays
    Tell(TransportChange::PlayMode);
}

void Transport::Step(int32_t entries) {
    ListPlayback& p = Active();
    const int32_t count = p.List->Count();
    if (count == 0 || entries == 0) return;
    int32_t to = 0;
    if (shuffle_ && entries > 0) {
        // Forward through the shuffled order; more steps than a pass holds only draw passes again.
        to = p.List->Selected();
        for (int32_t i = 0; i < std::min(entries, 2 * count); ++i) {
            to = Following(true);
            p.List->Select(to, false);
        }
    } else {
        // With nothing selected, Next goes to the first entry and Previous to the last.
        const int64_t from = p.List->Selected() >= 0 ? p.List->Selected() : (entries > 0 ? -1 : 0);
        to = int32_t(((from + entries) % count + count) % count);
    }
    p.List->Select(to, p.Playing && Shown(active_));
    if (p.Playing) Start(active_);
}

void Transport::Seek(int32_t position) {
    // The time slider is clickable once a song started; the list may have stopped since.
    if (Player* player = Active().Current) {
        player->Seek(position);
        ++seeks_;
    }
}

void Transport::SeekMicroseconds(int64_t time) {
    if (!PlayingItem()) return;
    Active().Current->SeekMicroseconds(time);
    ++seeks_;
}

void Transport::SeekBy(int64_t delta) {
    if (!PlayingItem()) return;
    const int64_t position = PositionMicroseconds();
    int64_t target = 0;
    // Held at the ends of int64 instead of wrapping: a bus client may send any offset.
    if (__builtin_add_overflow(position, delta, &target)) target = delta > 0 ? INT64_MAX : INT64_MIN;
    target = std::max<int64_t>(target, 0);
    if (target > LengthMicroseconds()) Next();
    else SeekMicroseconds(target);
}

void Transport::SetVolumePercent(int32_t percent) {
    volumePercent_ = std::clamp(percent, 0, 100);
    if (ApplyMasterVolume) ApplyMasterVolume(float(volumePercent_) / 100.0f);
    Tell(TransportChange::Volume);
}

PlayStatus Transport::StatusOf(int32_t list) const {
    const ListPlayback& p = lists_[size_t(list)];
    if (!p.Playing) return PlayStatus::Stopped;
    return p.Paused ? PlayStatus::Paused : PlayStatus::Playing;
}

const PlayListItem* Transport::PlayingItem() const {
    const ListPlayback& p = Active();
    return p.Playing && p.Current ? p.Item : nullptr;
}

int32_t Transport::PlayingEntry() const {
    const PlayListItem* item = PlayingItem();
    if (!item) return -1;
    const auto& items = Active().List->Items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item) return int32_t(i);
    return -1;
}

std::string Transport::Title() const {
    const PlayListItem* item = PlayingItem();
    return item ? item->Title : ApplicationTitle;
}

int32_t Transport::Position() { return PlayingItem() ? Active().Current->Position() : 0; }

int32_t Transport::Length() const {
    const PlayListItem* item = PlayingItem();
    return item ? item->LengthFramesOrMilliseconds : 0;
}

int64_t Transport::PositionMicroseconds() { return PlayingItem() ? Active().Current->PositionMicroseconds() : 0; }

int64_t Transport::LengthMicroseconds() { return PlayingItem() ? Active().Current->LengthMicroseconds() : 0; }

void Transport::Levels(float& left, float& right) {
    left = right = 0;
    if (Status() == PlayStatus::Playing) Active().Current->Levels(left, right);
}

}  // namespace halvaren
