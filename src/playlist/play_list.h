// One play list as the paint box shows it: its entries, the scene group that shows them, the cursor
// bar and the selected entry (the marker). What plays, and every command that starts or ends a song,
// belongs to the transport (player/transport.h), which moves the selection to the entry it is on.
//
// Contract: window thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "playlist/player.h"
#include "scenes/scene.h"

namespace halvaren {

class TPlayList {
public:
    // `musicFolder` ends with a path separator; every entry's FileName is made a path inside it.
    TPlayList(const TPFont& font, int32_t boxHeight, std::vector<TPlayListItem> items, const std::string& musicFolder);

    int32_t Count() const { return int32_t(Items.size()); }
    TPlayListItem& Item(int32_t index) { return *Items[size_t(index)]; }
    // The selected entry, -1 when none: the one that plays, or that Play starts and Next and Previous
    // move from.
    int32_t Selected() const { return Scenes->Scenes[0]->Selected; }
    // Selects `index`; with `burst` its burst starts as well (a running one gives way).
    void Select(int32_t index, bool burst) { Titles().Select(index, burst); }
    void Deselect() { Titles().Selected = -1; }
    int32_t Cursor() const { return Scenes->Scenes[0]->Cursor; }
    void CursorDown();
    void CursorUp();
    void HoverAt(int32_t y);
    // A double-click on a title that the list can answer now: the line, selected with its burst
    // running; else -1 (TScene::TakeClick).
    int32_t TakeDoubleClick() { return Titles().TakeClick(); }

    TScene& Titles() { return *Scenes->Scenes[0]; }

    std::vector<std::unique_ptr<TPlayListItem>> Items;
    std::unique_ptr<TSceneGroup> Scenes;
};

}  // namespace halvaren
