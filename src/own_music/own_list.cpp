/*
 * Keeps a play list and its song file in step while a scanner looks up and measures songs. The
 * list holds the order and what is shown, and a map keyed by path holds the data that gets saved,
 * so additions and removals must touch both. Scanner news reaches the list only through Update,
 * which has to be called repeatedly, as does SaveWhenSettled for changes to be written before
 * destruction.
 */
#include "own_music/own_list.h"

#include "module/module_file.h"

namespace halvaren {

namespace {

// Until a file is measured its name guesses its kind (the transport asks its bytes before it plays).
SongKind GuessedKind(const std::string& path) {
    return ExtensionToType(path) != ModuleType::None ? SongKind::Chip : SongKind::Tracker;
}

}  // namespace

OwnMusicList::OwnMusicList(PlayList& list, OwnListSetup setup)
    : list_(list), setup_(std::move(setup)), scanner_(std::make_unique<SongScanner>(setup_.Wake)) {
    if (setup_.FilePath.empty()) return;
    std::vector<std::string> notes, unmeasured;
    std::vector<PlayListItem> items;
    for (OwnSong& song : ReadOwnSongs(setup_.FilePath, notes)) {
        // A path that occurs twice in the file keeps its first entry, since the path is the key
        // for measuring and saving.
        if (songs_.count(song.Path)) continue;
        items.emplace_back(song.Path, song.Title, LengthText(song.Milliseconds), song.Kind);
        // A negative length counts as not measured yet: the song is listed at once and goes to the
        // scanner below.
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
    // A later request to play replaces an earlier one still waiting; opening without play leaves
    // it waiting.
    if (play) playRequest_ = request;
}

// Measurements come in the list's order: the search starts where the last one ended.
int32_t OwnMusicList::IndexOf(const std::string& path) {
    const int32_t count = list_.Count();
    for (int32_t k = 0; k < count; ++k) {
        // The modulo wraps the search: with 5 songs and the last hit at 4, searchFrom_ is 5 and
        // the search begins at 0. An empty list never gets here.
        const int32_t i = (searchFrom_ + k) % count;
        if (list_.Items[size_t(i)]->FileName == path) {
            searchFrom_ = i + 1;
            return i;
        }
    }
    return -1;
}

// The news is taken in order, for a few milliseconds a pass: a folder of thousands of songs is listed
// over several passes of the window, which draws and answers input in between.
void OwnMusicList::Update() {
    constexpr auto Budget = std::chrono::milliseconds(8);
    constexpr size_t FoundChunk = 256;
    const Clock::time_point start = Clock::now();
    for (SongScanner::Event& e : scanner_->Take()) backlog_.push_back(std::move(e));
    bool pageChanged = false;
    while (!backlog_.empty() && Clock::now() - start < Budget) {
        SongScanner::Event& e = backlog_.front();
        switch (e.What) {
            case SongScanner::Event::Type::Note:
                if (setup_.Note) setup_.Note(e.Text);
                break;
            case SongScanner::Event::Type::Found: {
                std::vector<PlayListItem> items;
                const size_t end = std::min(e.Paths.size(), foundDone_ + FoundChunk);
                for (; foundDone_ < end; ++foundDone_) {
                    const std::string& path = e.Paths[foundDone_];
                    if (songs_.count(path)) continue;
                    OwnSong song{.Path = path, .Title = ListTitle({}, path), .Kind = SongKind::Chip};
                    items.emplace_back(path, song.Title, "", GuessedKind(path));
                    songs_.emplace(path, std::move(song));
                }
                if (!items.empty()) Changed();
                list_.Append(std::move(items));
                // Skips the pop below, so the event stays in front and foundDone_ keeps the place,
                // even across passes. 600 paths take three rounds, ending at 256, 512 and 600.
                if (foundDone_ < e.Paths.size()) continue;  // the rest in the next round
                foundDone_ = 0;
                if (e.Paths.empty() && e.Request == playRequest_) playRequest_ = 0;
                break;
            }
            case SongScanner::Event::Type::Measured: {
                const int32_t index = IndexOf(e.Song.Path);
                if (index < 0) break;  // removed meanwhile
                PlayListItem& item = list_.Item(index);
                item.Title = e.Song.Title;
                item.LengthText = LengthText(e.Song.Milliseconds);
                item.Kind = e.Song.Kind;
                // Only rows on the shown page count: with first row 20 and page size 10, those are
                // 20 to 29. The list is told once after the loop, not per song.
                pageChanged = pageChanged || (index >= list_.FirstShown() && index < list_.FirstShown() + list_.PageSize());
                songs_[e.Song.Path] = e.Song;
                Changed();
                if (e.Request != 0 && e.Request == playRequest_) {
                    // Cleared before the callback, so only the first song measured for the request
                    // starts. A failed song leaves it set, and the next one measured plays
                    // instead.
                    playRequest_ = 0;
                    if (pageChanged) list_.Changed(list_.FirstShown());
                    pageChanged = false;
                    if (setup_.Play) setup_.Play(index);
                }
                break;
            }
            case SongScanner::Event::Type::Failed: {
                if (setup_.Note) setup_.Note(e.Text + ": " + e.Path);
                const int32_t index = IndexOf(e.Path);
                if (index >= 0) Remove(index);
                break;
            }
        }
        backlog_.pop_front();
    }
    if (pageChanged) list_.Changed(list_.FirstShown());
    if (!backlog_.empty() && setup_.Wake) setup_.Wake();  // more to take in the next pass
}

void OwnMusicList::Remove(int32_t index) {
    if (index < 0 || index >= list_.Count()) return;
    if (setup_.BeforeRemove) setup_.BeforeRemove(list_.Item(index));
    // Must come before the list removal, because the key is read from the item that goes away.
    songs_.erase(list_.Item(index).FileName);
    list_.Remove(index);
    Changed();
}

void OwnMusicList::Changed() {
    dirty_ = true;
    // Each change restarts the wait, so a run of measurements ends in one write instead of many.
    changedAt_ = Clock::now();
}

void OwnMusicList::SaveWhenSettled(Clock::time_point now) {
    if (dirty_ && now - changedAt_ >= SettleTime) Save();
}

void OwnMusicList::Save() {
    dirty_ = false;  // a failed write waits for the next change
    if (setup_.FilePath.empty()) return;
    std::vector<OwnSong> songs;
    // Walking the list gives the file the list's order; the map supplies only the data.
    for (const auto& item : list_.Items) {
        const auto known = songs_.find(item->FileName);
        if (known != songs_.end()) songs.push_back(known->second);
    }
    std::string error;
    if (!WriteOwnSongs(setup_.FilePath, songs, error) && setup_.Note)
        setup_.Note("The own-music list was not kept: " + error);
}

}  // namespace halvaren
