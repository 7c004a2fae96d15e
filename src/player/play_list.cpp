/*
 * Keeps a long list on screen one page at a time: ShowPage builds new scenes for one page, and the
 * other methods turn list indices into lines of that page by subtracting first_. The selection
 * lives in the titles scene while its entry is on the page and in offPageSelected_ otherwise; the
 * cursor exists only as a line of the shown page. Since a page change replaces the scenes and can
 * move first_, code must turn the page before it writes a line.
 */
#include "player/play_list.h"

#include <algorithm>

namespace halvaren {

namespace {

constexpr int32_t TopMargin = 8;  // pixels above the first line (Scene)

// The titles scene must stay first in the group, because Titles() takes element 0. The range must
// lie inside `items`.
std::unique_ptr<SceneGroup> PageScenes(const Font& font, ScatterRandom& random, int32_t boxHeight,
                                        const std::vector<std::unique_ptr<PlayListItem>>& items, int32_t first,
                                        int32_t count) {
    std::vector<std::string> titles, lengths;
    for (int32_t i = first; i < first + count; ++i) {
        titles.push_back(items[size_t(i)]->Title);
        lengths.push_back(items[size_t(i)]->LengthText);
    }
    std::vector<std::unique_ptr<Scene>> scenes;
    const SceneSetup titlesSetup{
        .Color = TitleWhite, .BoxHeight = boxHeight, .Align = LineAlign::Left, .Selectable = true};
    const SceneSetup lengthsSetup{
        .Color = LengthBlue, .BoxHeight = boxHeight, .Align = LineAlign::Right, .FixedPitch = true, .FixedAdvance = 7};
    scenes.push_back(std::make_unique<Scene>(font, titlesSetup, titles, random));
    scenes.push_back(std::make_unique<Scene>(font, lengthsSetup, lengths, random));
    return std::make_unique<SceneGroup>(std::move(scenes));
}

}  // namespace

PlayList::PlayList(const Font& font, ScatterRandom& random, int32_t boxHeight, std::vector<PlayListItem> items,
                     const std::string& musicFolder)
    : font_(font), random_(random), boxHeight_(boxHeight) {
    const int32_t lineHeight = font.Height + font.Height / 2;
    // A font height of 16 gives lines of 24, so a box of 200 holds (200 - 8) / 24 = 8. At least 1,
    // as PageOf divides by it.
    pageSize_ = std::max(1, (boxHeight - TopMargin) / lineHeight);
    for (PlayListItem& item : items) {
        item.FileName = musicFolder + item.FileName;
        Items.push_back(std::make_unique<PlayListItem>(std::move(item)));
    }
    Scenes = PageScenes(font_, random_, boxHeight_, Items, 0, std::min(Count(), pageSize_));
}

void PlayList::ShowPage(int32_t first) {
    // Read before Scenes is assigned, which destroys the scene `old` refers to.
    const int32_t selected = Selected(), cursor = Cursor();
    const Scene& old = Titles();
    const int32_t frame = old.Frame;
    const bool inside = old.MouseInside;
    const int32_t mouseY = old.MouseY;
    // Falls back when the last page has emptied: with 8 lines a page and 8 entries left, 8 becomes
    // PageOf(7) = 0.
    first_ = std::clamp(first, 0, std::max(0, PageOf(std::max(0, Count() - 1))));
    Scenes = PageScenes(font_, random_, boxHeight_, Items, first_, std::clamp(Count() - first_, 0, pageSize_));
    ++generation_;
    Scenes->SetFrame(frame);
    Scenes->SetMouse(inside, false, false, 0, mouseY);
    Scene& titles = Titles();
    titles.Selected = OnPage(selected) && selected < Count() ? selected - first_ : -1;
    offPageSelected_ = titles.Selected < 0 ? selected : -1;
    titles.Cursor = OnPage(cursor) && cursor < Count() ? cursor - first_ : -1;
}

void PlayList::Select(int32_t index, bool burst) {
    if (index >= 0 && !OnPage(index)) {
        // Cleared first, or ShowPage would carry the old selection over.
        offPageSelected_ = -1;
        Titles().Selected = -1;
        ShowPage(PageOf(index));
    }
    offPageSelected_ = -1;
    Titles().Select(index < 0 ? -1 : index - first_, burst);
}

void PlayList::Deselect() {
    Titles().Selected = -1;
    offPageSelected_ = -1;
}

void PlayList::CursorDown() {
    if (Count() == 0) return;
    // No cursor counts as -1, so the first press lands on entry 0.
    const int32_t next = (Cursor() + 1) % Count();
    if (!OnPage(next)) ShowPage(PageOf(next));
    Titles().Cursor = next - first_;
}

void PlayList::CursorUp() {
    if (Count() == 0) return;
    const int32_t up = Cursor() - 1;
    const int32_t next = up < 0 ? Count() - 1 : up;
    if (!OnPage(next)) ShowPage(PageOf(next));
    Titles().Cursor = next - first_;
}

void PlayList::HoverAt(int32_t y) { Titles().SetCursorY(y); }

int32_t PlayList::TakeDoubleClick() {
    const int32_t line = Titles().TakeClick();
    if (line < 0) return -1;
    offPageSelected_ = -1;
    return line + first_;
}

void PlayList::Append(std::vector<PlayListItem> items) {
    if (items.empty()) return;
    // Taken before the entries go in: with first_ 8 and 8 lines, 12 entries leave room on the
    // page, 16 do not.
    const bool onShownPage = Count() < first_ + pageSize_;
    for (PlayListItem& item : items) Items.push_back(std::make_unique<PlayListItem>(std::move(item)));
    if (onShownPage) ShowPage(first_);
}

void PlayList::Changed(int32_t index) {
    if (OnPage(index)) ShowPage(first_);
}

void PlayList::Remove(int32_t index) {
    if (index < 0 || index >= Count()) return;
    int32_t selected = Selected(), cursor = Cursor();
    Items.erase(Items.begin() + index);
    // With entry 3 removed, 5 becomes 4, 2 stays and 3 becomes -1.
    const auto follow = [&](int32_t at) { return at == index ? -1 : at > index ? at - 1 : at; };
    selected = follow(selected);
    // The cursor on the entry taken out moves to the one that takes its place (Delete again goes on).
    cursor = cursor == index ? std::min(index, Count() - 1) : follow(cursor);
    // The page is built from the shifted entries with the selection and the cursor where they now are.
    Titles().Selected = -1;
    Titles().Cursor = -1;
    offPageSelected_ = selected;
    ShowPage(first_);
    if (selected >= 0 && OnPage(selected)) {
        Titles().Selected = selected - first_;
        offPageSelected_ = -1;
    }
    // Counted from first_ as ShowPage left it, which may be an earlier page.
    if (cursor >= 0 && OnPage(cursor)) Titles().Cursor = cursor - first_;
}

void PlayList::TurnPage(int32_t pages) {
    // In 64 bits so that a large `pages` cannot overflow. With 20 entries, 8 a page, 5 pages on
    // from 8 gives 48, held to 19, whose page starts at 16.
    const int64_t first = int64_t(first_) + int64_t(pages) * pageSize_;
    const int32_t target = int32_t(std::clamp<int64_t>(first, 0, std::max(0, Count() - 1)));
    if (PageOf(target) != first_) ShowPage(PageOf(target));
}

}  // namespace halvaren
