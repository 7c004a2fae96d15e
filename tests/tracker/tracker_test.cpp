// The tracker output and songs, and the tracker player, through SDL's disk audio driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <cmath>
#include <thread>

#include "audio/chip_output.h"
#include "audio/sound_path.h"
#include "module/module_file.h"
#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "player/player.h"
#include "support/audio_capture.h"
#include "support/pipe_listener.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "tracker/tracker.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace std::chrono_literals;

namespace {

struct Library {
    TempDir Dir;
    platform::MessageQueue Window;
    std::string Capture;
    std::unique_ptr<TrackerOutput> Output;
    explicit Library(bool start = true) {
        UseAudioDriver("disk");
        Capture = Dir.Path("tracker.raw");
        if (start) Output = std::make_unique<TrackerOutput>(Capture);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(Dir.Path(name), bytes);
        return Dir.Path(name);
    }
    size_t Ends() const { return Window.Count(WindowMessage::SongEnded); }
    // Waits until n ends have come (no more).
    bool WaitForEnds(size_t n) const {
        WaitUntil([&] { return Ends() >= n; });
        return Ends() == n;
    }
    // Waits until the device has taken `seconds` more of sound (silence too, while nothing plays).
    bool WaitForDevice(double seconds) const {
        return WaitForCaptureFrames(Capture, CaptureBytes(Capture), uint64_t(seconds * 44100));
    }
};

// Sample frames a tracker output's device takes at a time.
constexpr double BlockSeconds = 4096.0 / 44100;

// The whole song as halvaren-render writes it.
std::vector<int16_t> Rendered(const std::vector<uint8_t>& bytes) {
    TrackerRender render(bytes);
    std::vector<int16_t> pcm, block(4096 * 2);
    while (const size_t n = render.Render(block)) pcm.insert(pcm.end(), block.begin(), block.begin() + long(n * 2));
    return pcm;
}

int32_t Order(const ModPlayer& player) { return player.Song()->Position().Order; }
int32_t Row(const ModPlayer& player) { return player.Song()->Position().Row; }
double Seconds(const ModPlayer& player) { return player.Song()->Position().Seconds; }

}  // namespace

TEST(TrackerOutput, MasterVolumeAndDeviceErrors) {
    Library lib;
    EXPECT_FLOAT_EQ(lib.Output->MasterVolume(), 1.0f);
    const std::pair<float, float> volumes[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f}};
    for (const auto& [set, got] : volumes) {
        lib.Output->SetMasterVolume(set);
        EXPECT_FLOAT_EQ(lib.Output->MasterVolume(), got) << set;
    }

    // The disk driver cannot write its capture into a missing folder: SDL's own reason, no number.
    try {
        TrackerOutput failed(lib.Dir.Path("no-such-folder/tracker.raw"));
        ADD_FAILURE() << "opened a device in a missing folder";
    } catch (const TrackerError& e) {
        const std::string reason = e.what();
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find("error code"), std::string::npos) << reason;
    }
}

// A song whose libopenmpt call fails while mixing goes silent for good and is reported once, in the
// library's words; the other songs play on and the audio thread goes on mixing.
TEST(TrackerSong, AFailingSongIsMutedAndReportedOnce) {
    UseAudioDriver("disk");
    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> reports;
    TrackerOutput output(dir.Path("tracker.raw"), [&](const std::string& text) {
        std::lock_guard lock(mutex);
        reports.push_back(text);
    });
    const std::vector<uint8_t> bytes = BuildIt(SimpleItSong(8, 32, 2));
    std::atomic<int> ends = 0;
    TrackerSong failing(output, bytes, [&ends] { ++ends; });
    TrackerSong healthy(output, bytes);
    ASSERT_TRUE(failing.Play());
    ASSERT_TRUE(healthy.Play());
    ASSERT_TRUE(WaitUntil([&] { return failing.Position().Row > 0 && healthy.Position().Row > 0; })) << "both play";
    detail::InjectMixFault(failing, "the module broke");
    auto reported = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return reported() > 0; })) << "the fault was not reported";
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("the module broke"), std::string::npos) << reports[0];
    }
    EXPECT_EQ(failing.Levels().Left, 0.0f);
    EXPECT_FALSE(failing.Play()) << "silent for good";
    EXPECT_FALSE(failing.SetPositionOrder(0));
    const TrackerPosition stuck = failing.Position();
    EXPECT_GT(healthy.Levels().Left, 0.0f);
    const TrackerPosition moving = healthy.Position();
    // The audio thread mixes on: the healthy song moves, the failed one stays where it broke.
    EXPECT_TRUE(WaitUntil([&] { return healthy.Position().Row != moving.Row; }));
    EXPECT_EQ(failing.Position().Row, stuck.Row);
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ends, 0) << "a failed song does not end the list's entry";
}

// The position is where the block the device took last begins: what is heard while it plays.
TEST(TrackerSong, PositionIsWhereTheBlockHeardBegins) {
    Library lib;
    TrackerSong song(*lib.Output, BuildIt(SimpleItSong(8, 32, 2)));  // 40 ms, 1764 sample frames a row
    lib.Output->UpdateStreaming();  // nothing plays: the device rests, and the test mixes by itself
    ASSERT_TRUE(song.Play());
    std::vector<int16_t> block(2 * 4096);
    for (const int32_t row : {0, 2, 4, 6}) {  // the blocks begin 0, 2.32, 4.64 and 6.97 rows in
        detail::MixBlock(*lib.Output, block);
        EXPECT_EQ(song.Position().Order, 0);
        EXPECT_EQ(song.Position().Row, row);
    }
}

// A song's end is reported with the device's block after the one that held its last sample: the
// block with the song's tail has gone to the device by then, and the device keeps running for it.
TEST(TrackerSong, TheEndComesWithTheBlockAfterTheLastSample) {
    const std::vector<uint8_t> bytes = BuildIt(SimpleItSong(2, 8, 3));
    const size_t frames = Rendered(bytes).size() / 2;
    constexpr size_t BlockFrames = 4096;
    ASSERT_NE(frames % BlockFrames, 0u) << "the song should end inside a block";
    const size_t lastBlock = (frames - 1) / BlockFrames;  // holds the last sample
    for (const bool stopAfterLastSample : {false, true}) {
        SCOPED_TRACE(stopAfterLastSample ? "stopped after its last sample" : "played to its end");
        Library lib;
        std::atomic<int> ends = 0;
        TrackerSong song(*lib.Output, bytes, [&ends] { ++ends; });
        lib.Output->UpdateStreaming();  // nothing plays: the device rests, and the test mixes by itself
        ASSERT_TRUE(song.Play());
        std::vector<int16_t> block(2 * BlockFrames);
        for (size_t i = 0; i <= lastBlock; ++i) {
            detail::MixBlock(*lib.Output, block);
            ASSERT_EQ(ends, 0) << "block " << i << " of " << lastBlock;
        }
        EXPECT_NE(block, std::vector<int16_t>(block.size(), 0)) << "the last block holds the song's tail";
        if (stopAfterLastSample) song.Stop();
        detail::MixBlock(*lib.Output, block);
        detail::MixBlock(*lib.Output, block);
        EXPECT_EQ(ends, stopAfterLastSample ? 0 : 1) << "a stopped song never reports its end";
    }
}

// An output that waits for its device: one that cannot open is tried again on every play (which fails
// while it still cannot) and every few seconds in the background; songs play once it opens.
TEST(TrackerOutput, ADeviceThatCannotOpenIsTriedAgain) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "on play");
        Library lib(false);
        std::mutex mutex;
        std::vector<std::string> reports;
        const std::string folder = lib.Dir.Path("later");
        TrackerOutput output(folder + "/tracker.raw", [&](const std::string& text) {
            std::lock_guard lock(mutex);
            reports.push_back(text);
        }, TrackerDeviceWait::Yes);
        EXPECT_FALSE(output.DeviceOpen());
        EXPECT_FALSE(output.OpenError().empty());
        EXPECT_FALSE(output.DeviceLost());
        ModPlayer player(&output, lib.Window);
        PlayListItem song(lib.Write("song.it", BuildIt(SimpleItSong(8, 32, 2))), "Song", "0:10", SongKind::Tracker);
        player.Load(song);
        try {
            player.Play();
            ADD_FAILURE() << "played without a device";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Can't initialize device: ", 0), 0u) << e.what();
        }
        std::filesystem::create_directory(folder);
        if (background) WaitUntil([&] { return output.DeviceOpen(); });
        EXPECT_EQ(output.DeviceOpen(), background);
        player.Play();
        EXPECT_TRUE(output.DeviceOpen());
        EXPECT_TRUE(WaitUntil([&] { return Row(player) > 0; })) << "the song plays";
        float left = 0, right = 0;
        player.Levels(left, right);
        EXPECT_GT(left, 0.0f);
        player.Release();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
}

// A waiting output closes its device once nothing has wanted to play for its rest time, and the next
// play opens it again: the paused song goes on from where it was. A rested device that cannot open
// again is a lost one: the song waits without an error, one message, and plays once it opens.
TEST(TrackerOutput, AnIdleDeviceRestsAndTheNextPlayOpensIt) {
    unsetenv("SDL_DISKAUDIODELAY");  // in real time
    Library lib(false);
    std::mutex mutex;
    std::vector<std::string> reports;
    const std::string folder = lib.Dir.Path("device");
    std::filesystem::create_directory(folder);
    TrackerOutput output(folder + "/tracker.raw", [&](const std::string& text) {
        std::lock_guard lock(mutex);
        reports.push_back(text);
    }, TrackerDeviceWait::Yes, 300ms);
    auto waitOpen = [&](bool open) { return WaitUntil([&] { return output.DeviceOpen() == open; }); };
    ModPlayer player(&output, lib.Window);
    PlayListItem song(lib.Write("song.it", BuildIt(SimpleItSong(8, 32, 2))), "Song", "0:10", SongKind::Tracker);
    player.Load(song);
    ASSERT_TRUE(waitOpen(false)) << "nothing plays: the device rests";

    player.Play();
    EXPECT_TRUE(output.DeviceOpen());
    // 0.8 s of the song heard in real time: well past the rest time.
    ASSERT_TRUE(WaitUntil([&] { return Seconds(player) >= 0.8; }));
    EXPECT_TRUE(output.DeviceOpen()) << "a playing song keeps its device";
    player.Pause();
    ASSERT_TRUE(waitOpen(false)) << "a paused song lets it rest";
    EXPECT_FALSE(output.DeviceLost());
    const double pausedAt = Seconds(player);
    EXPECT_GT(pausedAt, 0.5);
    const std::string capture = folder + "/tracker.raw";
    std::filesystem::remove(capture);  // the next device's capture alone
    player.Play();
    EXPECT_TRUE(output.DeviceOpen());
    ASSERT_TRUE(WaitUntil([&] { return Seconds(player) != pausedAt; }));
    const double resumed = Seconds(player);
    const double heard = double(CaptureBytes(capture)) / 4 / 44100;
    EXPECT_GT(resumed, pausedAt) << "the song goes on, not from its start";
    EXPECT_LE(resumed, pausedAt + heard + 2 * BlockSeconds) << "from where it was";
    float left = 0, right = 0;
    player.Levels(left, right);
    EXPECT_GT(left, 0.0f);

    player.Pause();
    ASSERT_TRUE(waitOpen(false));
    std::filesystem::remove_all(folder);  // the device cannot open again
    const double heldAt = Seconds(player);
    player.Play();  // does not throw: the song waits
    EXPECT_FALSE(output.DeviceOpen());
    EXPECT_TRUE(output.DeviceLost());
    // No device runs, so nothing can be waited for: a pause gives a song that ran on the time to show it
    // (a slow machine can only hide such a fault, never fail a sound output).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Seconds(player), heldAt) << "the song does not run on unheard";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(waitOpen(true)) << "opened again in the background";
    EXPECT_TRUE(WaitUntil([&] { return Seconds(player) > heldAt; })) << "the song goes on";
    player.Release();
    output.Close();
    std::lock_guard lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], audio::SoundServerGone);
}

// The device goes away while a song plays (SDL's disk driver writes into a pipe whose reader leaves):
// one message, the song holds where the sound stopped and shows no levels; once a reader is back the
// output opens a device by itself and the song goes on from about where it was heard last.
TEST(TrackerOutput, ALostDeviceIsOpenedAgainAndTheSongGoesOn) {
    std::signal(SIGPIPE, SIG_IGN);  // a write into the pipe without a reader fails instead
    unsetenv("SDL_DISKAUDIODELAY");  // in real time
    Library lib(false);
    PipeListener pipe(lib.Dir.Path("pipe"));
    std::mutex mutex;
    std::vector<std::string> reports;
    TrackerOutput output(lib.Dir.Path("pipe"), [&](const std::string& text) {
        std::lock_guard lock(mutex);
        reports.push_back(text);
    }, TrackerDeviceWait::Yes);
    ASSERT_TRUE(output.DeviceOpen());
    const std::vector<uint8_t> bytes = BuildIt(SimpleItSong(8, 32, 2));
    ModPlayer player(&output, lib.Window);
    PlayListItem song(lib.Write("song.it", bytes), "Song", "0:10", SongKind::Tracker);
    player.Load(song);
    player.Play();
    // Half a second of the song heard, then the reader leaves.
    ASSERT_TRUE(WaitUntil([&] { return WithoutLeadingZeros(pipe.Heard()).size() >= 44100; }));
    pipe.Leave();
    const std::vector<int16_t> before = pipe.Heard();
    auto reported = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return reported() > 0; })) << "the loss was not reported";
    ASSERT_EQ(reported(), 1u);
    EXPECT_TRUE(output.DeviceLost());
    float left = -1, right = -1;
    player.Levels(left, right);
    EXPECT_EQ(left, 0.0f) << "nothing is heard";
    const int32_t heldRow = Row(player);
    std::this_thread::sleep_for(1s);  // no device runs: a pause, as above
    EXPECT_EQ(Row(player), heldRow) << "the song does not run on unheard";

    pipe.Open();
    ASSERT_TRUE(WaitUntil([&] { return output.DeviceOpen(); }));
    EXPECT_FALSE(output.DeviceLost());
    // Half a second of sound heard after the return.
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<int16_t> all = pipe.Heard();
        return WithoutLeadingZeros({all.begin() + long(before.size()), all.end()}).size() >= 44100;
    }));
    EXPECT_NE(Row(player), heldRow) << "the song goes on";
    player.Levels(left, right);
    EXPECT_GT(left, 0.0f);
    player.Release();
    output.Close();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], audio::SoundServerGone);
    }

    // What was heard after the return is the song, from where the sound stopped (less nothing, plus
    // at most what the pipe and the device held).
    TrackerRender render(bytes);
    std::vector<int16_t> raw(2 * 44100 * 12);
    raw.resize(2 * render.Render(raw));
    const std::vector<int16_t> full = PlayerSound(raw);
    const std::vector<int16_t> heard = pipe.Heard();
    const std::vector<int16_t> head = WithoutLeadingZeros(before);
    ASSERT_GT(head.size(), 4000u);
    // The sound path's high-pass carries its state over the gap, so what follows is found by the
    // closest match (a small difference that dies away), not sample for sample.
    auto closest = [&](const std::vector<int16_t>& needle, long from, long to) {
        long best = -1;
        double bestDifference = 1e300;
        for (long at = std::max(0L, from) & ~1L; at <= to && at + long(needle.size()) <= long(full.size()); at += 2) {
            double difference = 0;
            for (size_t i = 0; i < needle.size() && difference < bestDifference; ++i)
                difference += std::abs(int(full[size_t(at) + i]) - int(needle[i]));
            if (difference < bestDifference) bestDifference = difference, best = at;
        }
        return std::pair<long, double>(best, bestDifference / double(needle.size()));
    };
    const auto [start, startDifference] = closest({head.begin(), head.begin() + 4000}, 0, 44100);
    ASSERT_GE(start, 0);
    EXPECT_LT(startDifference, 64.0);
    const long stopped = start + long(head.size());  // where in the song the sound stopped
    const std::vector<int16_t> after = WithoutLeadingZeros({heard.begin() + long(before.size()), heard.end()});
    ASSERT_GT(after.size(), 4000u + 4410u);
    // 50 ms in: past the fade and the filter's settling.
    const auto [found, difference] =
        closest({after.begin() + 4410, after.begin() + 4410 + 4000}, stopped - 2 * 4096, stopped + 32768 + 8 * 4096);
    ASSERT_GE(found, 0);
    EXPECT_LT(difference, 64.0) << "what was heard after the return is not the song going on";
    EXPECT_LE(found - 4410, stopped + 32768 + 4 * 4096);
}

TEST(TrackerSong, LoadAndMeasureKeepLibopenmptsWords) {
    Library lib;
    const ItSong it = SimpleItSong(3, 16, 3);
    const std::vector<uint8_t> good = BuildIt(it);
    EXPECT_NEAR(TrackerSongSeconds(good), SongSeconds(it), 0.001);
    EXPECT_EQ(TrackerSong(*lib.Output, good).LengthOrders(), 3);

    const struct {
        const char* What;
        std::vector<uint8_t> Bytes;
    } bad[] = {{"text", std::vector<uint8_t>(600, 'x')}, {"nothing", {}}, {"a cut header", {good.begin(), good.begin() + 40}}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.What);
        for (int measure = 0; measure < 2; ++measure) {
            try {
                if (measure)
                    TrackerSongSeconds(b.Bytes);
                else
                    TrackerSong(*lib.Output, b.Bytes);
                ADD_FAILURE() << "loaded";
            } catch (const TrackerError& e) {
                EXPECT_GT(std::string(e.what()).size(), 0u);
            }
        }
    }
}

// Positions and lengths are milliseconds of the song's time: the position moves with the sound heard.
TEST(TrackerPlayer, LengthPositionSeekPauseLevels) {
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    const ItSong it = SimpleItSong(8, 32, 2);  // orders of 1.28 s, rows of 40 ms
    PlayListItem song(lib.Write("long.it", BuildIt(it)), "Long", "0:10", SongKind::Tracker);
    player.Load(song);
    ASSERT_NE(player.Song(), nullptr);
    EXPECT_EQ(song.LengthFramesOrMilliseconds, int32_t(std::llround(SongSeconds(it) * 1000)));
    EXPECT_EQ(player.Position(), 0);

    player.Seek(5000);  // order 3, row 29 or so
    EXPECT_NEAR(player.Position(), 5000, 40);
    EXPECT_EQ(Order(player), 3);
    const int32_t sought = player.Position();
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.Position() != sought; }));
    EXPECT_GT(player.Position(), 5000) << "the position moves inside the order";
    EXPECT_EQ(player.Position(), int32_t(std::llround(Seconds(player) * 1000)));
    float left = -1, right = -1;
    player.Levels(left, right);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 1.0f);
    EXPECT_GT(right, 0.0f);
    EXPECT_LE(right, 1.0f);

    player.Pause();
    player.Pause();  // twice: still paused
    const int32_t row = Row(player);
    const int32_t at = player.Position();
    player.Levels(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    ASSERT_TRUE(lib.WaitForDevice(0.3)) << "the device runs on, in silence";
    EXPECT_EQ(Row(player), row);
    EXPECT_EQ(player.Position(), at);
    player.Play();  // resumes
    EXPECT_TRUE(WaitUntil([&] { return Row(player) != row; }));

    player.Seek(1280);
    EXPECT_EQ(Order(player), 1);
    EXPECT_EQ(Row(player), 0);
    player.Pause();
    player.Seek(song.LengthFramesOrMilliseconds + 5000);  // past the end: the end
    EXPECT_NEAR(player.Position(), song.LengthFramesOrMilliseconds, 40);
    player.Release();
    EXPECT_EQ(player.Position(), 0);  // the song is gone
    EXPECT_EQ(lib.Ends(), 0u);
}

// A seek by time lands within a row of that time, not at the start of the order that holds it; a
// seek that plays on keeps going from there.
TEST(TrackerPlayer, SeeksByTimeLandWithinARow) {
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    const ItSong it = SimpleItSong(40, 32, 2);  // 51.2 s: orders of 1.28 s, rows of 40 ms
    PlayListItem song(lib.Write("long.it", BuildIt(it)), "Long", "0:51", SongKind::Tracker);
    player.Load(song);
    ASSERT_NE(player.Song(), nullptr);
    struct Case {
        int64_t Microseconds;
        int32_t Order;  // 30 s is inside order 23, which starts at 29.44 s
    };
    for (const Case c : {Case{30'000'000, 23}, Case{45'500'000, 35}, Case{0, 0}, Case{1'300'000, 1}}) {
        player.SeekMicroseconds(c.Microseconds);
        EXPECT_NEAR(double(player.PositionMicroseconds()), double(c.Microseconds), 40'000) << c.Microseconds;
        EXPECT_EQ(Order(player), c.Order) << c.Microseconds;
    }
    player.SeekMicroseconds(30'000'000);
    const double sought = Seconds(player);
    const uint64_t captured = CaptureBytes(lib.Capture);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return Seconds(player) != sought; }));
    // The first block heard after the seek, or a later one: no further on than what the device took.
    const double heard = Seconds(player);
    const double taken = double(CaptureBytes(lib.Capture) - captured) / 4 / 44100;
    EXPECT_GT(heard, 30.0) << "from the time asked, not from the start of the song or order";
    EXPECT_LT(heard, 30.0 + taken + 2 * BlockSeconds) << "from the time asked";
    EXPECT_EQ(lib.Ends(), 0u);
}

TEST(TrackerPlayer, EndSyncOnceAndNeverAfterStopOrRelease) {
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    const auto file = lib.Write("short.it", BuildIt(SimpleItSong(2, 8, 3)));  // about 0.96 s
    PlayListItem song(file, "Short", "0:01", SongKind::Tracker);

    player.Load(song);
    player.Play();
    EXPECT_TRUE(lib.WaitForEnds(1));
    player.Play();  // played once: it does not start again
    ASSERT_TRUE(lib.WaitForDevice(0.3));
    EXPECT_EQ(lib.Ends(), 1u);
    // An end the window has not taken yet goes with the song when it is released (or stopped).
    player.Release();
    EXPECT_EQ(lib.Ends(), 0u);

    player.Load(song);
    player.Play();
    EXPECT_TRUE(lib.WaitForEnds(1));
    player.Stop();
    EXPECT_EQ(lib.Ends(), 0u);
    player.Release();

    // Stopped or released before its end, a song never reports one, however long the device runs on
    // (longer than the whole song here).
    player.Load(song);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return Row(player) > 0; }));
    player.Stop();
    ASSERT_TRUE(lib.WaitForDevice(1.5));
    EXPECT_EQ(lib.Ends(), 0u);
    player.Release();

    player.Load(song);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return Row(player) > 0; }));
    player.Release();
    ASSERT_TRUE(lib.WaitForDevice(1.5));
    EXPECT_EQ(lib.Ends(), 0u);
}

// A song's end reaches the queue of the player that plays it, not the queue of the player made last;
// songs of two players sound at once.
TEST(TrackerPlayer, EndsGoToTheirOwnPlayersQueue) {
    Library lib;
    platform::MessageQueue other;
    ModPlayer first(lib.Output.get(), lib.Window);
    ModPlayer second(lib.Output.get(), other);
    PlayListItem shortSong(lib.Write("short.it", BuildIt(SimpleItSong(2, 8, 3))), "Short", "0:01", SongKind::Tracker);
    PlayListItem longSong(lib.Write("long.it", BuildIt(SimpleItSong(8, 32, 2))), "Long", "0:10", SongKind::Tracker);
    first.Load(shortSong);
    second.Load(longSong);
    first.Play();
    second.Play();
    const auto sounds = [](ModPlayer& player) {
        float left = 0, right = 0;
        player.Levels(left, right);
        return left > 0.0f;
    };
    EXPECT_TRUE(WaitUntil([&] { return sounds(first) && sounds(second); })) << "both sound at once";
    EXPECT_TRUE(lib.WaitForEnds(1));  // the short song's, while the long one plays on
    EXPECT_EQ(other.Count(WindowMessage::SongEnded), 0u);
    second.Stop();
    first.Release();
    second.Release();
}

// A file that cannot be loaded: one error naming the file and the reason, and nothing to play, not
// even the song loaded before it.
TEST(TrackerPlayer, FilesThatCannotLoadOrNoLibrary) {
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    const std::string folder = std::filesystem::path(lib.Dir.Path("x")).parent_path().filename().string() + "/";
    lib.Write("empty.it", {});
    lib.Write("text.it", std::vector<uint8_t>(3000, 'A'));
    std::filesystem::create_directory(lib.Dir.Path("folder.it"));
    ASSERT_EQ(mkfifo(lib.Dir.Path("fifo.it").c_str(), 0600), 0);
    const struct {
        const char* Name;
        std::string Error;
    } failing[] = {{"missing.it", "File not found"},
                   {"empty.it", "Empty file"},
                   {"text.it", "Not a module (error loading file)"},
                   {"folder.it", "Is a directory"},
                   {"fifo.it", "Not a regular file"}};
    PlayListItem good(lib.Write("s.it", BuildIt(SimpleItSong(2, 8, 3))), "S", "0:01", SongKind::Tracker);
    for (const auto& f : failing) {
        player.Load(good);
        ASSERT_NE(player.Song(), nullptr);
        PlayListItem item(lib.Dir.Path(f.Name), f.Name, "0:01", SongKind::Tracker);
        try {
            player.Load(item);
            ADD_FAILURE() << f.Name << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), f.Error + ": " + folder + f.Name);
        }
        EXPECT_EQ(item.LengthFramesOrMilliseconds, -1) << f.Name;
        EXPECT_EQ(player.Song(), nullptr) << f.Name;
        player.Play();
        player.Pause();
        player.Seek(3);
        player.Stop();
        EXPECT_EQ(player.Position(), 0) << f.Name;
    }

    ModPlayer disabled(nullptr, lib.Window);
    PlayListItem song(lib.Write("s.it", BuildIt(SimpleItSong(2, 8, 3))), "S", "0:01", SongKind::Tracker);
    disabled.Load(song);
    EXPECT_EQ(disabled.Item, nullptr);
    EXPECT_EQ(song.LengthFramesOrMilliseconds, 0);
}

TEST(TrackerCapture, PlaysForTheSongsDuration) {
    const ItSong it = SimpleItSong(3, 16, 3);  // 48 rows of 60 ms
    size_t frames = 0;
    std::vector<int16_t> pcm;
    {
        Library lib;
        ModPlayer player(lib.Output.get(), lib.Window);
        PlayListItem song(lib.Write("c.it", BuildIt(it)), "C", "0:03", SongKind::Tracker);
        player.Load(song);
        player.Play();
        EXPECT_TRUE(lib.WaitForEnds(1));
        player.Release();
        lib.Output->Close();
        pcm = WithoutSilentEnds(ReadCapture(lib.Capture));
    }
    frames = pcm.size() / 2;
    const double expected = SongSeconds(it) * 44100;
    EXPECT_NEAR(double(frames), expected, 1024 + 441);  // a device block, plus the last note's release
}

TEST(TrackerCaptureSilent, VolumeZeroSilencesTheOutput) {
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    PlayListItem song(lib.Write("c.it", BuildIt(SimpleItSong(2, 8, 3))), "C", "0:01", SongKind::Tracker);
    player.Load(song);
    lib.Output->SetMasterVolume(0.0f);
    player.Play();
    EXPECT_TRUE(lib.WaitForEnds(1)) << "a silent song still ends";
    player.Release();
    lib.Output->Close();
    const auto pcm = ReadCapture(lib.Capture);
    EXPECT_GT(pcm.size(), 44100u);
    for (int16_t v : pcm) ASSERT_EQ(v, 0);
}

// Each capture is the song rendered offline through the sound path at its volume, so the capture at
// half volume is the full one halved, rounded once.
TEST(TrackerCapture, HalfTheMasterVolumeIsHalfTheSound) {
    const ItSong it = SimpleItSong(2, 8, 3);
    const std::vector<int16_t> rendered = Rendered(BuildIt(it));
    const float volumes[] = {1.0f, 0.5f};
    std::vector<int16_t> expected[2];
    for (int half = 0; half < 2; ++half) {
        expected[half] = PlayerSound(rendered, 44100, volumes[half]);
        Library lib;
        lib.Output->SetMasterVolume(volumes[half]);
        ModPlayer player(lib.Output.get(), lib.Window);
        PlayListItem song(lib.Write("c.it", BuildIt(it)), "C", "0:01", SongKind::Tracker);
        player.Load(song);
        player.Play();
        EXPECT_TRUE(lib.WaitForEnds(1));
        player.Release();
        lib.Output->Close();
        const auto heard = WithoutSilentEnds(ReadCapture(lib.Capture));
        EXPECT_EQ(heard, WithoutSilentEnds(expected[half])) << volumes[half];
        // The song's end fades out behind its last sample: the sound meets the silence quietly.
        ASSERT_GT(heard.size(), 44100u);
        EXPECT_LE(std::abs(heard[heard.size() - 2]), 16);
        EXPECT_LE(std::abs(heard[heard.size() - 1]), 16);
        EXPECT_LE(LargestStep(heard, heard.size() / 2 - 1000), LargestStep(expected[half]));
    }
    ASSERT_GT(expected[0].size(), 44100u);
    for (size_t i = 0; i < expected[0].size(); ++i)
        ASSERT_NEAR(expected[1][i], expected[0][i] * 0.5, 1.0) << "sample " << i;
}

// Pause, resume, a seek and stop while a tracker song plays, captured: the sound fades out before each
// and in after, so that none steps the sound more than the music does itself, and it meets every
// silence quietly.
TEST(TrackerCapture, NoStepAtPauseResumeSeekOrStop) {
    const ItSong it = SimpleItSong(4, 32, 3);
    const std::vector<uint8_t> bytes = BuildIt(it);
    const std::vector<int16_t> music = PlayerSound(Rendered(bytes));
    const int32_t musicsOwn = LargestStep(music);
    auto silentFrame = [](const std::vector<int16_t>& pcm, size_t f) { return pcm[2 * f] == 0 && pcm[2 * f + 1] == 0; };
    const size_t start = WithoutLeadingZeros(music).size() < music.size() ? (music.size() - WithoutLeadingZeros(music).size()) / 2 : 0;
    for (size_t f = start; f < size_t(SongSeconds(it) * 44100) - 44100; ++f)
        ASSERT_FALSE(silentFrame(music, f)) << "the song has no silence of its own to be taken for a fade: " << f;

    const size_t ramp = size_t(44100 * audio::SoundPathRampMs / 1000);
    std::vector<int16_t> captured;
    size_t seekFrom = 0;  // frames in the capture when the seek was asked
    {
        Library lib;
        ModPlayer player(lib.Output.get(), lib.Window);
        PlayListItem song(lib.Write("c.it", bytes), "C", "0:07", SongKind::Tracker);
        player.Load(song);
        player.Play();
        // Each step waits until the device has played on from it, or taken blocks of silence.
        ASSERT_TRUE(WaitUntil([&] { return Seconds(player) >= 0.4; }));
        player.Pause();
        ASSERT_TRUE(lib.WaitForDevice(2 * BlockSeconds));
        const double pausedAt = Seconds(player);
        player.Play();
        ASSERT_TRUE(WaitUntil([&] { return Seconds(player) >= pausedAt + 0.3; }));
        seekFrom = size_t(CaptureBytes(lib.Capture)) / 4;
        player.Seek(3840);  // order 2: 32 rows of 60 ms on
        ASSERT_TRUE(WaitUntil([&] { return Seconds(player) >= 3.84 + 0.3; }));
        player.Stop();
        ASSERT_TRUE(lib.WaitForDevice(2 * BlockSeconds));
        player.Release();
        lib.Output->Close();
        captured = ReadCapture(lib.Capture);
    }
    const size_t frames = captured.size() / 2;
    size_t f = 0;
    while (f < frames && silentFrame(captured, f)) ++f;
    // Where the sound meets silence: the pause, the seek's turn, the stop.
    std::vector<size_t> fallsSilent, soundsAgain;
    while (f < frames) {
        while (f < frames && !silentFrame(captured, f)) ++f;
        if (f == frames) break;
        fallsSilent.push_back(f);
        while (f < frames && silentFrame(captured, f)) ++f;
        if (f < frames) soundsAgain.push_back(f);
    }
    ASSERT_EQ(fallsSilent.size(), 3u) << "pause, seek, stop";
    ASSERT_EQ(soundsAgain.size(), 2u) << "resume, seek";
    EXPECT_GE(fallsSilent[1] + 2048, seekFrom) << "the seek's silence comes after it was asked";
    for (const size_t at : fallsSilent) {
        SCOPED_TRACE(at);
        EXPECT_LE(LargestStep(captured, at - ramp - 1, at + 1), musicsOwn);
        EXPECT_LE(std::abs(captured[2 * (at - 1)]), 16);
        EXPECT_LE(std::abs(captured[2 * (at - 1) + 1]), 16);
    }
    for (const size_t at : soundsAgain) {
        SCOPED_TRACE(at);
        EXPECT_LE(LargestStep(captured, at - 1, at + ramp + 1), musicsOwn);
        EXPECT_LE(std::abs(captured[2 * at]), 16);
        EXPECT_LE(std::abs(captured[2 * at + 1]), 16);
    }
    EXPECT_LE(LargestStep(captured), musicsOwn);
}

TEST(TrackerRealFiles, LoadWithTheirOrders) {
    const std::string dir = FixturesDir() + "/it";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no fixtures";
    Library lib;
    ModPlayer player(lib.Output.get(), lib.Window);
    // The order lists of the files without their end mark (the header's count includes it).
    const std::pair<const char*, int> files[] = {{"gd-matth.it", 12}, {"the_big_march_in_space.it", 15},
                                                 {"gd-ite.it", 3},    {"rough_journey.it", 48},
                                                 {"pingus-4.it", 39}};
    for (const auto& [name, orders] : files) {
        PlayListItem song(dir + "/" + name, "", "", SongKind::Tracker);
        player.Load(song);
        ASSERT_NE(player.Song(), nullptr) << name;
        EXPECT_EQ(player.Song()->LengthOrders(), orders) << name;
        EXPECT_EQ(song.LengthFramesOrMilliseconds, int32_t(std::llround(player.Song()->LengthSeconds() * 1000))) << name;
        player.Release();
    }
}
