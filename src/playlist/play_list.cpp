/*
 * Holds the entries of one list, shows their titles and lengths as two scenes, and starts, stops
 * and steps through the songs. A selection made visibly comes back through OnSceneSelect, which
 * activates the list and calls Play; an invisible one starts nothing by itself, so Next and
 * Previous call Play directly. The host is told of starts and failures.
 */
#include "playlist/play_list.h"

#include "module/module_file.h"

namespace halvaren {

const char* const ApplicationTitle = "\"Halvaren\" by Tamsor'96-09";

TPlayList::TPlayList(const TPFont& font, int32_t boxHeight, std::vector<TPlayListItem> items,
                     const std::string& musicFolder, TPlayListHost& host, std::unique_ptr<TPlayer> chipPlayer,
                     std::unique_ptr<TPlayer> trackerPlayer)
    : Font(font), ModPlayer(std::move(trackerPlayer)), AYPlayer(std::move(chipPlayer)), host_(host) {
    std::vector<std::string> titles, lengths;
    for (TPlayListItem& item : items) {
        // Plain concatenation, so the folder must end with its separator; the texts are copied
        // before the item is moved away.
        item.FileName = musicFolder + item.FileName;
        titles.push_back(item.Title);
        lengths.push_back(item.LengthText);
        Items.push_back(std::make_unique<TPlayListItem>(std::move(item)));
    }
    std::vector<std::unique_ptr<TScene>> scenes;
    const TSceneSetup titlesSetup{.Color = TitleWhite, .BoxHeight = boxHeight, .Align = AlignLeft, .Selectable = true};
    const TSceneSetup lengthsSetup{
        .Color = LengthBlue, .BoxHeight = boxHeight, .Align = AlignRight, .FixedPitch = true, .FixedAdvance = 7};
    scenes.push_back(std::make_unique<TScene>(font, titlesSetup, titles));
    scenes.push_back(std::make_unique<TScene>(font, lengthsSetup, lengths));
    Scenes = std::make_unique<TSceneGroup>(std::move(scenes));
    // The handler captures this, so the list must stay at its address while the scenes live.
    Titles().OnSelect = [this](TScene&) { OnSceneSelect(); };
}

void TPlayList::Play(bool visible) {
    // Cleared first, so every failure below leaves the list idle.
    Playing = false;
    Current = Titles().Selected;
    if (Current < 0) {
        Current = 0;
        Titles().Select(0, visible);
        if (visible) return;  // the selection event has played the entry
    }
    // The next entry may need the other player, whose Load would not touch the old song.
    if (Player) Player->Release();
    host_.StopOtherList(*this);
    Item = Items[size_t(Current)].get();
    Player = Item->Kind == KindChipMusic ? AYPlayer.get() : ModPlayer.get();
    if (!Player->Enabled) {
        host_.NothingPlays();
        return;
    }
    try {
        Player->Load(*Item);
    } catch (...) {
        host_.NothingPlays();
        throw;
    }
    // The tracker player's Load returns quietly with -1 on a bad file; this turns it into an error
    // the caller can show.
    if (Item->LengthFramesOrOrders <= 0) {
        host_.NothingPlays();
        throw FileError("Nothing to play: " + ShownEntryName(Item->FileName));
    }
    host_.SetApplicationTitle(Item->Title);
    try {
        Player->Play();
    } catch (...) {
        host_.NothingPlays();  // its sound device could not start
        throw;
    }
    host_.SongStarted(*Item);
    Paused = false;
    Playing = true;
}

void TPlayList::OnSceneSelect() {
    host_.ActivateList(*this);
    Play(true);
}

void TPlayList::Stop() {
    if (!Playing) return;
    Player->Stop();
    Playing = false;
    host_.SetApplicationTitle(ApplicationTitle);
}

void TPlayList::StartFailed() {
    if (!Playing) return;
    Playing = false;
    Paused = false;
    host_.NothingPlays();
}

void TPlayList::TogglePause() {
    if (!Playing) return;
    Paused = !Paused;
    // The tracker player has separate pause and resume calls, so the new Paused value picks one.
    if (Player == ModPlayer.get()) {
        if (Paused) Player->Pause();
        else Player->Play();
    } else {
        Player->Pause();  // the chip-music player toggles
    }
}

void TPlayList::Next(bool visible) {
    const int32_t count = int32_t(Items.size());
    // With three entries, 2 wraps to 0; with none selected, -1 also leads to 0.
    Current = (Current + 1) % count;
    Titles().Select(Current, visible && Playing);
    if (Playing && !visible) Play(false);
}

void TPlayList::Previous(bool visible) {
    const int32_t count = int32_t(Items.size());
    // Both 0 and -1 (none selected) lead to the last entry.
    Current = Current - 1 < 0 ? count - 1 : Current - 1;
    Titles().Select(Current, visible && Playing);
    if (Playing && !visible) Play(false);
}

void TPlayList::PlayCursor() {
    if (Titles().Cursor < 0) return;
    host_.ActivateList(*this);
    Current = Titles().Cursor;
    Titles().Select(Current, true);
}

void TPlayList::CursorDown() { Titles().Cursor = (Titles().Cursor + 1) % int32_t(Items.size()); }

void TPlayList::CursorUp() {
    const int32_t up = Titles().Cursor - 1;
    Titles().Cursor = up < 0 ? int32_t(Items.size()) - 1 : up;
}

void TPlayList::HoverAt(int32_t y) { Titles().SetCursorY(y); }

// Clears both copies of the selection, so a later Play begins with the first entry.
void TPlayList::Deselect() {
    Current = -1;
    Titles().Selected = -1;
}

int32_t TPlayList::GetPosition() { return Playing ? Player->GetPosition() : 0; }

void TPlayList::GetLevels(float& left, float& right) {
    if (Playing && !Paused) {
        Player->GetLevels(left, right);
    } else {
        left = 0;
        right = 0;
    }
}

}  // namespace halvaren
