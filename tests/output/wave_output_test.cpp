// The wave output through SDL's disk driver: what the device played equals the offline render, and
// stop, pause, seek and the end message behave as the window relies on.
#include <gtest/gtest.h>

#include <thread>

#include "engine/fast_render.h"
#include "engine/render.h"
#include "module/player.h"
#include "module/song_length.h"
#include "output/wave_output.h"
#include "support/audio_capture.h"
#include "support/engine_session.h"
#include "support/pt3_writer.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace std::chrono_literals;

namespace {

// About two seconds of sound: a melody on A, a noise beat on B.
Pt3Song ShortSong() {
    Pt3Song s;
    s.title = "Short";
    Pt3Tick noisy;
    noisy.noiseOn = true;
    noisy.toneOn = false;
    noisy.amplitude = 12;
    s.samples[1].ticks = {Pt3Tick{}};
    s.samples[2].ticks = {noisy, noisy, Pt3Tick{}};
    // The sample loops on tick 2, its last, so each note gives two noise ticks and then holds the
    // default tick.
    s.samples[2].loop = 2;
    Pt3Pattern p;
    // Selecting a sample takes no row of its own, so channel B still has 16 rows like the others.
    p.channels[1].push_back(pt3::Sample(2));
    for (int row = 0; row < 16; ++row) {
        // Steps of 5 within 12 semitones: rows 0 to 3 give notes 36, 41, 46 and 39, and no note
        // repeats before row 12. Neighbouring rows therefore differ, which helps the sample
        // comparisons notice a wrong position.
        p.channels[0].push_back(pt3::Note(36 + (row * 5) % 12));
        p.channels[1].push_back(row % 4 == 0 ? pt3::Note(60) : pt3::Empty);
        p.channels[2].push_back(pt3::Empty);
    }
    // Only channel A carries the end mark, since in PT3 the first channel ends the pattern for all
    // three.
    p.channels[0].push_back(pt3::End);
    s.patterns[0] = p;
    s.positions = {0, 0};
    return s;
}

// One playing session for a test: engine, wave output, captured sound, window messages and
// reported errors. The output posts into `window` and writes into `dir`, so both must outlive it;
// the destructor body shuts the output down before any member is destroyed.
struct Output {
    TempDir dir;
    platform::MessageQueue window;
    std::vector<std::string> errors;
    ModulePtr module;
    std::string capture;

    explicit Output(const Pt3Song& song = ShortSong()) {
        UseAudioDriver("disk");
        SetUpEngine();
        RenderCallback = RenderTicksFast;
        capture = dir.Path("capture.raw");
        InitWaveOutput(window, capture);
        // The reporter holds `this`, which is why the destructor clears it.
        SetErrorReporter([this](const std::string& e) { errors.push_back(e); });
        module = ImportPt3Bytes(BuildPt3(song));
        StartSong(*module);
    }
    ~Output() {
        ShutdownWaveOutput();
        SetErrorReporter(nullptr);
    }
    // Waits for the end message (at most `limit`).
    bool WaitForEnd(std::chrono::milliseconds limit) {
        // Polls every 10 ms against a steady clock. The message is counted, not removed, so a test
        // can still check afterwards that exactly one came.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (window.Count(WM_OUTPUTEND)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The song rendered offline from frame `seek` (0: from the start).
std::vector<int16_t> Offline(const Pt3Song& song, int32_t seek = 0) {
    // Uses the same global engine as the live output, so callers finish this render before they
    // construct an Output.
    TRunningOutput running;
    SetUpEngine();
    ModulePtr m = ImportPt3Bytes(BuildPt3(song));
    StartSong(*m);
    if (seek) {
        // The seek runs with a running output installed. `running` is a local, so the control is
        // set back to null before the function returns.
        SetOutputControl(&running);
        SeekToFrame(*m, seek, 1);
        SetOutputControl(nullptr);
    }
    return RenderSong().pcm;
}

}  // namespace

TEST(WaveOutput, PlaysTheSongToItsEndOnce) {
    // Leading silence is dropped on both sides, because the device may play some before the first
    // rendered sample.
    const std::vector<int16_t> expected = WithoutLeadingZeros(Offline(ShortSong()));
    {
        Output out;
        StartPlaying();
        EXPECT_TRUE(Playing);
        EXPECT_TRUE(ThreadRunning());
        StartPlaying();  // while the thread runs: nothing
        ASSERT_TRUE(out.WaitForEnd(10s));
        // Time for a wrongly repeated end message to arrive before the count is checked.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(out.window.Count(WM_OUTPUTEND), 1u);
        EXPECT_FALSE(ThreadRunning());
        // Closed before the capture is read, so that nothing is still being written to the file.
        CloseOutput();
        EXPECT_FALSE(Playing);
        EXPECT_TRUE(out.errors.empty());
        const auto captured = WithoutLeadingZeros(ReadCapture(out.capture));
        ASSERT_GE(captured.size(), expected.size());
        // The capture may run on after the song, but it must begin with the whole render, and
        // whatever follows must be silence.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin()));
        for (size_t i = expected.size(); i < captured.size(); ++i) ASSERT_EQ(captured[i], 0) << i;
    }
}

TEST(WaveOutput, StopLeavesNoEndMessageAndCanStartAgain) {
    Output out;
    StartPlaying();
    std::this_thread::sleep_for(300ms);
    StopPlaying();
    EXPECT_FALSE(Playing);
    EXPECT_FALSE(ThreadRunning());
    // The end message means that the song ran out by itself; a stop by the user must not look like
    // that.
    EXPECT_EQ(out.window.Count(WM_OUTPUTEND), 0u);
    StopPlaying();  // not running: nothing

    ResetEngine(true);
    StartPlaying();
    EXPECT_TRUE(ThreadRunning());
    std::this_thread::sleep_for(200ms);
    // A running thread alone proves little: a peak above zero shows that the second run really
    // rendered sound.
    EXPECT_GT(PeakLeft.load() + PeakRight.load(), 0);
    StopPlaying();
    EXPECT_EQ(out.window.Count(WM_OUTPUTEND), 0u);
}

TEST(WaveOutput, PauseHoldsTheDevice) {
    Output out;
    StartPlaying();
    std::this_thread::sleep_for(300ms);
    TogglePause();
    EXPECT_TRUE(Paused);
    std::this_thread::sleep_for(150ms);  // a buffer in flight may still come back
    const uint64_t written = BuffersWritten;
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(BuffersWritten, written);  // no buffer came back, nothing was rendered
    TogglePause();
    EXPECT_FALSE(Paused);
    std::this_thread::sleep_for(400ms);
    EXPECT_GT(BuffersWritten, written);
    StopPlaying();
}

TEST(WaveOutput, SeekPlaysFromTheSoughtFrame) {
    const Pt3Song song = ShortSong();
    const std::vector<int16_t> fromSeek = Offline(song, 60);
    Output out(song);
    StartPlaying();
    // Some sound from before the seek gets into the capture, so where the sought part begins is
    // not known and has to be searched for.
    std::this_thread::sleep_for(250ms);
    SeekToFrame(*out.module, 60, 1);
    EXPECT_FALSE(Halted);
    ASSERT_TRUE(out.WaitForEnd(10s));
    CloseOutput();
    const auto captured = ReadCapture(out.capture);
    // The sound after the seek is the offline render from frame 60, sample for sample.
    const std::vector<int16_t> head(fromSeek.begin(), fromSeek.begin() + 4000);
    const long at = FindSamples(captured, head);
    ASSERT_GE(at, 0);
    // Without this bound the comparison below could read past the end of the capture.
    ASSERT_LE(size_t(at) + fromSeek.size(), captured.size());
    EXPECT_TRUE(std::equal(fromSeek.begin(), fromSeek.end(), captured.begin() + at));
}

TEST(WaveOutputWithoutDevice, ReportsAndRunsNothing) {
    UseAudioDriver("no-such-driver");
    SetUpEngine();
    platform::MessageQueue window;
    InitWaveOutput(window);
    std::vector<std::string> errors;
    SetErrorReporter([&](const std::string& e) { errors.push_back(e); });
    ModulePtr m = ImportPt3Bytes(BuildPt3(ShortSong()));
    StartSong(*m);
    StartPlaying();
    // The failure is told twice over, once as a message to the window and once as text that names
    // the driver.
    EXPECT_EQ(window.Count(WM_OUTPUTFAILED), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no-such-driver"), std::string::npos) << errors[0];
    EXPECT_FALSE(Playing);
    EXPECT_FALSE(ThreadRunning());
    ShutdownWaveOutput();
    SetErrorReporter(nullptr);
}
