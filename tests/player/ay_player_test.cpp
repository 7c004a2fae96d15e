// The chip-music player: loading, its conditions, volume, pause, and a long run of random transport
// commands (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "audio/chip_output.h"
#include "chip/ay_chip.h"
#include "module/module_file.h"
#include "module_writers/pt3_writer.h"
#include "player/player.h"
#include "support/audio_capture.h"
#include "support/damaged_modules.h"
#include "support/engine_session.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace std::chrono_literals;

namespace {

// Runs a chip-music player on module files written to a temporary folder, with the sound going to
// a file through the disk driver. Write puts bytes on disk, a PlayListItem names the file, and
// Load turns it into a length or a FileError. The output posts SongEnded to the window queue,
// where a test can count or remove it. OnEnd captures this, so the fixture must stay where it was
// built. The player is declared last and so destroyed first, while the output and queue it was
// given still exist.
struct PlayerFixture {
    TempDir Dir;
    platform::MessageQueue Window;
    // The comma expression selects the disk driver while the arguments are evaluated, so the
    // choice is made before the output is constructed.
    ChipOutput Output{{.Engine = {},
                       .DeviceName = (UseAudioDriver("disk"), Dir.Path("capture.raw")),
                       .Reporter = {},
                       .OnEnd = [this] { Window.Post(WindowMessage::SongEnded); }}};
    std::unique_ptr<AYPlayer> Player = std::make_unique<AYPlayer>(Output, Window);
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(Dir.Path(name), bytes);
        return Dir.Path(name);
    }
};

}  // namespace

TEST(AYPlayer, LoadSetsTheLengthOrFails) {
    PlayerFixture f;
    PlayListItem song(f.Write("song.pt3", SmallPt3("Player test", 10, 3)), "Song", "0:01", SongKind::Chip);
    f.Player->Load(song);
    // 10 times 3, the two numbers given to SmallPt3, makes 30 frames.
    EXPECT_EQ(song.LengthFramesOrMilliseconds, 30);
    EXPECT_EQ(f.Player->Item, &song);
    EXPECT_EQ(f.Player->Position(), 0);

    PlayListItem missing(f.Dir.Path("missing.pt3"), "Missing", "0:01", SongKind::Chip);
    // A marker value: a missing file must leave the length as it was, unlike the unreadable files
    // below, which set it to -1.
    missing.LengthFramesOrMilliseconds = 7;
    try {
        f.Player->Load(missing);
        FAIL() << "no error";
    } catch (const FileError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("File not found: ", 0), 0u) << text;  // names the file: folder and name
        EXPECT_EQ(text.substr(text.size() - 12), "/missing.pt3") << text;
    }
    EXPECT_EQ(missing.LengthFramesOrMilliseconds, 7);

    // Not a module this program imports: one error naming the file and the reason, nothing plays
    // under this entry, and the previous song does not sneak in either.
    const struct {
        const char* Name;
        size_t Bytes;
        const char* Reason;
    } others[] = {{"song.stc", 500, "Unsupported format (STC)"},
                  {"song.fxm", 500, "Unsupported format (FXM)"},
                  {"notes.txt", 500, "Not a module"},
                  {"tiny.pt3", 8, "Not a module"},
                  {"empty.pt3", 0, "Empty file"}};
    for (const auto& o : others) {
        const char* name = o.Name;
        // The files are filled with the same byte, so only name and size can change the reason:
        // 500 bytes named .stc are an unsupported format, the same 500 named .txt not a module.
        PlayListItem other(f.Write(name, std::vector<uint8_t>(o.Bytes, 0x41)), "Other", "0:01", SongKind::Chip);
        try {
            f.Player->Load(other);
            ADD_FAILURE() << name << ": no error";
        } catch (const FileError& e) {
            // The message gives folder and file name, not the whole path; parent_path() drops what
            // follows the last separator, so filename() is the folder's own name.
            EXPECT_EQ(std::string(e.what()), std::string(o.Reason) + ": " +
                                                 std::filesystem::path(f.Dir.Path("")).parent_path().filename().string() +
                                                 "/" + name);
        }
        EXPECT_EQ(other.LengthFramesOrMilliseconds, -1) << name;
        f.Player->Play();
        EXPECT_FALSE(f.Output.Playing()) << name;
    }
}

// Each module of the damage table: one error that names the file and what is wrong, nothing plays
// under the entry; the sloppy ones load and play.
TEST(AYPlayer, DamagedModulesAreNamedAndNothingPlays) {
    PlayerFixture f;
    const std::string folder = std::filesystem::path(f.Dir.Path("")).parent_path().filename().string();
    for (const DamagedModule& c : DamagedModules()) {
        SCOPED_TRACE(c.Name);
        PlayListItem item(f.Write(c.Name, c.Bytes), "Entry", "0:01", SongKind::Chip);
        item.LengthFramesOrMilliseconds = 5;  // what a previous load may have left
        try {
            f.Player->Load(item);
            EXPECT_EQ(c.Damage, "") << "no error";
            EXPECT_GT(item.LengthFramesOrMilliseconds, 0);
            continue;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Damaged module (" + c.Damage + "): " + folder + "/" + c.Name);
        }
        EXPECT_EQ(item.LengthFramesOrMilliseconds, -1);
        f.Player->Play();
        EXPECT_FALSE(f.Output.Playing());
    }
}

TEST(AYPlayer, PauseLevelsAndPosition) {
    PlayerFixture f;
    // 40 times 3 is 120 frames, enough for the wait past 5 and the seek to 90.
    PlayListItem song(f.Write("song.pt3", SmallPt3("Player test", 40, 3)), "Song", "0:02", SongKind::Chip);
    f.Player->Load(song);

    f.Player->Play();
    EXPECT_TRUE(f.Output.Playing());
    // Past the frames of the device's first block: a block's levels were taken since.
    ASSERT_TRUE(WaitUntil([&] { return f.Player->Position() > 5; })) << "the song did not move";
    // Both start outside the valid range, so a Levels that wrote nothing would fail the checks
    // below.
    float left = -1, right = -1;
    f.Player->Levels(left, right);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    EXPECT_GE(right, 0.0f);
    EXPECT_GT(f.Player->Position(), 0);

    f.Player->Pause();
    EXPECT_TRUE(f.Output.Paused());
    f.Player->Levels(left, right);
    // left still held a level above 0 from the call before, so a 0 here was written by the paused
    // player.
    EXPECT_EQ(left, 0.0f);
    f.Player->Pause();  // pauses only
    EXPECT_TRUE(f.Output.Paused());
    f.Player->Play();  // resumes
    EXPECT_FALSE(f.Output.Paused());
    EXPECT_TRUE(f.Output.Playing());

    f.Player->Seek(90);
    EXPECT_GE(f.Player->Position(), 90);
    f.Player->Release();
    EXPECT_FALSE(f.Output.Playing());
    // At most 30 of the 120 frames were left after the seek; releasing the song then must leave no
    // end in the queue.
    EXPECT_EQ(f.Window.Count(WindowMessage::SongEnded), 0u);
}

TEST(AYPlayerTransport, HundredRandomCommands) {
    PlayerFixture f;
    // Held by pointer, so an entry's address stays the same when the vector grows; the player
    // keeps that address as its Item.
    std::vector<std::unique_ptr<PlayListItem>> items;
    items.push_back(std::make_unique<PlayListItem>(f.Write("a.pt3", SmallPt3("Player test", 8, 2)), "A", "0:00", SongKind::Chip));
    items.push_back(std::make_unique<PlayListItem>(f.Write("b.pt3", SmallPt3("Player test", 30, 4)), "B", "0:02", SongKind::Chip));
    items.push_back(std::make_unique<PlayListItem>(f.Dir.Path("gone.pt3"), "Gone", "0:01", SongKind::Chip));
    // A fixed seed gives the same draws on each run; only the timing of the threads differs.
    std::mt19937 rng(99);
    int ends = 0;
    for (int i = 0; i < 100; ++i) {
        switch (rng() % 6) {
            case 0:
                f.Player->Release();
                try {
                    f.Player->Load(*items[rng() % items.size()]);
                } catch (const FileError&) {
                }
                break;
            case 1: f.Player->Play(); break;
            case 2: f.Player->Stop(); break;
            case 3:
                if (f.Output.Playing()) f.Player->Pause();
                break;
            // 0 to 149 reaches past the end of both songs, which are 16 and 120 frames long.
            case 4: f.Player->Seek(int32_t(rng() % 150)); break;
            case 5: {
                // Left unset, so Levels has to write a value in any state, also with no song
                // loaded.
                float l, r;
                f.Player->Levels(l, r);
                EXPECT_GE(l, 0.0f);
                EXPECT_LE(l, 1.0f);
                f.Player->Position();
                break;
            }
        }
        while (f.Window.Remove(WindowMessage::SongEnded)) ++ends;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    }
    // items was declared after f and is destroyed first, so the song is released while its entry
    // still exists.
    f.Player->Release();
    EXPECT_FALSE(f.Output.Playing());
    RecordProperty("songs_ended", ends);
}
