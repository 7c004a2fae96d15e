// The tracker library layer and the tracker player, through SDL's disk audio driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "output/wave_output.h"
#include "playlist/player.h"
#include "playlist/tracker_library.h"
#include "support/audio_capture.h"
#include "support/it_writer.h"
#include "support/pt3_writer.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace std::chrono_literals;

namespace {

// Drives the BASS_ functions and the tracker player on top of them in real time, with the sound
// written to a raw file by the disk driver. A test makes a Library, writes a small module into its
// folder, loads and plays it, sleeps, and then looks at positions, levels or the end messages
// waiting in the window queue. The driver and the capture path are set before BASS_Init. Samples
// are read from the file only after BASS_Free, so the capture tests call that themselves and the
// destructor calls it again.
struct Library {
    TempDir dir;
    platform::MessageQueue window;
    std::string capture;
    explicit Library(bool start = true) {
        UseAudioDriver("disk");
        capture = dir.Path("tracker.raw");
        TrackerLibrarySetDevice(capture);
        if (start) {
            EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        }
    }
    // Runs before the members are destroyed, so the library stops while the queue and the folder
    // still exist.
    ~Library() { BASS_Free(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir.Path(name), bytes);
        return dir.Path(name);
    }
    size_t Ends() const { return window.Count(WindowMessage::TrackerSongEnded); }
};

// The position packs the order in the low 16 bits and the row in the high 16: 0x00140005 is order
// 5, row 20. An unknown handle gives all ones, which reads as 0xFFFF in both halves.
uint32_t Order(uint32_t handle) { return uint32_t(BASS_ChannelGetPosition(handle, BASS_POS_MUSIC_ORDER)) & 0xFFFF; }
uint32_t Row(uint32_t handle) { return uint32_t(BASS_ChannelGetPosition(handle, BASS_POS_MUSIC_ORDER)) >> 16; }

}  // namespace

TEST(TrackerLibrary, VersionInitAndErrors) {
    // Asked before the library is started; only the high word is compared, so the low one may
    // differ.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    Library lib;
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 1.0f);
    EXPECT_TRUE(BASS_SetVolume(0.25f));
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 0.25f);
    EXPECT_TRUE(BASS_SetVolume(1.0f));

    EXPECT_EQ(BASS_MusicLoad(false, lib.dir.Path("missing.it").c_str(), 0, 0, 0x808400, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // The name ends in .it and the file opens, so the load gets as far as the content and reports
    // FILEFORM, not FILEOPEN.
    const auto text = lib.Write("notes.it", std::vector<uint8_t>(600, 'x'));
    EXPECT_EQ(BASS_MusicLoad(false, text.c_str(), 0, 0, 0x808400, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_MusicLoad(false, lib.dir.Path("").c_str(), 0, 0, 0x808400, 0), 0u);  // a directory
    // The loads above all failed, so no handle exists and 12345 cannot be a real one.
    EXPECT_EQ(uint32_t(BASS_ChannelGetPosition(12345, BASS_POS_MUSIC_ORDER)), 0xFFFFFFFFu);
    EXPECT_FALSE(BASS_ChannelPlay(12345, false));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(TrackerPlayer, LengthPositionSeekPauseLevels) {
    Library lib;
    TModPlayer player(true, lib.window);
    TPlayListItem song(lib.Write("long.it", BuildIt(SimpleItSong(8, 32, 2))), "Long", "0:10", KindTracker);
    player.Load(song);
    ASSERT_NE(song.Handle, 0u);
    EXPECT_EQ(song.Length, 8);
    EXPECT_EQ(player.GetPosition(), 0);

    player.Seek(5);
    EXPECT_EQ(player.GetPosition(), 5);
    player.Play();
    std::this_thread::sleep_for(900ms);  // an order lasts 1.28 s
    EXPECT_EQ(player.GetPosition(), 5);
    // A row lasts 40 ms (1.28 s over 32 rows), so 900 ms is about row 22; row 11 comes at 0.44 s,
    // which leaves room for a slow start.
    EXPECT_GT(Row(song.Handle), 10u);  // order 5, row 20 or so: the position shows the order only
    float left = -1, right = -1;
    player.GetLevels(left, right);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    EXPECT_GT(right, 0.0f);
    EXPECT_LE(right, 1.0f);

    player.Pause();
    player.Pause();  // twice: still paused
    const uint32_t row = Row(song.Handle);
    player.GetLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    std::this_thread::sleep_for(300ms);
    // 300 ms would be about 7 rows if the song still ran.
    EXPECT_EQ(Row(song.Handle), row);
    player.Play();  // resumes
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(Row(song.Handle), row);

    player.Seek(1);
    EXPECT_EQ(Order(song.Handle), 1u);
    player.Seek(8);  // past the last order: refused, nothing changes
    EXPECT_EQ(Order(song.Handle), 1u);
    player.Release();
    EXPECT_EQ(player.GetPosition(), 0);  // the handle is gone
    EXPECT_EQ(lib.Ends(), 0u);
}

TEST(TrackerPlayer, EndSyncOnceAndNeverAfterStopOrRelease) {
    Library lib;
    TModPlayer player(true, lib.window);
    const auto file = lib.Write("short.it", BuildIt(SimpleItSong(2, 8, 3)));  // about 0.96 s
    TPlayListItem song(file, "Short", "0:01", KindTracker);

    player.Load(song);
    player.Play();
    // 16 rows of 60 ms end at 0.96 s. A song that looped would end again at 1.92 s, so 2 s could
    // also show a second message.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(lib.Ends(), 1u);
    player.Play();  // played once: it does not start again
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lib.Ends(), 1u);
    // An end the window has not taken yet goes with the song when it is released (or stopped).
    player.Release();
    EXPECT_EQ(lib.Ends(), 0u);

    player.Load(song);
    player.Play();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(lib.Ends(), 1u);
    player.Stop();
    EXPECT_EQ(lib.Ends(), 0u);
    player.Release();

    // Stopped or released before its end, a song never reports one.
    player.Load(song);
    player.Play();
    std::this_thread::sleep_for(300ms);
    player.Stop();
    // 1.8 s in all since Play, well past the 0.96 s where the end would have come.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(lib.Ends(), 0u);
    player.Release();

    player.Load(song);
    player.Play();
    std::this_thread::sleep_for(300ms);
    player.Release();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(lib.Ends(), 0u);
}

TEST(TrackerPlayer, MissingFileOrNoLibrary) {
    Library lib;
    TModPlayer player(true, lib.window);
    TPlayListItem missing(lib.dir.Path("missing.it"), "Missing", "0:01", KindTracker);
    player.Load(missing);
    EXPECT_EQ(missing.Length, -1);
    EXPECT_EQ(missing.Handle, 0u);
    // With handle 0 these calls must change nothing, and the position reads 0.
    player.Play();
    player.Pause();
    player.Seek(3);
    player.Stop();
    EXPECT_EQ(player.GetPosition(), 0);

    TModPlayer disabled(false, lib.window);
    TPlayListItem song(lib.Write("s.it", BuildIt(SimpleItSong(2, 8, 3))), "S", "0:01", KindTracker);
    disabled.Load(song);
    // A disabled player leaves the entry untouched: length 0 here, where the failed load above
    // gave -1.
    EXPECT_EQ(disabled.Item, nullptr);
    EXPECT_EQ(song.Length, 0);
}

TEST(TrackerCapture, PlaysForTheSongsDuration) {
    const ItSong it = SimpleItSong(3, 16, 3);  // 48 rows of 60 ms
    size_t frames = 0;
    std::vector<int16_t> pcm;
    {
        Library lib;
        TModPlayer player(true, lib.window);
        TPlayListItem song(lib.Write("c.it", BuildIt(it)), "C", "0:03", KindTracker);
        player.Load(song);
        player.Play();
        std::this_thread::sleep_for(3500ms);
        EXPECT_EQ(lib.Ends(), 1u);
        player.Release();
        // Closes the output first, so that the capture file is complete when it is read.
        BASS_Free();
        pcm = WithoutSilentEnds(ReadCapture(lib.capture));
    }
    // Two 16-bit samples, left and right, make one frame.
    frames = pcm.size() / 2;
    const double expected = SongSeconds(it) * 44100;
    // 48 rows of 60 ms are 2.88 s, or 127008 frames; the allowance is 1465 frames either way,
    // about 33 ms.
    EXPECT_NEAR(double(frames), expected, 1024 + 441);  // a device block, plus the last note's release
}

TEST(TrackerCaptureSilent, VolumeZeroSilencesTheOutput) {
    Library lib;
    TModPlayer player(true, lib.window);
    TPlayListItem song(lib.Write("c.it", BuildIt(SimpleItSong(2, 8, 3))), "C", "0:01", KindTracker);
    player.Load(song);
    player.SetVolume(0);
    player.Play();
    std::this_thread::sleep_for(1500ms);
    player.Release();
    BASS_Free();
    const auto pcm = ReadCapture(lib.capture);
    // Without this an empty capture would pass the loop below. 44100 samples are half a second of
    // stereo.
    EXPECT_GT(pcm.size(), 44100u);
    for (int16_t v : pcm) ASSERT_EQ(v, 0);
}

TEST(TrackerRealFiles, LoadWithTheirOrders) {
    const std::string dir = std::string(HALVAREN_FIXTURES) + "/it";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no fixtures";
    Library lib;
    TModPlayer player(true, lib.window);
    // The order lists of the files without their end mark (the header's count includes it).
    const std::pair<const char*, int> files[] = {{"gd-matth.it", 12}, {"the_big_march_in_space.it", 15},
                                                 {"gd-ite.it", 3},    {"rough_journey.it", 48},
                                                 {"pingus-4.it", 39}};
    for (const auto& [name, orders] : files) {
        TPlayListItem song(dir + "/" + name, "", "", KindTracker);
        player.Load(song);
        // EXPECT and not ASSERT, so one file that fails does not keep the others from being tried.
        EXPECT_NE(song.Handle, 0u) << name;
        EXPECT_EQ(song.Length, orders) << name;
        player.Release();
    }
}
