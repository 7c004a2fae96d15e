// The settings kept between runs: the text's reading at its edges, the file's round trip, its atomic
// replacement, a change written once settled, and the defaults for whatever cannot be used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>

#include "app/user_settings.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace std::string_literals;

namespace {

// Reads in binary so that carriage returns and zero bytes come back as they are on disk. A file
// that cannot be opened gives an empty text, so tests that care whether it exists ask the
// filesystem instead.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, since an ofstream creates only the file. The stream is a
// temporary, closed at the end of its statement, so the text is in the file when the call returns.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Each row gives a text, the two values expected from it and the number of notes. A refused line
// costs one note and leaves its setting as it was: "zoom = 4" then "volume = 7" gives zoom 1,
// volume 7 and one note.
TEST(UserSettingsText, ReadsWhatItCanAndNotesTheRest) {
    const struct {
        // A std::string, because the garbage row holds zero bytes. As a plain C string it would
        // end at the first of them, after two lines instead of three.
        std::string Text;
        int32_t Volume, Zoom;
        size_t Notes;
    } cases[] = {
        {"", 100, 1, 0},
        {"volume = 35\nzoom = 2\n", 35, 2, 0},
        {"volume=0\nzoom=3", 0, 3, 0},                        // no spaces, no final newline
        {"  volume\t=\t100 \r\n# a comment\n\n", 100, 1, 0},  // blanks, CRLF, comments
        {"volume = 101\n", 100, 1, 1},                        // one past the range
        {"volume = -1\nzoom = 0\n", 100, 1, 2},
        {"zoom = 4\nvolume = 7\n", 7, 1, 1},                  // a bad line leaves the good ones
        {"volume = 5x\nvolume = \nzoom = 2.0\n", 100, 1, 3},  // not whole numbers
        {"volume = 99999999999999999999\n", 100, 1, 1},       // beyond int32
        {"volume 50\n", 100, 1, 1},                           // no '='
        {"colour = red\nvolume = 60\n", 60, 1, 1},            // unknown names
        {"volume = 10\nvolume = 20\n", 20, 1, 0},             // the last one counts
        {"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"s, 100, 1, 3},  // garbage: three lines, none a setting
        {"# Lautst\xC3\xA4rke\nvolume = 9\n", 9, 1, 0},        // UTF-8 in a comment
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const UserSettings s = ParseUserSettings(c.Text, notes);
        EXPECT_EQ(s.VolumePercent, c.Volume) << c.Text;
        EXPECT_EQ(s.Zoom, c.Zoom) << c.Text;
        EXPECT_EQ(notes.size(), c.Notes) << c.Text;
    }
}

// The same kind of table for the settings that take words. A row with two refused lines expects
// two notes and both defaults, list and off.
TEST(UserSettingsText, RepeatAndShuffleTakeTheirWords) {
    const struct {
        std::string Text;
        RepeatMode Repeat;
        bool Shuffle;
        size_t Notes;
    } cases[] = {
        {"", RepeatMode::List, false, 0},
        {"repeat = off\nshuffle = on\n", RepeatMode::Off, true, 0},
        {"repeat=one\r\nshuffle=off", RepeatMode::One, false, 0},
        {"repeat = list\nvolume = 3\n", RepeatMode::List, false, 0},
        {"repeat = ONE\nshuffle = On\n", RepeatMode::List, false, 2},  // the words are lower case
        {"repeat = 1\nshuffle = 1\n", RepeatMode::List, false, 2},     // no numbers for words
        {"repeat = \nshuffle =\n", RepeatMode::List, false, 2},
        {"repeat = one two\nshuffle = onn\n", RepeatMode::List, false, 2},
        {"repeat = one\nrepeat = bogus\n", RepeatMode::One, false, 1},  // a bad line keeps the last good one
        {"shuffle = on\nshuffle = off\n", RepeatMode::List, false, 0},  // the last one counts
        {"loop = one\n", RepeatMode::List, false, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes, given;
        const UserSettings s = ParseUserSettings(c.Text, notes, &given);
        EXPECT_EQ(s.Repeat, c.Repeat) << c.Text;
        EXPECT_EQ(s.Shuffle, c.Shuffle) << c.Text;
        EXPECT_EQ(notes.size(), c.Notes) << c.Text;
        // The table has no volume column: the one row that mentions volume sets it to 3, and the
        // others must leave the default 100. A new row that names volume has to use 3 as well.
        EXPECT_EQ(s.VolumePercent, c.Text.find("volume") == std::string::npos ? 100 : 3) << c.Text;
    }
    std::vector<std::string> notes;
    ParseUserSettings("repeat = twice\n", notes);
    ASSERT_EQ(notes.size(), 1u);
    // Pins the whole wording: lines count from 1, the refused word is quoted, and the allowed
    // words follow in this order.
    EXPECT_EQ(notes[0], "line 1: repeat \"twice\" is not one of off, one, list");
}

// The list of names tells a setting the text gave from one left at its default, which the values
// alone cannot show: zoom 1 may be either. Zoom 9 is refused, so only volume is listed.
TEST(UserSettingsText, TellsWhichSettingsItGave) {
    std::vector<std::string> notes, given;
    ParseUserSettings("volume = 20\nzoom = 9\n", notes, &given);
    EXPECT_EQ(given, std::vector<std::string>{"volume"}) << "a zoom out of range is not given";
    given.clear();
    ParseUserSettings("zoom = 2\n", notes, &given);
    EXPECT_EQ(given, std::vector<std::string>{"zoom"});
}

TEST(UserSettingsText, ALargeFileIsNotOurs) {
    std::vector<std::string> notes;
    // The text is 12 + 5000 = 5012 bytes. Its second line is only a comment, which would bring no
    // note, so the single note and the default volume instead of 20 come from the size alone.
    const UserSettings s = ParseUserSettings("volume = 20\n" + std::string(5000, '#'), notes);
    EXPECT_EQ(s, UserSettings{});
    EXPECT_EQ(notes.size(), 1u);
}

TEST(UserSettingsText, FormatReadsBackTheSame) {
    // The samples include volume 0 with zoom 3, the bottom of one range and the top of the other,
    // and repeat and shuffle values away from their defaults, so a field the formatter dropped
    // would show.
    for (const UserSettings s : {UserSettings{}, UserSettings{0, 3}, UserSettings{57, 2, RepeatMode::Off, true},
                                  UserSettings{1, 1, RepeatMode::One, false}}) {
        std::vector<std::string> notes;
        EXPECT_EQ(ParseUserSettings(FormatUserSettings(s), notes), s);
        EXPECT_TRUE(notes.empty());
    }
}

TEST(UserSettingsPath, FollowsTheConfigurationHome) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the pointer getenv returned may no longer be valid once the variable is set
    // again below.
    const std::string savedConfig = oldConfig ? oldConfig : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DefaultUserSettingsPath(), "/cfg/halvaren/settings.conf");
    // A relative folder counts as none: the path falls back to .config under HOME, just as with
    // the variable unset.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(DefaultUserSettingsPath(), "/home/someone/.config/halvaren/settings.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultUserSettingsPath(), "/home/someone/.config/halvaren/settings.conf");
    // The pointer is only compared with null here, not read. If the variable was not set at the
    // start, it stays unset.
    if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

class SettingsFile : public ::testing::Test {
protected:
    // The callback captures the fixture, not the file, so it stays valid when the file is returned
    // by value. The fixture outlives the files its tests hold.
    UserSettingsFile Make() {
        UserSettingsFile file(path);
        file.OnNote = [this](const std::string& text) { notes.push_back(text); };
        return file;
    }
    TempDir dir;
    // Built from dir, which therefore has to be declared above it.
    std::string path = dir.Path("config/halvaren/settings.conf");
    std::vector<std::string> notes;
};

TEST_F(SettingsFile, MissingMeansDefaultsAndANote) {
    UserSettingsFile file = Make();
    EXPECT_EQ(file.Load(), UserSettings{});
    EXPECT_FALSE(file.ZoomGiven());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(path), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed, nothing written";
    // With no change waiting, Write has nothing to do and counts that as success, still without
    // creating the file.
    EXPECT_TRUE(file.Write());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SettingsFile, WhatIsNotASmallRegularFileIsRefusedWithoutWaiting) {
    const std::string folder = std::filesystem::path(path).parent_path();
    const struct {
        const char* What;
        // Returns void because ASSERT_EQ needs that. When it fails it leaves only this function,
        // not the test's loop.
        std::function<void()> Make;
        const char* Noted;  // what the one note says besides the path
    } cases[] = {
        {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "Not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(path); }, "Is a directory"},
        {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "Not a regular file"},
        // Sparse: the size is the file's, not the bytes a read would bring.
        {"a 100 MB file", [&] {
             WriteText(path, "volume = 5\n");
             // 100 << 20 is 104857600, the number the note must contain. The valid line at the
             // start would give volume 5 if it were read, so getting the defaults shows that the
             // file was refused.
             std::filesystem::resize_file(path, 100u << 20);
         },
         "104857600 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Takes away what the previous case left under the same name. A symbolic link is removed
        // itself, not the device it points to.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.Make();
        notes.clear();
        UserSettingsFile file = Make();
        // Loading runs on its own thread so that a blocked open shows as a timeout. The future is
        // declared after the file and so destroyed first, and its destructor waits for the thread
        // that still uses the file.
        auto loading = std::async(std::launch::async, [&file] { return file.Load(); });
        if (loading.wait_for(HangDeadline) != std::future_status::ready) {
            // Free a reader stuck on the FIFO, so the test fails instead of hanging.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Without a reader the non-blocking open fails and there is nothing to close. With
            // one, the open lets the reader continue and the close gives it the end of the file.
            if (writer >= 0) close(writer);
            ADD_FAILURE() << "Load waited on the file";
        }
        // get() waits for the loading thread to finish, so the notes it added can be read below
        // without a lock.
        EXPECT_EQ(loading.get(), UserSettings{});
        EXPECT_FALSE(file.ZoomGiven());
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(path), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(c.Noted), std::string::npos) << notes[0];
    }
}

TEST_F(SettingsFile, AChangeSurvivesAnotherRun) {
    {
        UserSettingsFile file = Make();
        file.Load();
        file.SetVolumePercent(42);
        file.SetZoom(3);
        file.SetRepeat(RepeatMode::One);
        file.SetShuffle(true);
        EXPECT_TRUE(file.Write());  // makes the folders
    }
    EXPECT_EQ(ReadText(path), "# Halvaren's settings; the player rewrites this file when they change.\nvolume = 42\nzoom = 3\n"
                              "repeat = one\nshuffle = on\n");
    // Drops the note about the missing file from the first run, so that the check below sees only
    // what the second run says.
    notes.clear();
    UserSettingsFile again = Make();
    EXPECT_EQ(again.Load(), (UserSettings{42, 3, RepeatMode::One, true}));
    EXPECT_TRUE(again.ZoomGiven());
    EXPECT_TRUE(notes.empty());
    again.SetRepeat(RepeatMode::One);
    again.SetShuffle(true);
    EXPECT_FALSE(again.Pending()) << "the same values are no change";
    again.SetShuffle(false);
    EXPECT_TRUE(again.Pending());
}

TEST_F(SettingsFile, GarbageStartsWithTheDefaults) {
    std::string garbage(300, '\0');
    // 131 is odd, so the first 256 bytes take every byte value once, starting 7, 138, 13. The
    // garbage thus holds zeros and newlines, and is the same on each run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) % 256);
    WriteText(path, garbage);
    UserSettingsFile file = Make();
    EXPECT_EQ(file.Load(), UserSettings{});
    // One note for the whole file, where the parser's table above expects one for each bad line.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("damaged"), std::string::npos);
    EXPECT_EQ(ReadText(path), garbage) << "a damaged file is left alone until a setting changes";
}

TEST_F(SettingsFile, AChangeWaitsUntilItHasSettled) {
    UserSettingsFile file = Make();
    file.Load();
    // Taken before the change, so at t0 no time has passed since it, however slow the machine is.
    const auto t0 = UserSettingsFile::Clock::now();
    file.SetVolumePercent(30);
    EXPECT_FALSE(file.WriteWhenSettled(t0)) << "just changed";
    file.SetVolumePercent(31);  // a wheel turned on
    EXPECT_FALSE(std::filesystem::exists(path));
    // The time is passed in, so the test need not sleep: now plus SettleTime is at least that long
    // after the last change.
    EXPECT_TRUE(file.WriteWhenSettled(UserSettingsFile::Clock::now() + UserSettingsFile::SettleTime));
    EXPECT_NE(ReadText(path).find("volume = 31\n"), std::string::npos);
    EXPECT_FALSE(file.Pending());
    EXPECT_FALSE(file.WriteWhenSettled(UserSettingsFile::Clock::now() + std::chrono::hours(1))) << "written once";
    file.SetVolumePercent(31);
    EXPECT_FALSE(file.Pending()) << "the same value is no change";
    // The setters clamp where the parser refuses: 250 becomes 100 and zoom 0 becomes 1, while
    // "volume = 101" in a text is dropped with a note.
    file.SetVolumePercent(250);
    EXPECT_EQ(file.VolumePercent(), 100);
    file.SetZoom(0);
    EXPECT_EQ(file.Zoom(), 1);
}

TEST_F(SettingsFile, TheReplacementIsAtomicAndLeavesNoTemporaryFiles) {
    WriteText(path, "volume = 80\n");
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    UserSettingsFile file = Make();
    file.Load();
    file.SetVolumePercent(10);
    ASSERT_TRUE(file.Write());
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    // A rewrite in place would keep the inode number. A new file renamed over the old one has
    // another, since both exist at the same time.
    EXPECT_NE(now.st_ino, old.st_ino) << "a new file took the old one's name";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        ++entries;
    // Only the settings file itself may be in the folder; a temporary file left behind would make
    // it two.
    EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsFile, AFailedWriteIsANoteAndTheProgramGoesOn) {
    // A plain file in the folder's place stops root as well, which taking away write permission
    // would not.
    WriteText(dir.Path("config/halvaren"), "");  // the settings' folder is a file: nothing can go there
    UserSettingsFile file = Make();
    file.Load();
    // Forgets whatever Load noted, so the count below covers the two failed writes alone.
    notes.clear();
    file.SetVolumePercent(5);
    EXPECT_FALSE(file.Write());
    file.SetVolumePercent(6);
    EXPECT_FALSE(file.Write());
    EXPECT_EQ(notes.size(), 1u) << "the same failure is told once";
    // The value in memory stays in use although neither write reached the disk.
    EXPECT_EQ(file.VolumePercent(), 6);
}
