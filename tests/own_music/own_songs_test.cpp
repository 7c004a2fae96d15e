// The user's own songs: found in folders, measured, titled for the font, and kept in a list file.
#include "own_music/own_songs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "module/module_file.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::test;
namespace fs = std::filesystem;

TEST(OwnSongs, FoldersGiveTheirSongFilesRecursivelyAndSorted) {
    TempDir dir;
    fs::create_directories(dir.Path("music/deeper"));
    // The contents are no songs at all: collecting goes by name and leaves judging the bytes to
    // the measuring. The extension counts in either case (A.IT), and notes.txt is passed over.
    for (const char* name : {"music/b.pt3", "music/A.IT", "music/deeper/c.xm", "music/notes.txt", "loose.bin"})
        WriteFile(dir.Path(name), {1, 2, 3});
    fs::create_directory_symlink(dir.Path("music"), dir.Path("music/deeper/loop"));  // never followed
    std::vector<std::string> notes;
    const std::vector<std::string> found =
        CollectSongPaths({dir.Path("music"), dir.Path("loose.bin"), dir.Path("missing"), dir.Path("music/b.pt3")}, notes);
    // Results keep the order of the arguments and are sorted within a folder, so loose.bin comes
    // after everything from music. The missing entry does not stop the ones behind it, and b.pt3,
    // named again at the end, is already in the list.
    EXPECT_EQ(found, (std::vector<std::string>{dir.Path("music/A.IT"), dir.Path("music/b.pt3"),
                                               dir.Path("music/deeper/c.xm"), dir.Path("loose.bin")}))
        << "a file given by name is taken whatever it is called, and once";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "No such file or folder: " + dir.Path("missing"));

    notes.clear();
    // The folder holds three songs; with a limit of 2 the third is left out and a note says so.
    EXPECT_EQ(CollectSongPaths({dir.Path("music")}, notes, 2).size(), 2u);
    EXPECT_EQ(notes.size(), 1u) << "the limit is named";
}

TEST(OwnSongs, TitlesAreUtf8WhateverTheFileHolds) {
    // Each row gives the raw title bytes, the path to fall back on and the title expected. Bytes
    // that are valid UTF-8 are kept, others are read as Windows-1251. Runs of blanks and control
    // characters become one blank, and the ends are trimmed. If nothing is left, the file name
    // without folder and extension serves. The cut is at 29 characters: the long Russian title has
    // its 29th on a blank, so 28 remain.
    const struct {
        std::string FileTitle, Path, Want;
    } rows[] = {
        {"Night Tram", "/m/x.pt3", "Night Tram"},
        {"  Two\tspaces \x01 here  ", "/m/x.pt3", "Two spaces here"},
        {"Привет", "/m/x.pt3", "Привет"},                           // UTF-8 as it is
        {"\xcf\xf0\xe8\xe2\xe5\xf2", "/m/x.pt3", "Привет"},  // Windows-1251
        {"A\x98" "B\xb9", "/m/x.pt3", "A B№"},  // Windows-1251's byte without a character is a blank
        {"A\xc2\x85" "B", "/m/x.pt3", "A B"},   // so is a control character of UTF-8's second block
        {"", "/m/deep/my song.mod", "my song"},
        {"   ", "/m/x.pt3", "x"},
        {"", "/m/\xcf\xf0\xe8.pt3", "При"},  // a file name is a file's text too
        {"A title far longer than the list has room for", "/m/x.pt3", "A title far longer than the l"},
        // 29 characters, not bytes; the cut leaves no blank at the end.
        {"Очень длинное название песни которое не влезает", "/m/x.pt3", "Очень длинное название песни"},
    };
    for (const auto& row : rows) EXPECT_EQ(ListTitle(row.FileTitle, row.Path), row.Want) << row.FileTitle;
}

TEST(OwnSongs, LengthsReadAsClockTime) {
    // A negative length means not known and shows as nothing, unlike a length of zero.
    EXPECT_EQ(LengthText(-1), "");
    EXPECT_EQ(LengthText(0), "0:00");
    // Fractions of a second are dropped, not rounded: 61,999 ms is 61 whole seconds, so 1:01.
    EXPECT_EQ(LengthText(61'999), "1:01");
    // 3,725 seconds are one hour, two minutes and five seconds; from an hour on, the minutes are
    // padded to two digits.
    EXPECT_EQ(LengthText(3'725'000), "1:02:05");
}

TEST(OwnSongs, EveryKindIsMeasuredAndWhatCannotPlaySaysWhy) {
    TempDir dir;
    WriteFile(dir.Path("a.pt3"), SmallPt3("Chip Tune"));
    WriteFile(dir.Path("b.pt2"), SmallPt2("Second Tune"));
    WriteFile(dir.Path("c.stp"), SmallStp("Third Tune"));
    WriteFile(dir.Path("d.it"), SmallIt("Tracker Tune"));
    WriteFile(dir.Path("e.pt3"), SmallIt("Renamed"));  // an IT under a chip name
    for (const char* name : {"a.pt3", "b.pt2", "c.stp", "d.it", "e.pt3"}) {
        const OwnSong song = MeasureSong(dir.Path(name));
        EXPECT_GT(song.Milliseconds, 0) << name;
        EXPECT_FALSE(song.Title.empty()) << name;
    }
    EXPECT_EQ(MeasureSong(dir.Path("a.pt3")).Kind, SongKind::Chip);
    EXPECT_EQ(MeasureSong(dir.Path("a.pt3")).Title, "Chip Tune");
    EXPECT_EQ(MeasureSong(dir.Path("d.it")).Title, "Tracker Tune");
    // The contents decide the kind, not the extension.
    EXPECT_EQ(MeasureSong(dir.Path("e.pt3")).Kind, SongKind::Tracker);

    std::vector<uint8_t> damaged = SmallPt3("Damaged");
    damaged.resize(110);  // the position list's end is gone
    WriteFile(dir.Path("damaged.pt3"), damaged);
    WriteFile(dir.Path("text.mod"), {'h', 'e', 'l', 'l', 'o'});
    WriteFile(dir.Path("empty.it"), {});
    // Opening a FIFO for reading blocks until a writer comes, so the file type has to be checked
    // before the file is opened in the ordinary way.
    mkfifo(dir.Path("fifo.pt3").c_str(), 0600);  // never waited on
    std::vector<uint8_t> huge(200000, 0x11);        // no chip module is that large, whatever it holds
    // The start is the same as in damaged.pt3, yet the reason expected is the size, so the size
    // has to be judged before the contents.
    std::copy(damaged.begin(), damaged.end(), huge.begin());
    WriteFile(dir.Path("huge.pt3"), huge);
    const struct {
        const char* Name;
        const char* Reason;
    } rows[] = {{"damaged.pt3", "Damaged module"},
                {"text.mod", "Not a module this program plays"},
                {"empty.it", "Empty file"},
                {"fifo.pt3", "Not a regular file"},
                {"huge.pt3", "more than a chip-music module can"},
                {"missing.pt3", "File not found"}};
    for (const auto& row : rows) {
        // Each of these must throw a FileError. Returning a song is a failure too, and the reason
        // need only be part of the message.
        try {
            MeasureSong(dir.Path(row.Name));
            ADD_FAILURE() << row.Name << " was measured";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(row.Reason), std::string::npos) << row.Name << ": " << e.what();
        }
    }
}

TEST(OwnSongs, TheListFileKeepsEverySongAndSurvivesDamage) {
    TempDir dir;
    // The folders do not exist yet, so writing the list has to create them.
    const std::string path = dir.Path("data/halvaren/own-music.list");
    // The list has one song a line with tabs between the fields, so a tab, newline or backslash
    // inside a field must be escaped to come back unchanged. An empty author and an unknown length
    // (-1) must survive as well.
    const std::vector<OwnSong> songs = {
        {"/m/tab\there.pt3", "Tab", "Au\\thor", SongKind::Chip, 61000},
        {"/m/new\nline.it", "Привет", "", SongKind::Tracker, -1},
    };
    std::string error;
    ASSERT_TRUE(WriteOwnSongs(path, songs, error)) << error;
    std::vector<std::string> notes;
    const std::vector<OwnSong> read = ReadOwnSongs(path, notes);
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].Path, songs[i].Path);
        EXPECT_EQ(read[i].Title, songs[i].Title);
        EXPECT_EQ(read[i].Author, songs[i].Author);
        EXPECT_EQ(read[i].Kind, songs[i].Kind);
        EXPECT_EQ(read[i].Milliseconds, songs[i].Milliseconds);
    }
    EXPECT_TRUE(notes.empty());

    // The first line, "x", is damaged; the second is a whole record: path, kind, milliseconds,
    // title and an empty author. One bad line costs only itself.
    WriteFile(path, std::vector<uint8_t>{'x', '\n', '/', 'a', '\t', 'c', 'h', 'i', 'p', '\t', '5', '\t', 't', '\t', '\n'});
    EXPECT_EQ(ReadOwnSongs(path, notes).size(), 1u);
    ASSERT_EQ(notes.size(), 1u) << "one note for the damaged lines";
    EXPECT_NE(notes[0].find("1 line"), std::string::npos) << notes[0];

    notes.clear();
    EXPECT_TRUE(ReadOwnSongs(dir.Path("none.list"), notes).empty());
    EXPECT_TRUE(notes.empty()) << "a missing list is an empty one";
    // The list written above has to go first, as mkfifo fails on a path that exists.
    fs::remove(path);
    mkfifo(path.c_str(), 0600);
    EXPECT_TRUE(ReadOwnSongs(path, notes).empty());
    EXPECT_EQ(notes.size(), 1u) << "a FIFO is named, not waited on";
}

TEST(OwnSongs, TheScannerFindsThenMeasuresOnItsOwnThread) {
    TempDir dir;
    fs::create_directories(dir.Path("music"));
    WriteFile(dir.Path("music/a.pt3"), SmallPt3("First"));
    WriteFile(dir.Path("music/b.it"), {'n', 'o'});
    // Atomic because the scanner calls back from its own thread. It is declared before the scanner
    // and so outlives it, which keeps the reference in the callback valid.
    std::atomic<int> wakes = 0;
    SongScanner scanner([&] { ++wakes; });
    const uint64_t request = scanner.Add({dir.Path("music")});
    std::vector<SongScanner::Event> events;
    // Take hands over what has gathered since the last call, so events are added up across polls.
    // Waiting for Idle as well means that a surplus event would be seen by the count below.
    WaitUntil([&] {
        for (auto& e : scanner.Take()) events.push_back(std::move(e));
        return scanner.Idle() && events.size() >= 3;
    });
    ASSERT_EQ(events.size(), 3u);
    // Found comes first with both paths, before any file is measured; then each file gives one
    // event in sorted order, Measured for a.pt3 and Failed for b.it, whose two bytes are no
    // module.
    EXPECT_EQ(events[0].What, SongScanner::Event::Type::Found);
    EXPECT_EQ(events[0].Request, request);
    EXPECT_EQ(events[0].Paths.size(), 2u);
    EXPECT_EQ(events[1].What, SongScanner::Event::Type::Measured);
    EXPECT_EQ(events[1].Song.Title, "First");
    EXPECT_EQ(events[2].What, SongScanner::Event::Type::Failed);
    EXPECT_EQ(events[2].Path, dir.Path("music/b.it"));
    // Only at least one wake is required: a single wake may stand for several events, so a
    // receiver must take all that are waiting.
    EXPECT_GE(wakes.load(), 1);
}
