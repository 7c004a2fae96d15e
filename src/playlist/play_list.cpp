#include "playlist/play_list.h"

namespace halvaren {

TPlayList::TPlayList(const TPFont& font, int32_t boxHeight, std::vector<TPlayListItem> items,
                     const std::string& musicFolder) {
    std::vector<std::string> titles, lengths;
    for (TPlayListItem& item : items) {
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
}

void TPlayList::CursorDown() { Titles().Cursor = (Titles().Cursor + 1) % Count(); }

void TPlayList::CursorUp() {
    const int32_t up = Titles().Cursor - 1;
    Titles().Cursor = up < 0 ? Count() - 1 : up;
}

void TPlayList::HoverAt(int32_t y) { Titles().SetCursorY(y); }

}  // namespace halvaren
