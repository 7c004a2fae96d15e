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

struct PlayerFixture {
    TempDir dir;
    platform::MessageQueue window;
    ChipOutput output{{.Engine = {},
                       .DeviceName = (UseAudioDriver("disk"), dir.Path("capture.raw")),
                       .Reporter = {},
                       .OnEnd = [this] { window.Post(WindowMessage::SongEnded); }}};
    std::unique_ptr<TAYPlayer> player = std::make_unique<TAYPlayer>(output, window);
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir.Path(name), bytes);
        return dir.Path(name);
    }
};

}  // namespace

TEST(AYPlayer, LoadSetsTheLengthOrFails) {
    PlayerFixture f;
    TPlayListItem song(f.Write("song.pt3", SmallPt3("Player test", 10, 3)), "Song", "0:01", KindChipMusic);
    f.player->Load(song);
    EXPECT_EQ(song.LengthFramesOrMilliseconds, 30);
    EXPECT_EQ(f.player->Item, &song);
    EXPECT_EQ(f.player->GetPosition(), 0);

    TPlayListItem missing(f.dir.Path("missing.pt3"), "Missing", "0:01", KindChipMusic);
    missing.LengthFramesOrMilliseconds = 7;
    try {
        f.player->Load(missing);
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
        const char* name;
        size_t bytes;
        const char* reason;
    } others[] = {{"song.stc", 500, "Unsupported format (STC)"},
                  {"song.fxm", 500, "Unsupported format (FXM)"},
                  {"notes.txt", 500, "Not a module"},
                  {"tiny.pt3", 8, "Not a module"},
                  {"empty.pt3", 0, "Empty file"}};
    for (const auto& o : others) {
        const char* name = o.name;
        TPlayListItem other(f.Write(name, std::vector<uint8_t>(o.bytes, 0x41)), "Other", "0:01", KindChipMusic);
        try {
            f.player->Load(other);
            ADD_FAILURE() << name << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(o.reason) + ": " +
                                                 std::filesystem::path(f.dir.Path("")).parent_path().filename().string() +
                                                 "/" + name);
        }
        EXPECT_EQ(other.LengthFramesOrMilliseconds, -1) << name;
        f.player->Play();
        EXPECT_FALSE(f.output.Playing()) << name;
    }
}

// Each module of the damage table: one error that names the file and what is wrong, nothing plays
// under the entry; the sloppy ones load and play.
TEST(AYPlayer, DamagedModulesAreNamedAndNothingPlays) {
    PlayerFixture f;
    const std::string folder = std::filesystem::path(f.dir.Path("")).parent_path().filename().string();
    for (const DamagedModule& c : DamagedModules()) {
        SCOPED_TRACE(c.name);
        TPlayListItem item(f.Write(c.name, c.bytes), "Entry", "0:01", KindChipMusic);
        item.LengthFramesOrMilliseconds = 5;  // what a previous load may have left
        try {
            f.player->Load(item);
            EXPECT_EQ(c.damage, "") << "no error";
            EXPECT_GT(item.LengthFramesOrMilliseconds, 0);
            continue;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Damaged module (" + c.damage + "): " + folder + "/" + c.name);
        }
        EXPECT_EQ(item.LengthFramesOrMilliseconds, -1);
        f.player->Play();
        EXPECT_FALSE(f.output.Playing());
    }
}

TEST(AYPlayer, PauseLevelsAndPosition) {
    PlayerFixture f;
    TPlayListItem song(f.Write("song.pt3", SmallPt3("Player test", 40, 3)), "Song", "0:02", KindChipMusic);
    f.player->Load(song);

    f.player->Play();
    EXPECT_TRUE(f.output.Playing());
    // Past the frames of the device's first block: a block's levels were taken since.
    ASSERT_TRUE(WaitUntil([&] { return f.player->GetPosition() > 5; })) << "the song did not move";
    float left = -1, right = -1;
    f.player->GetLevels(left, right);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    EXPECT_GE(right, 0.0f);
    EXPECT_GT(f.player->GetPosition(), 0);

    f.player->Pause();
    EXPECT_TRUE(f.output.Paused());
    f.player->GetLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    f.player->Pause();  // pauses only
    EXPECT_TRUE(f.output.Paused());
    f.player->Play();  // resumes
    EXPECT_FALSE(f.output.Paused());
    EXPECT_TRUE(f.output.Playing());

    f.player->Seek(90);
    EXPECT_GE(f.player->GetPosition(), 90);
    f.player->Release();
    EXPECT_FALSE(f.output.Playing());
    EXPECT_EQ(f.window.Count(WindowMessage::SongEnded), 0u);
}

TEST(AYPlayerTransport, HundredRandomCommands) {
    PlayerFixture f;
    std::vector<std::unique_ptr<TPlayListItem>> items;
    items.push_back(std::make_unique<TPlayListItem>(f.Write("a.pt3", SmallPt3("Player test", 8, 2)), "A", "0:00", KindChipMusic));
    items.push_back(std::make_unique<TPlayListItem>(f.Write("b.pt3", SmallPt3("Player test", 30, 4)), "B", "0:02", KindChipMusic));
    items.push_back(std::make_unique<TPlayListItem>(f.dir.Path("gone.pt3"), "Gone", "0:01", KindChipMusic));
    std::mt19937 rng(99);
    int ends = 0;
    for (int i = 0; i < 100; ++i) {
        switch (rng() % 6) {
            case 0:
                f.player->Release();
                try {
                    f.player->Load(*items[rng() % items.size()]);
                } catch (const FileError&) {
                }
                break;
            case 1: f.player->Play(); break;
            case 2: f.player->Stop(); break;
            case 3:
                if (f.output.Playing()) f.player->Pause();
                break;
            case 4: f.player->Seek(int32_t(rng() % 150)); break;
            case 5: {
                float l, r;
                f.player->GetLevels(l, r);
                EXPECT_GE(l, 0.0f);
                EXPECT_LE(l, 1.0f);
                f.player->GetPosition();
                break;
            }
        }
        while (f.window.Remove(WindowMessage::SongEnded)) ++ends;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    }
    f.player->Release();
    EXPECT_FALSE(f.output.Playing());
    RecordProperty("songs_ended", ends);
}
