// One play list as the paint box shows it: its entries, the scene group that shows them, the cursor
// bar and the selected entry (the marker). What plays, and every command that starts or ends a song,
// belongs to the transport (player/transport.h), which moves the selection to the entry it is on.
//
// A list longer than the paint box shows one page of it at a time: the scenes hold that page's lines,
// and the cursor turns the page when it moves past either end. The built-in lists fit on one page.
// Entries may be added, changed and removed while the list is shown (the own-music list grows as its
// files are found and measured); only a change on the page shown builds the page's scenes again.
//
// Contract: window thread only. Scenes may be replaced by any change: take them from Scenes each time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player/player.h"
#include "ui/scene.h"

namespace halvaren {

class PlayList {
public:
    // `musicFolder` ends with a path separator, or is empty; every entry's FileName is made a path
    // inside it. Every page's scenes draw their scatter from `random` (the owner's, which outlives the
    // list).
    PlayList(const Font& font, ScatterRandom& random, int32_t boxHeight, std::vector<PlayListItem> items,
              const std::string& musicFolder);

    int32_t Count() const { return int32_t(Items.size()); }
    PlayListItem& Item(int32_t index) { return *Items[size_t(index)]; }
    // The selected entry, -1 when none: the one that plays, or that Play starts and Next and Previous
    // move from.
    int32_t Selected() const { return Titles().Selected >= 0 ? Titles().Selected + first_ : offPageSelected_; }
    // Selects `index` (its page is shown); with `burst` its burst starts as well (a running one gives way).
    void Select(int32_t index, bool burst);
    void Deselect();
    int32_t Cursor() const { return Titles().Cursor >= 0 ? Titles().Cursor + first_ : -1; }
    void CursorDown();
    void CursorUp();
    void HoverAt(int32_t y);
    // A double-click on a title that the list can answer now: the entry, selected with its burst
    // running; else -1 (Scene::TakeClick).
    int32_t TakeDoubleClick();

    // Growing and changing the list. Appended entries' FileNames are taken as they are.
    void Append(std::vector<PlayListItem> items);
    // Entry `index`'s title or length text changed.
    void Changed(int32_t index);
    // Takes the entry out; the selection and the cursor stay on the entries they were on (a cursor on
    // the entry taken out moves to the one that takes its place).
    void Remove(int32_t index);
    // Shows the page `pages` on from the one shown (back when negative), within the list.
    void TurnPage(int32_t pages);
    int32_t PageSize() const { return pageSize_; }
    int32_t FirstShown() const { return first_; }
    // Counts the pages built: a picture at rest is the same only while it stays.
    uint64_t Generation() const { return generation_; }

    Scene& Titles() { return *Scenes->Scenes[0]; }
    const Scene& Titles() const { return *Scenes->Scenes[0]; }

    std::vector<std::unique_ptr<PlayListItem>> Items;
    std::unique_ptr<SceneGroup> Scenes;

private:
    // Builds the scenes of the page that starts at `first`, keeping the selection, the cursor line, the
    // mouse and the fly-in where they were.
    void ShowPage(int32_t first);
    int32_t PageOf(int32_t index) const { return index / pageSize_ * pageSize_; }
    bool OnPage(int32_t index) const { return index >= first_ && index < first_ + pageSize_; }

    const Font& font_;
    ScatterRandom& random_;
    int32_t boxHeight_;
    int32_t pageSize_;
    int32_t first_ = 0;             // the first entry of the page shown
    int32_t offPageSelected_ = -1;  // the selection while its page is not shown
    uint64_t generation_ = 0;
};

}  // namespace halvaren
