#include "player/transport.h"

#include <algorithm>
#include <cstdint>

#include "module/module_file.h"
#include "songfile/song_file.h"

namespace halvaren {

namespace {

// The file's bytes choose its player, as the renderer's do; a file that cannot be read, or that neither
// kind claims, keeps the kind its list gave it, and that player says what is wrong with it.
void RecogniseKind(TPlayListItem& item) {
    try {
        if (const auto kind = RecogniseSong(ReadSongFile(item.FileName), item.FileName))
            item.Kind = *kind == SongKind::Chip ? KindChipMusic : KindTracker;
    } catch (const FileError&) {
    }
}

}  // namespace

const char* const ApplicationTitle = "\"Halvaren\" by Tamsor'96-09";

void TTransport::Attach(int32_t index, TPlayList& list, std::unique_ptr<TPlayer> chipPlayer,
                        std::unique_ptr<TPlayer> trackerPlayer) {
    TListPlayback& p = lists_[size_t(index)];
    p.List = &list;
    p.ChipPlayer = std::move(chipPlayer);
    p.TrackerPlayer = std::move(trackerPlayer);
}

void TTransport::Tell(TTransportChange change) {
    if (OnChange) OnChange(change);
}

void TTransport::Activate(int32_t list) {
    active_ = list;
    for (int32_t i = 0; i < ListCount; ++i)
        if (i != list && lists_[size_t(i)].List) lists_[size_t(i)].List->Deselect();
}

void TTransport::StopOther(int32_t list) {
    for (int32_t i = 0; i < ListCount; ++i) {
        TListPlayback& other = lists_[size_t(i)];
        if (i == list || !other.Playing) continue;
        other.Player->Stop();
        other.Playing = false;
    }
}

// Starts the list's selected entry (the first when none is, with its burst when the list is shown).
void TTransport::Start(int32_t list) {
    TListPlayback& p = lists_[size_t(list)];
    p.Playing = false;
    p.Paused = false;
    if (p.List->Count() == 0) return;
    if (p.List->Selected() < 0) p.List->Select(0, Shown(list));
    if (p.Player) p.Player->Release();
    StopOther(list);
    p.Item = &p.List->Item(p.List->Selected());
    RecogniseKind(*p.Item);
    p.Player = p.Item->Kind == KindChipMusic ? p.ChipPlayer.get() : p.TrackerPlayer.get();
    if (!p.Player->Enabled) {
        Tell(TTransportChange::NothingPlays);
        return;
    }
    try {
        p.Player->Load(*p.Item);
    } catch (...) {
        Tell(TTransportChange::NothingPlays);
        throw;
    }
    if (p.Item->LengthFramesOrMilliseconds <= 0) {
        Tell(TTransportChange::NothingPlays);
        throw FileError("Nothing to play: " + ShownEntryName(p.Item->FileName));
    }
    try {
        p.Player->Play();
    } catch (...) {
        Tell(TTransportChange::NothingPlays);  // its sound device could not start
        throw;
    }
    p.Playing = true;
    Tell(TTransportChange::Started);
}

// A start by hand begins a new shuffled pass from its entry.
void TTransport::Play() {
    shuffledList_ = -1;
    Start(active_);
}

void TTransport::PlayEntry(int32_t list, int32_t entry) {
    shuffledList_ = -1;
    Activate(list);
    lists_[size_t(list)].List->Select(entry, false);
    Start(list);
}

void TTransport::Stop() {
    TListPlayback& p = Active();
    if (p.Playing) {
        p.Player->Stop();
        p.Playing = false;
    }
    Tell(TTransportChange::Stopped);
}

void TTransport::TogglePause() {
    TListPlayback& p = Active();
    if (!p.Playing) return;
    p.Paused = !p.Paused;
    if (p.Paused) p.Player->Pause();
    else p.Player->Play();  // goes on where it paused
    Tell(TTransportChange::PauseToggled);
}

void TTransport::PlayPause() {
    if (Active().Playing) TogglePause();
    else Play();
}

int32_t TTransport::Following(bool wrap) {
    TListPlayback& p = Active();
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

void TTransport::Forget(int32_t list, const TPlayListItem& item) {
    TListPlayback& p = lists_[size_t(list)];
    if (p.Item != &item) return;
    if (p.Playing && list == active_) Stop();
    p.Playing = p.Paused = false;
    for (TPlayer* player : {p.ChipPlayer.get(), p.TrackerPlayer.get()}) {
        if (player && player->Item == &item) {
            player->Release();
            player->Item = nullptr;
        }
    }
    p.Item = nullptr;
    p.Player = nullptr;
}

void TTransport::SongEnded() {
    TListPlayback& p = Active();
    if (!p.Playing || repeat_ == TRepeat::List) {
        Next();
        return;
    }
    if (repeat_ == TRepeat::One) {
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

void TTransport::SetRepeat(TRepeat repeat) {
    repeat_ = repeat;
    Tell(TTransportChange::PlayMode);
}

void TTransport::SetShuffle(bool shuffle) {
    shuffle_ = shuffle;
    shuffledList_ = -1;  // a new order from the entry that plays
    Tell(TTransportChange::PlayMode);
}

void TTransport::Step(int32_t entries) {
    TListPlayback& p = Active();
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

void TTransport::Seek(int32_t position) {
    // The time slider is clickable once a song started; the list may have stopped since.
    if (TPlayer* player = Active().Player) {
        player->Seek(position);
        ++seeks_;
    }
}

void TTransport::SeekMicroseconds(int64_t time) {
    if (!PlayingItem()) return;
    Active().Player->SeekMicroseconds(time);
    ++seeks_;
}

void TTransport::SeekBy(int64_t delta) {
    if (!PlayingItem()) return;
    const int64_t position = PositionMicroseconds();
    int64_t target = 0;
    // Held at the ends of int64 instead of wrapping: a bus client may send any offset.
    if (__builtin_add_overflow(position, delta, &target)) target = delta > 0 ? INT64_MAX : INT64_MIN;
    target = std::max<int64_t>(target, 0);
    if (target > LengthMicroseconds()) Next();
    else SeekMicroseconds(target);
}

void TTransport::SetVolumePercent(int32_t percent) {
    volumePercent_ = std::clamp(percent, 0, 100);
    if (ApplyMasterVolume) ApplyMasterVolume(float(volumePercent_) / 100.0f);
    Tell(TTransportChange::Volume);
}

TPlayStatus TTransport::StatusOf(int32_t list) const {
    const TListPlayback& p = lists_[size_t(list)];
    if (!p.Playing) return TPlayStatus::Stopped;
    return p.Paused ? TPlayStatus::Paused : TPlayStatus::Playing;
}

const TPlayListItem* TTransport::PlayingItem() const {
    const TListPlayback& p = Active();
    return p.Playing && p.Player ? p.Item : nullptr;
}

int32_t TTransport::PlayingEntry() const {
    const TPlayListItem* item = PlayingItem();
    if (!item) return -1;
    const auto& items = Active().List->Items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item) return int32_t(i);
    return -1;
}

std::string TTransport::Title() const {
    const TPlayListItem* item = PlayingItem();
    return item ? item->Title : ApplicationTitle;
}

int32_t TTransport::Position() { return PlayingItem() ? Active().Player->GetPosition() : 0; }

int32_t TTransport::Length() const {
    const TPlayListItem* item = PlayingItem();
    return item ? item->LengthFramesOrMilliseconds : 0;
}

int64_t TTransport::PositionMicroseconds() { return PlayingItem() ? Active().Player->PositionMicroseconds() : 0; }

int64_t TTransport::LengthMicroseconds() { return PlayingItem() ? Active().Player->LengthMicroseconds() : 0; }

void TTransport::Levels(float& left, float& right) {
    left = right = 0;
    if (Status() == TPlayStatus::Playing) Active().Player->GetLevels(left, right);
}

}  // namespace halvaren
