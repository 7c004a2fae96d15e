// The user's own songs: finding them in files and folders, measuring them, and the list file that keeps
// them between runs. Nothing here knows the window: the own-music list (own_music/own_list.h) shows
// what this finds.
//
// Contract:
// - Errors (the whole room): MeasureSong throws FileError with the reason a file cannot be played;
//   every other fault is a note, never an exception: CollectSongPaths and ReadOwnSongs add notes,
//   WriteOwnSongs returns false with `error`, and the scanner and the own-music list pass what they
//   meet on as notes (Failed events, the list's Note). Nothing else throws.
// - CollectSongPaths, MeasureSong, ReadOwnSongs and WriteOwnSongs are plain functions for any thread.
// - SongScanner runs them on a thread of its own: Add and Measure queue work and return at once; the
//   window takes what was found with Take, woken by the `wake` call (made on the scanner's thread; it
//   only posts). The destructor stops the thread after the file it is on.
// - Text: titles and authors are UTF-8 (a text from a file passes FileTextToUtf8); titles are without
//   control characters, trimmed and at most TitleLimit characters.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "songfile/song_file.h"

namespace halvaren {

inline constexpr size_t TitleLimit = 29;
// A folder dropped by mistake (a whole home) stops being read after this many songs.
inline constexpr size_t MaxCollectedSongs = 100000;

struct OwnSong {
    std::string Path{};    // absolute
    std::string Title{};   // the file's name without its extension when the file has none
    std::string Author{};  // empty when unknown
    SongKind Kind = SongKind::Chip;
    int64_t Milliseconds = -1;  // -1 until measured
};

// The song files of `paths`: a file as it is, a folder's files with a song extension (SongFileExtensions,
// any case), read recursively without following links to folders, sorted by path within each folder
// given; at most `limit` in all. A path that is neither adds a note ("No such file or folder: ...").
std::vector<std::string> CollectSongPaths(const std::vector<std::string>& paths, std::vector<std::string>& notes,
                                          size_t limit = MaxCollectedSongs);

// Reads, recognises and measures one file: its kind, title, author and playing time. Throws FileError
// with the reason it cannot be played ("Not a module this program plays", "Damaged module (...)", ...).
OwnSong MeasureSong(const std::string& path);

// A title for the list from a file's own title (any bytes, read by FileTextToUtf8), or from its name
// when that leaves none.
std::string ListTitle(const std::string& fileTitle, const std::string& path);
// "m:ss" (h:mm:ss from an hour on); empty for a song not measured yet.
std::string LengthText(int64_t milliseconds);

// Where the list is kept: $XDG_DATA_HOME/halvaren/own-music.list when that variable holds an absolute
// path, else $HOME/.local/share/halvaren/own-music.list.
std::string DefaultOwnSongsPath();
// The list file's songs. A missing file is an empty list; a file that is no regular file, is larger than
// MaxOwnSongsFileBytes or holds damaged lines gives what it can with one note naming the file.
inline constexpr int64_t MaxOwnSongsFileBytes = 64ll << 20;
std::vector<OwnSong> ReadOwnSongs(const std::string& path, std::vector<std::string>& notes);
// Writes the list through a temporary file in the same folder that then replaces it (the folder is made
// when missing); false with `error` when that fails.
bool WriteOwnSongs(const std::string& path, const std::vector<OwnSong>& songs, std::string& error);

class SongScanner {
public:
    struct Event {
        enum class Type : uint8_t { Found, Measured, Failed, Note };
        Type What = Type::Note;
        uint64_t Request = 0;              // the Add it answers (0 for Measure)
        std::vector<std::string> Paths{};  // Found: the request's files, in order
        OwnSong Song{};                   // Measured
        std::string Path{}, Text{};        // Failed: the file and why; Note: the text
    };

    explicit SongScanner(std::function<void()> wake);
    ~SongScanner();
    SongScanner(const SongScanner&) = delete;
    SongScanner& operator=(const SongScanner&) = delete;

    // Collects the paths' songs (one Found), then measures each (Measured or Failed); returns the
    // request's number.
    uint64_t Add(std::vector<std::string> paths);
    // Measures files the list already holds (Measured or Failed).
    void Measure(std::vector<std::string> paths);
    std::vector<Event> Take();
    // No work waits or runs (tests).
    bool Idle();

private:
    struct Job {
        uint64_t Request = 0;
        std::vector<std::string> Paths;
        bool Collect = false;
    };
    void Run();
    void Emit(Event event);

    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> jobs_;
    std::vector<Event> events_;
    uint64_t lastRequest_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace halvaren
