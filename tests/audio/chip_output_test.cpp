// The chip output through SDL's disk driver: what the device pulled equals the offline render through
// the player's sound path, stop, pause, seek and the end behave as the window relies on, and none of
// them steps the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/chip_output.h"
#include "audio/sound_path.h"
#include "module/song_length.h"
#include "module_writers/pt3_writer.h"
#include "platform/message_queue.h"
#include "support/audio_capture.h"
#include "support/engine_session.h"
#include "support/pipe_listener.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace std::chrono_literals;

namespace {

// About two seconds of sound: a melody on A, a noise beat on B.
Pt3Song ShortSong() {
    Pt3Song s;
    s.Title = "Short";
    Pt3Tick noisy;
    noisy.NoiseOn = true;
    noisy.ToneOn = false;
    noisy.Amplitude = 12;
    s.Samples[1].Ticks = {Pt3Tick{}};
    s.Samples[2].Ticks = {noisy, noisy, Pt3Tick{}};
    s.Samples[2].Loop = 2;
    Pt3Pattern p;
    p.Channels[1].push_back(pt3::Sample(2));
    for (int row = 0; row < 16; ++row) {
        p.Channels[0].push_back(pt3::Note(36 + (row * 5) % 12));
        p.Channels[1].push_back(row % 4 == 0 ? pt3::Note(60) : pt3::Empty);
        p.Channels[2].push_back(pt3::Empty);
    }
    p.Channels[0].push_back(pt3::End);
    s.Patterns[0] = p;
    s.Positions = {0, 0};
    return s;
}

// The output as the window makes it: its end posted to the window's queue, its complaints kept.
ChipOutputSetup SetupFor(platform::MessageQueue& window, std::function<void(const std::string&)> reporter,
                          std::string device, std::chrono::milliseconds rest = audio::DeviceRest) {
    return {.Engine = {},
            .DeviceName = std::move(device),
            .Reporter = std::move(reporter),
            .OnEnd = [&window] { window.Post(WindowMessage::SongEnded); },
            .Wait = audio::DeviceWait::Yes,
            .Rest = rest};
}

struct Output {
    TempDir Dir;
    platform::MessageQueue Window;
    std::vector<std::string> ErrorsHeard;
    ModulePtr Module;
    std::string Capture = Dir.Path("capture.raw");
    ChipOutput Chip{SetupFor(
        Window, [this](const std::string& e) { ErrorsHeard.push_back(e); }, (UseAudioDriver("disk"), Capture))};

    explicit Output(const Pt3Song& song = ShortSong()) : Module(ImportPt3Bytes(BuildPt3(song))) {}
    bool Start() { return Chip.Start(*Module); }
    // Waits for the end message.
    bool WaitForEnd() {
        return WaitUntil([&] { return Window.Count(WindowMessage::SongEnded) > 0; });
    }
    // Waits until the device has taken `frames` more sample frames (silence too, while paused).
    bool WaitForDevice(uint64_t frames) { return WaitForCaptureFrames(Capture, CaptureBytes(Capture), frames); }
    // Waits until the song has played on to `frame`.
    bool WaitForFrame(int32_t frame) {
        return WaitUntil([&] { return Chip.CurrentFrame() >= frame || !Chip.Playing(); }) && Chip.Playing();
    }
};

// Sample frames the device takes at a time.
constexpr uint64_t Block = 4096;

// Frames of a fade of the sound path.
size_t Ramp() { return size_t(44100 * audio::SoundPathRampMs / 1000); }

// A level where the sound meets silence that no click reaches: a step of it is inaudible.
constexpr int32_t Quiet = 16;

// Sample values (both channels) of the song before `frame` begins.
long ValuesBefore(int32_t frame) {
    const ChipEngine engine;
    return 2 * long(int64_t(frame) * engine.Synth.SampleRate * 1000 / engine.Synth.InterruptFreq);
}

// SDL's disk driver in real time; a write into a pipe without a reader fails instead of killing.
struct RealTimeDisk {
    RealTimeDisk() {
        std::signal(SIGPIPE, SIG_IGN);
        unsetenv("SDL_DISKAUDIODELAY");
        UseAudioDriver("disk");
    }
};

// An output whose device is a pipe, for ShortSong, and the errors it reported.
struct PipedOutput : RealTimeDisk {
    TempDir Dir;
    PipeListener Pipe{Dir.Path("pipe")};
    platform::MessageQueue Window;
    const Pt3Song Song = ShortSong();
    ModulePtr Module = ImportPt3Bytes(BuildPt3(Song));  // outlives the output
    std::mutex Mutex;
    std::vector<std::string> ErrorsHeard;
    ChipOutput Chip;
    explicit PipedOutput(std::chrono::milliseconds rest = audio::DeviceRest)
        : Chip(SetupFor(
              Window,
              [this](const std::string& e) {
                  std::lock_guard lock(Mutex);
                  ErrorsHeard.push_back(e);
              },
              Dir.Path("pipe"), rest)) {}
    std::vector<std::string> Errors() {
        std::lock_guard lock(Mutex);
        return ErrorsHeard;
    }
    // Plays until `samples` of the song were heard, pauses, and waits until the device rests.
    bool PlayThenRest(size_t samples) {
        Chip.Start(*Module);
        if (!WaitUntil([&] { return WithoutLeadingZeros(Pipe.Heard()).size() >= samples; })) return false;
        Chip.Pause();
        return WaitUntil([&] { return Chip.DeviceResting(); });
    }
    bool WaitForEnd() {
        WaitUntil([&] { return Window.Count(WindowMessage::SongEnded) > 0; });
        return Window.Count(WindowMessage::SongEnded) == 1;
    }
};

// The song rendered offline from frame `seek` (0: from the start).
std::vector<int16_t> Offline(const Pt3Song& song, int32_t seek = 0) {
    ChipEngine engine;
    ModulePtr m = ImportPt3Bytes(BuildPt3(song));
    engine.Start(*m);
    if (seek) engine.SeekToFrame(seek);
    return RenderSong(engine).Pcm;
}

}  // namespace

TEST(ChipOutput, PlaysTheSongToItsEndOnce) {
    const std::vector<int16_t> expected = WithoutLeadingZeros(PlayerSound(Offline(ShortSong())));
    Output out;
    ChipOutput& o = out.Chip;
    ASSERT_TRUE(out.Start());
    EXPECT_TRUE(o.Playing());
    ASSERT_TRUE(out.WaitForEnd());
    // When the end is reported, the device has taken a block behind the last sample: what it and a
    // sound server still held of the song is played, even by a device closed now.
    const auto atEnd = WithoutLeadingZeros(ReadCapture(out.Capture));
    ASSERT_GE(atEnd.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), atEnd.begin()));
    ASSERT_TRUE(out.WaitForDevice(2 * Block)) << "the device runs on";
    EXPECT_EQ(out.Window.Count(WindowMessage::SongEnded), 1u) << "the end comes once";
    EXPECT_FALSE(o.Playing());
    o.Close();
    EXPECT_TRUE(out.ErrorsHeard.empty());
    const auto captured = WithoutLeadingZeros(ReadCapture(out.Capture));
    ASSERT_GE(captured.size(), expected.size());
    // The song through the player's sound path, its fade-out behind the last sample included.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin()));
    for (size_t i = expected.size(); i < captured.size(); ++i) ASSERT_EQ(captured[i], 0) << i;
}

TEST(ChipOutput, StopLeavesNoEndAndCanStartAgain) {
    Output out;
    ChipOutput& o = out.Chip;
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(out.WaitForFrame(10));
    o.Stop();
    EXPECT_FALSE(o.Playing());
    o.Stop();  // not playing: nothing
    const int32_t frame = o.CurrentFrame();
    o.Seek(5);  // stopped: nothing
    EXPECT_EQ(o.CurrentFrame(), frame);

    ASSERT_TRUE(out.Start());
    EXPECT_TRUE(WaitUntil([&] { return o.PeakLeft() + o.PeakRight() > 0; })) << "it sounds";
    o.Stop();
    // The device runs on for a few blocks: no end comes.
    ASSERT_TRUE(out.WaitForDevice(3 * Block));
    EXPECT_EQ(out.Window.Count(WindowMessage::SongEnded), 0u);
}

TEST(ChipOutput, PauseHoldsTheSongWhereItIs) {
    Output out;
    ChipOutput& o = out.Chip;
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(out.WaitForFrame(15));
    o.Pause();
    EXPECT_TRUE(o.Paused());
    EXPECT_EQ(o.PeakLeft() + o.PeakRight(), 0);
    const int32_t frame = o.CurrentFrame();
    ASSERT_TRUE(out.WaitForDevice(4 * Block)) << "the paused device runs on in silence";
    EXPECT_EQ(o.CurrentFrame(), frame) << "nothing was rendered while paused";
    ASSERT_TRUE(o.Resume());
    EXPECT_FALSE(o.Paused());
    EXPECT_TRUE(WaitUntil([&] { return o.CurrentFrame() > frame; }));
    o.Stop();
}

TEST(ChipOutput, SeekPlaysFromTheSoughtFrame) {
    const Pt3Song song = ShortSong();
    const std::vector<int16_t> fromSeek = WithoutLeadingZeros(PlayerSound(Offline(song, 60)));
    Output out(song);
    ChipOutput& o = out.Chip;
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(out.WaitForFrame(10));
    o.Seek(60);
    ASSERT_TRUE(out.WaitForEnd());
    o.Close();
    const auto captured = ReadCapture(out.Capture);
    // The sound after the seek is the offline render from frame 60, sample for sample, as a new start
    // of the sound path.
    const std::vector<int16_t> head(fromSeek.begin(), fromSeek.begin() + 4000);
    const long at = FindSamples(captured, head);
    ASSERT_GE(at, 0);
    ASSERT_LE(size_t(at) + fromSeek.size(), captured.size());
    EXPECT_TRUE(std::equal(fromSeek.begin(), fromSeek.end(), captured.begin() + at));
    // The sound before faded out: no step at the seek larger than the music's own.
    const size_t seekFrame = size_t(at) / 2;
    ASSERT_GT(seekFrame, Ramp() + 1);
    EXPECT_LE(LargestStep(captured, seekFrame - Ramp() - 1, seekFrame + Ramp()), LargestStep(PlayerSound(Offline(song))));
    EXPECT_LE(std::abs(captured[size_t(at) - 2]), Quiet) << "silence just before the new start";
}

// Neither a failed start of the audio system nor a device that could not open is remembered: the next
// play tries again and plays the whole song.
TEST(ChipOutputWithoutDevice, AFailedStartIsTriedAgainOnTheNextPlay) {
    const std::vector<int16_t> full = WithoutLeadingZeros(PlayerSound(Offline(ShortSong())));
    const struct {
        const char* What;
        const char* Driver;  // at the first play
        const char* Folder;  // where the device writes: missing at the first play
        const char* Reason;  // in the open error
    } cases[] = {{"no audio system", "no-such-driver", ".", "no-such-driver"}, {"no device", "disk", "later", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        UseAudioDriver(c.Driver);
        platform::MessageQueue window;
        std::vector<std::string> errors;
        ChipOutput output(SetupFor(window, [&](const std::string& e) { errors.push_back(e); },
                                   dir.Path(std::string(c.Folder) + "/capture.raw")));
        ModulePtr m = ImportPt3Bytes(BuildPt3(ShortSong()));
        EXPECT_FALSE(output.Start(*m));
        EXPECT_FALSE(output.Playing());
        EXPECT_NE(output.OpenError().find(c.Reason), std::string::npos) << output.OpenError();
        EXPECT_FALSE(output.OpenError().empty());
        EXPECT_TRUE(errors.empty()) << "the caller says it, once";

        UseAudioDriver("disk");
        std::filesystem::create_directories(dir.Path(c.Folder));
        ASSERT_TRUE(output.Start(*m));
        EXPECT_TRUE(output.Playing());
        WaitUntil([&] { return window.Count(WindowMessage::SongEnded) > 0; });
        ASSERT_EQ(window.Count(WindowMessage::SongEnded), 1u);
        output.Close();
        EXPECT_TRUE(errors.empty());
        const auto captured = WithoutLeadingZeros(ReadCapture(dir.Path(std::string(c.Folder) + "/capture.raw")));
        ASSERT_GE(captured.size(), full.size());
        EXPECT_TRUE(std::equal(full.begin(), full.end(), captured.begin()));
    }
}

// The device goes away in the middle of the song (SDL's disk driver writes into a pipe whose reader
// leaves): the output says so once and waits; once a reader is back, the song goes on from a frame
// whose sound may not have been heard, sample for sample the render from that frame, to its end.
TEST(ChipOutput, ALostDeviceIsOpenedAgainAndTheSongGoesOn) {
    PipedOutput piped;
    ChipOutput& output = piped.Chip;
    PipeListener& pipe = piped.Pipe;
    const Pt3Song& song = piped.Song;
    ASSERT_TRUE(output.Start(*piped.Module));
    // Half a second of the song heard, then the reader leaves.
    ASSERT_TRUE(WaitUntil([&] { return WithoutLeadingZeros(pipe.Heard()).size() >= 44100; }));
    pipe.Leave();
    const std::vector<int16_t> before = WithoutLeadingZeros(pipe.Heard());
    ASSERT_TRUE(WaitUntil([&] { return !piped.Errors().empty(); })) << "the loss was not reported";
    ASSERT_EQ(piped.Errors().size(), 1u);
    EXPECT_TRUE(output.DeviceLost());
    EXPECT_TRUE(output.Playing()) << "the song waits";
    const int32_t waitingAt = output.CurrentFrame();
    // No device runs, so nothing can be waited for: a pause gives a song that ran on the time to show it
    // (a slow machine can only hide such a fault, never fail a sound output).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(output.CurrentFrame(), waitingAt) << "the song does not run on unheard";
    EXPECT_EQ(piped.Window.Count(WindowMessage::SongEnded), 0u);

    pipe.Open();
    ASSERT_TRUE(piped.WaitForEnd());
    EXPECT_FALSE(output.DeviceLost());
    output.Close();
    EXPECT_EQ(piped.Errors(), std::vector<std::string>{audio::SoundServerGone});
    const std::vector<int16_t> all = WithoutLeadingZeros(pipe.Heard());
    ASSERT_GT(all.size(), before.size());
    const std::vector<int16_t> after = WithoutLeadingZeros({all.begin() + long(before.size()), all.end()});
    ASSERT_FALSE(after.empty());
    // Heard through the player's sound path, which starts afresh on the device opened again.
    const std::vector<int16_t> full = WithoutLeadingZeros(PlayerSound(Offline(song)));
    ASSERT_GE(full.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), full.begin())) << "the song's beginning was heard";

    // The frame it went on from: not before what was heard less a device block and a frame, nor later
    // than what the pipe and the device held besides.
    int32_t from = -1;
    for (int32_t frame = 0; ValuesBefore(frame) < long(full.size()) && from < 0; ++frame) {
        const std::vector<int16_t> rest = WithoutLeadingZeros(PlayerSound(Offline(song, frame)));
        if (rest.size() <= after.size() && std::equal(rest.begin(), rest.end(), after.begin())) from = frame;
    }
    ASSERT_GE(from, 0) << "what was heard after the return is no frame's render to the song's end";
    EXPECT_GE(ValuesBefore(from), long(before.size()) - 2 * (4096 + 1000));
    EXPECT_LE(ValuesBefore(from), long(before.size()) + 32768 + 2 * 4096 + 2 * 4410);
}

// A song paused for the rest time lets go of its device; resumed, it opens another and goes on where
// the sound stopped: the render from the start, sample for sample, with the pause's fade-out and
// fade-in between.
TEST(ChipOutput, APausedSongLetsGoOfItsDeviceAndGoesOnWhereItStopped) {
    PipedOutput piped(300ms);  // the pipe keeps what both devices played
    ChipOutput& output = piped.Chip;
    PipeListener& pipe = piped.Pipe;
    ASSERT_TRUE(piped.PlayThenRest(2 * 30000));  // some 0.7 s heard
    EXPECT_FALSE(output.DeviceLost());
    EXPECT_TRUE(output.Paused());
    EXPECT_EQ(output.PeakLeft(), 0);
    const int32_t pausedAt = output.CurrentFrame();

    ASSERT_TRUE(output.Resume());
    EXPECT_FALSE(output.Paused());
    EXPECT_FALSE(output.DeviceResting());
    WaitUntil([&] { return output.CurrentFrame() != pausedAt || !output.Playing(); });
    EXPECT_GE(output.CurrentFrame(), pausedAt) << "it goes on, not from the start";
    ASSERT_TRUE(piped.WaitForEnd());
    output.Close();
    EXPECT_TRUE(piped.Errors().empty());
    // Nothing was lost or played twice: without the silence of the pause, the capture is the song
    // through the sound path, the fades at the pause aside.
    const std::vector<int16_t> full = WithoutSilentEnds(PlayerSound(Offline(piped.Song)));
    std::vector<int16_t> heard;
    const std::vector<int16_t> all = pipe.Heard();
    for (size_t i = 0; i + 1 < all.size(); i += 2)
        if (all[i] || all[i + 1]) heard.insert(heard.end(), {all[i], all[i + 1]});
    heard = WithoutSilentEnds(heard);
    EXPECT_NEAR(double(heard.size()), double(full.size()), double(4 * Ramp() + 64));
    ASSERT_GE(heard.size(), 2000u);
    const std::vector<int16_t> head(full.begin(), full.begin() + 2000);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), heard.begin()));
    const std::vector<int16_t> tail(full.end() - 2000, full.end());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), heard.end() - 2000));
}

// Stopped while its device rests, the song ends as any stopped song does, and the output plays again.
TEST(ChipOutput, AStopWhileTheDeviceRestsEndsTheSong) {
    PipedOutput piped(300ms);
    ChipOutput& output = piped.Chip;
    ASSERT_TRUE(piped.PlayThenRest(2 * 13000));  // some 0.3 s heard
    output.Seek(10);
    output.Stop();
    EXPECT_FALSE(output.Playing());
    EXPECT_EQ(piped.Window.Count(WindowMessage::SongEnded), 0u);

    ASSERT_TRUE(output.Start(*piped.Module));
    EXPECT_FALSE(output.Paused());
    EXPECT_FALSE(output.DeviceResting());
    EXPECT_TRUE(WaitUntil([&] { return output.PeakLeft() + output.PeakRight() > 0; })) << "it sounds";
    output.Stop();
    EXPECT_TRUE(piped.Errors().empty());
}

TEST(ChipOutput, TheMasterVolumeScalesWhatIsHeardNotTheEngine) {
    const std::vector<int16_t> offline = Offline(ShortSong());
    const std::vector<int16_t> full = WithoutSilentEnds(PlayerSound(offline));
    const std::vector<int16_t> half = WithoutSilentEnds(PlayerSound(offline, 44100, 0.5f));
    Output out;
    ChipOutput& o = out.Chip;
    o.SetMasterVolume(0.5f);
    ASSERT_TRUE(out.Start());
    ASSERT_TRUE(out.WaitForEnd());
    o.Close();
    const auto captured = WithoutSilentEnds(ReadCapture(out.Capture));
    EXPECT_EQ(captured, half) << "the render through the sound path at half volume";
    // Half the full sound, rounded once (the last quiet samples of the fade may round to silence).
    ASSERT_LE(captured.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i)
        ASSERT_NEAR(i < captured.size() ? captured[i] : 0, full[i] * 0.5, 1.0) << "sample " << i;
    EXPECT_EQ(o.Engine().Levels.Volume, 40) << "the engine renders as before";
}

namespace {

// A sound and a silence of at least `minimum` frames meet at each place: where the capture falls
// silent (Stop) and where it sounds again (Start).
struct Edge {
    enum class Turn { Stop, Start } Kind;
    size_t Frame;  // the first silent frame (Stop) or the first sounding one (Start)
};

std::vector<Edge> SilenceEdges(const std::vector<int16_t>& pcm, size_t minimum) {
    std::vector<Edge> edges;
    const size_t frames = pcm.size() / 2;
    auto silent = [&](size_t f) { return pcm[2 * f] == 0 && pcm[2 * f + 1] == 0; };
    size_t f = 0;
    while (f < frames && silent(f)) ++f;  // before the device's first sound
    while (f < frames) {
        while (f < frames && !silent(f)) ++f;
        const size_t from = f;
        while (f < frames && silent(f)) ++f;
        if (f - from >= minimum || f == frames) edges.push_back({Edge::Turn::Stop, from});
        if (f - from >= minimum && f < frames) edges.push_back({Edge::Turn::Start, f});
    }
    return edges;
}

}  // namespace

// Pause, resume, stop and the song's end, captured: the sound fades out into every silence and in
// from it, so that no step at any of them is larger than the music's own and the sound meets the
// silence quietly; the capture swings around zero, although the chip's levels are all positive.
TEST(ChipOutputClicks, NoStepAtPauseResumeStopOrTheEnd) {
    const std::vector<int16_t> offline = Offline(ShortSong());
    const int32_t musicsOwn = LargestStep(PlayerSound(offline));
    const double offset = ChannelMean(offline, 0);
    ASSERT_GT(offset, 1000) << "the chip's levels are all positive";

    const struct {
        const char* Name;
        bool Pauses;  // pause and resume on the way
        bool Stops;   // stopped before its end
        size_t Edges;
    } cases[] = {{"pause, resume and stop", true, true, 3}, {"the end", false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Output out;
        ChipOutput& o = out.Chip;
        ASSERT_TRUE(out.Start());
        // Each step waits until the song has played on from it, or the device has taken silence.
        ASSERT_TRUE(out.WaitForFrame(20));
        if (c.Pauses) {
            o.Pause();
            ASSERT_TRUE(out.WaitForDevice(2 * Block));  // a silence of a block at least
            ASSERT_TRUE(o.Resume());
            ASSERT_TRUE(out.WaitForFrame(o.CurrentFrame() + 20));
        }
        if (c.Stops) o.Stop();
        else ASSERT_TRUE(out.WaitForEnd());
        o.Close();
        const auto captured = ReadCapture(out.Capture);
        const auto edges = SilenceEdges(captured, 2048);
        ASSERT_EQ(edges.size(), c.Edges);
        for (const Edge& e : edges) {
            SCOPED_TRACE(e.Kind == Edge::Turn::Stop ? "falls silent" : "sounds again");
            const size_t from = e.Kind == Edge::Turn::Stop ? e.Frame - std::min(e.Frame, Ramp() + 1) : e.Frame - 1;
            const size_t to = e.Kind == Edge::Turn::Stop ? e.Frame + 1 : e.Frame + Ramp() + 1;
            EXPECT_LE(LargestStep(captured, from, to), musicsOwn);
            const size_t sounding = e.Kind == Edge::Turn::Stop ? e.Frame - 1 : e.Frame;
            EXPECT_LE(std::abs(captured[2 * sounding]), Quiet);
            EXPECT_LE(std::abs(captured[2 * sounding + 1]), Quiet);
        }
        const auto heard = WithoutSilentEnds(captured);
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_LT(std::abs(ChannelMean(heard, ch)), offset / 20) << "channel " << ch;
    }
}
