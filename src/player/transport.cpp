#include "player/transport.h"

#include <algorithm>

#include "module/module_file.h"

namespace halvaren {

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

void TTransport::Play() { Start(active_); }

void TTransport::PlayEntry(int32_t list, int32_t entry) {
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

void TTransport::Step(int32_t entries) {
    TListPlayback& p = Active();
    const int32_t count = p.List->Count();
    if (count == 0 || entries == 0) return;
    // With nothing selected, Next goes to the first entry and Previous to the last.
    const int64_t from = p.List->Selected() >= 0 ? p.List->Selected() : (entries > 0 ? -1 : 0);
    const int64_t to = ((from + entries) % count + count) % count;
    p.List->Select(int32_t(to), p.Playing && Shown(active_));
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
