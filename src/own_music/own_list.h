// The own-music list: the user's own songs as a play list beside the built-in two. Files and folders
// arrive from the command line, a drop on the window, the desktop's OpenUri and a second start; the
// scanner finds and measures them on its thread, and the list shows each file at once by its name and
// then with its title and length. A file that cannot be played is named once and leaves the list. The
// list is kept in a file of its own between runs.
//
// Contract: window thread only (the scanner's thread only wakes the window through `Wake`). The list
// outlives nothing it is given: the play list and the callbacks outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "own_music/own_songs.h"
#include "player/play_list.h"

namespace halvaren {

struct OwnListSetup {
    std::string FilePath;                                   // where the list is kept; empty: not kept
    std::function<void()> Wake;                             // the scanner has news (any thread; posts only)
    std::function<void(const std::string&)> Note;          // a line for the message panel
    std::function<void(int32_t entry)> Play;               // play this entry of the list now
    std::function<void(const PlayListItem&)> BeforeRemove;  // the entry is about to leave the list
};

class OwnMusicList {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SettleTime{500};

    // Fills `list` from the list file and measures what it holds unmeasured.
    OwnMusicList(PlayList& list, OwnListSetup setup);
    ~OwnMusicList();

    // Adds the files and the folders' songs that the list does not hold yet; with `play`, the first of
    // them that can be played starts once it is measured (one already in the list starts too).
    void Open(const std::vector<std::string>& paths, bool play);
    // Takes the scanner's news into the list.
    void Update();
    // Takes entry `index` out of the list (the Delete key).
    void Remove(int32_t index);
    // Writes the list file once the list has stayed as it is for SettleTime, or at once.
    void SaveWhenSettled(Clock::time_point now);
    void Save();
    // Nothing waits to be found or measured, and all news is taken (tests).
    bool Settled() { return scanner_->Idle() && backlog_.empty(); }

private:
    int32_t IndexOf(const std::string& path);
    void Measured(const OwnSong& song, uint64_t request);
    void Failed(const std::string& path, const std::string& reason, uint64_t request);
    void Changed();

    PlayList& list_;
    OwnListSetup setup_;
    std::unordered_map<std::string, OwnSong> songs_;  // by path: what the list file or measuring found
    uint64_t playRequest_ = 0;  // the Open whose first playable song starts
    int32_t searchFrom_ = 0;    // where IndexOf looks first
    std::deque<SongScanner::Event> backlog_;  // news not taken yet, in order
    size_t foundDone_ = 0;                     // paths of the backlog's first Found already listed
    bool dirty_ = false;
    Clock::time_point changedAt_{};
    std::unique_ptr<SongScanner> scanner_;  // last: its thread stops first
};

}  // namespace halvaren
