#include "own_music/own_list.h"

#include "module/module_file.h"

namespace halvaren {

namespace {

uint8_t KindOf(SongKind kind) { return kind == SongKind::Chip ? KindChipMusic : KindTracker; }

// Until a file is measured its name guesses its kind (the transport asks its bytes before it plays).
uint8_t GuessedKind(const std::string& path) { return ExtensionToType(path) != ModNone ? KindChipMusic : KindTracker; }

}  // namespace

OwnMusicList::OwnMusicList(TPlayList& list, TOwnListSetup setup)
    : list_(list), setup_(std::move(setup)), scanner_(std::make_unique<SongScanner>(setup_.Wake)) {
    if (setup_.FilePath.empty()) return;
    std::vector<std::string> notes, unmeasured;
    std::vector<TPlayListItem> items;
    for (TOwnSong& song : ReadOwnSongs(setup_.FilePath, notes)) {
        if (songs_.count(song.Path)) continue;
        items.emplace_back(song.Path, song.Title, LengthText(song.Milliseconds), KindOf(song.Kind));
        if (song.Milliseconds < 0) unmeasured.push_back(song.Path);
        songs_.emplace(song.Path, std::move(song));
    }
    list_.Append(std::move(items));
    for (const std::string& n : notes)
        if (setup_.Note) setup_.Note(n);
    scanner_->Measure(std::move(unmeasured));
}

OwnMusicList::~OwnMusicList() {
    scanner_.reset();  // its thread stops before the list it reports to
    if (dirty_) Save();
}

void OwnMusicList::Open(const std::vector<std::string>& paths, bool play) {
    if (paths.empty()) return;
    const uint64_t request = scanner_->Add(paths);
    if (play) playRequest_ = request;
}

int32_t OwnMusicList::IndexOf(const std::string& path) const {
    for (int32_t i = 0; i < list_.Count(); ++i)
        if (list_.Items[size_t(i)]->FileName == path) return i;
    return -1;
}

void OwnMusicList::Update() {
    bool pageChanged = false;
    for (SongScanner::TEvent& e : scanner_->Take()) {
        switch (e.What) {
            case SongScanner::TEvent::Type::Note:
                if (setup_.Note) setup_.Note(e.Text);
                break;
            case SongScanner::TEvent::Type::Found: {
                std::vector<TPlayListItem> items;
                for (const std::string& path : e.Paths) {
                    if (songs_.count(path)) continue;
                    TOwnSong song{.Path = path, .Title = ListTitle({}, path), .Kind = SongKind::Chip};
                    items.emplace_back(path, song.Title, "", GuessedKind(path));
                    songs_.emplace(path, std::move(song));
                }
                if (!items.empty()) Changed();
                list_.Append(std::move(items));
                if (e.Paths.empty() && e.Request == playRequest_) playRequest_ = 0;
                break;
            }
            case SongScanner::TEvent::Type::Measured: {
                const int32_t index = IndexOf(e.Song.Path);
                if (index < 0) break;  // removed meanwhile
                TPlayListItem& item = list_.Item(index);
                item.Title = e.Song.Title;
                item.LengthText = LengthText(e.Song.Milliseconds);
                item.Kind = KindOf(e.Song.Kind);
                pageChanged = pageChanged || (index >= list_.FirstShown() && index < list_.FirstShown() + list_.PageSize());
                songs_[e.Song.Path] = e.Song;
                Changed();
                if (e.Request != 0 && e.Request == playRequest_) {
                    playRequest_ = 0;
                    if (pageChanged) list_.Changed(list_.FirstShown());
                    pageChanged = false;
                    if (setup_.Play) setup_.Play(index);
                }
                break;
            }
            case SongScanner::TEvent::Type::Failed: {
                if (setup_.Note) setup_.Note(e.Text + ": " + e.Path);
                const int32_t index = IndexOf(e.Path);
                if (index >= 0) Remove(index);
                break;
            }
        }
    }
    if (pageChanged) list_.Changed(list_.FirstShown());
}

void OwnMusicList::Remove(int32_t index) {
    if (index < 0 || index >= list_.Count()) return;
    if (setup_.BeforeRemove) setup_.BeforeRemove(list_.Item(index));
    songs_.erase(list_.Item(index).FileName);
    list_.Remove(index);
    Changed();
}

void OwnMusicList::Changed() {
    dirty_ = true;
    changedAt_ = Clock::now();
}

void OwnMusicList::SaveWhenSettled(Clock::time_point now) {
    if (dirty_ && now - changedAt_ >= SettleTime) Save();
}

void OwnMusicList::Save() {
    dirty_ = false;  // a failed write waits for the next change
    if (setup_.FilePath.empty()) return;
    std::vector<TOwnSong> songs;
    for (const auto& item : list_.Items) {
        const auto known = songs_.find(item->FileName);
        if (known != songs_.end()) songs.push_back(known->second);
    }
    std::string error;
    if (!WriteOwnSongs(setup_.FilePath, songs, error) && setup_.Note)
        setup_.Note("The own-music list was not kept: " + error);
}

}  // namespace halvaren
