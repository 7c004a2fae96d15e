#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <span>

#include "chip/ay_chip.h"
#include "module/song_length.h"
#include "module_writers/pt3_writer.h"
#include "render.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

// A short song with tone, noise and the envelope, so that every sample depends on the engine.
Pt3Song BusySong() {
    Pt3Song s;
    s.Title = "Busy";
    Pt3Tick tone, noise, env;
    tone.Amplitude = 14;
    noise.Amplitude = 12;
    noise.NoiseOn = true;
    noise.ToneOn = false;
    env.EnvelopeOn = true;
    s.Samples[1].Ticks = {tone};
    s.Samples[2].Ticks = {noise, noise, tone};
    s.Samples[2].Loop = 2;
    s.Samples[3].Ticks = {env};
    s.Delay = 2;
    Pt3Pattern p;
    for (int row = 0; row < 8; ++row) {
        p.Channels[0].push_back(Note(24 + row));
        if (row % 2 == 0) {
            p.Channels[1].insert(p.Channels[1].end(), {Sample(2), Noise(row), Note(40)});
        } else {
            p.Channels[1].push_back(Empty);
        }
        if (row == 0) p.Channels[2].insert(p.Channels[2].end(), {Sample(3), 0x1C, 0x00, 0x40, 0x06, Note(12)});
        else p.Channels[2].push_back(Empty);
    }
    p.Channels[0].push_back(End);
    s.Patterns[0] = p;
    s.Positions = {0, 0};
    return s;
}

// Samples due within the first `ticks` ticks after a reset.
uint64_t SamplesInTicks(uint64_t ticks) {
    uint64_t n = 0;
    for (uint64_t clock = 325079; (clock >> 16) <= ticks; clock += 325079) ++n;
    return n;
}

Rendered RenderBytes(const std::vector<uint8_t>& bytes, long frames = -1, int32_t bufferSamples = TestBufferSamples) {
    ModulePtr m = ImportPt3Bytes(bytes);
    StartSong(*m);
    return RenderSong(frames, bufferSamples);
}

}  // namespace

TEST(Render, SynthFormat) {
    const SynthFormat& Synth = SetUpEngine().Synth;
    EXPECT_EQ(Synth.TicksPerSample, 325079u);
    EXPECT_EQ(Synth.TicksPerFrame, 4480);
    ASSERT_EQ(Synth.FilterK.size(), 33u);
    EXPECT_EQ(Synth.FilterK[16], 3381322);
    EXPECT_EQ(Synth.FilterK[15], 3131829);
    EXPECT_EQ(Synth.FilterK[17], 3131829);
    EXPECT_EQ(Synth.FilterK[0], -17375);
    EXPECT_EQ(Synth.FilterK[32], -17375);
    EXPECT_EQ(std::accumulate(Synth.FilterK.begin(), Synth.FilterK.end(), int64_t(0)), 16777218);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(Synth.FilterK[size_t(i)], Synth.FilterK[size_t(32 - i)]);
}

TEST(Render, FilterRunsNewestToOldest) {
    const SynthFormat synth = MakeSynthFormat(44100, 1);
    RenderState r;
    FilterTaps line(33, 0);
    EXPECT_EQ(ApplyFilter(synth, r, 1 << 24, line), synth.FilterK[0]);  // the newest input meets FilterK[0]
    EXPECT_EQ(r.FilterIndex, 1);
    EXPECT_EQ(ApplyFilter(synth, r, 0, line), synth.FilterK[1]);
    for (int i = 2; i < 33; ++i) ApplyFilter(synth, r, 0, line);
    EXPECT_EQ(r.FilterIndex, 0);
    EXPECT_EQ(ApplyFilter(synth, r, 0, line), 0);  // the impulse has left the delay line
    EXPECT_EQ(ApplyFilter(synth, r, -1, line), -1 * synth.FilterK[0] / (1 << 24));  // truncates toward zero
}

TEST(Render, SampleClockMakesFourAndFiveTickSamples) {
    ChipEngine& e = SetUpEngine();
    ModulePtr m = std::make_unique<Module>();
    StartSong(*m);
    RenderState& Render = e.Render;
    Render.SamplesWritten = 0;
    Render.FrameTickTarget = 4480;
    std::vector<int16_t> buffer(2 * 10000);
    RenderTicks(e, buffer);
    // 4480 ticks at 325079/65536 ticks a sample: the first sample takes 4 ticks.
    EXPECT_EQ(Render.SamplesWritten, 903);
    EXPECT_EQ(Render.FrameTicks, 0u);
    // Over many frames the sample count follows the exact ratio.
    for (int f = 1; f < 5; ++f) {
        Render.FrameTickTarget = 4480;
        RenderTicks(e, buffer);
    }
    EXPECT_EQ(uint64_t(Render.SamplesWritten), SamplesInTicks(5 * 4480));
}

TEST(Render, EmptySongWritesNothing) {
    ChipEngine& e = SetUpEngine();
    ModulePtr m = std::make_unique<Module>();
    StartSong(*m);
    std::vector<int16_t> buffer(2 * TestBufferSamples);
    EXPECT_EQ(e.FillBuffer(buffer), 0);
    EXPECT_TRUE(e.Ended());
    EXPECT_EQ(e.FillBuffer(buffer), 0);
}

TEST(Render, WholeSongLengthAndLastBuffer) {
    SetUpEngine();
    const auto bytes = BuildPt3(BusySong());
    ModulePtr m = ImportPt3Bytes(bytes);
    const int32_t frames = ModuleLength(*m);
    EXPECT_EQ(frames, 32);
    Rendered r = RenderBytes(bytes);
    EXPECT_EQ(long(r.Registers.size()), frames);
    const uint64_t ticks = uint64_t(frames) * 4480;
    EXPECT_EQ(r.Pcm.size() / 2, SamplesInTicks(ticks));
    EXPECT_LT(r.BufferSizes.back(), 4410);
    for (size_t i = 0; i + 1 < r.BufferSizes.size(); ++i) EXPECT_EQ(r.BufferSizes[i], 4410);
}

TEST(Render, BufferSizeDoesNotChangeTheSound) {
    // Frames straddle buffers, buffers end on a frame's last tick, a song ends mid-buffer or at a
    // buffer's start: whatever the buffer size, the samples are the same.
    SetUpEngine();
    const auto bytes = BuildPt3(BusySong());
    const Rendered reference = RenderBytes(bytes);
    ASSERT_GT(reference.Pcm.size(), 20000u);
    bool sawEmptyLastBuffer = false;
    for (int32_t size : {1, 2, 5, 903, 904, 1806, 4410, 28900, 100000}) {
        SetUpEngine();
        const Rendered r = RenderBytes(bytes, -1, size);
        EXPECT_EQ(r.Pcm, reference.Pcm) << "buffer of " << size;
        EXPECT_EQ(r.Registers, reference.Registers) << "buffer of " << size;
        sawEmptyLastBuffer |= r.BufferSizes.back() == 0;
    }
    EXPECT_TRUE(sawEmptyLastBuffer);
}

TEST(Render, WritesOnlyWhatItReturns) {
    // Spans of every shape, room for no sample among them, mid-song: a call writes the samples it
    // returns and nothing past them (an odd span's last value, a span shorter than one sample), returns
    // 0 only at the end, and the song plays on as if rendered in one size.
    SetUpEngine();
    const auto bytes = BuildPt3(BusySong());
    const Rendered reference = RenderBytes(bytes);
    ModulePtr m = ImportPt3Bytes(bytes);
    ChipEngine& e = SetUpEngine();
    StartSong(*m);
    constexpr int16_t Untouched = 0x5A5A;
    const size_t spans[] = {0, 1, 2, 3, 1807, 1806, 0, 9, 1, 4410 * 2 + 1};
    std::vector<int16_t> buffer(4410 * 2 + 1), pcm;
    for (size_t call = 0;; ++call) {
        const size_t size = spans[call % std::size(spans)];
        std::fill(buffer.begin(), buffer.end(), Untouched);
        const int32_t got = e.FillBuffer(std::span(buffer.data(), size));
        ASSERT_LE(size_t(got), size / 2) << call;
        ASSERT_TRUE(std::all_of(buffer.begin() + 2 * got, buffer.end(), [](int16_t v) { return v == Untouched; }))
            << call;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (size < 2) {
            ASSERT_EQ(got, 0) << call;
        } else if (size_t(got) < size / 2) {
            ASSERT_TRUE(e.Ended()) << call;  // fewer than asked: the end
        }
        if (size >= 2 && got == 0) break;
        ASSERT_LT(call, 1000u);
    }
    EXPECT_EQ(pcm, reference.Pcm);
}

TEST(Render, FrameIsFinishedBeforeTheNextIsComputed) {
    ChipEngine& e = SetUpEngine();
    ModulePtr m = ImportPt3Bytes(BuildPt3(BusySong()));
    StartSong(*m);
    std::vector<int16_t> buffer(2 * 600);  // shorter than a frame's 903 samples
    EXPECT_EQ(e.FillBuffer(buffer), 600);
    EXPECT_TRUE(e.Render.FrameIncomplete);
    EXPECT_EQ(e.ChipStates[1].FrameCounter, 1);
    EXPECT_EQ(e.FillBuffer(buffer), 600);  // finishes frame 1 (303 samples), then frame 2 begins
    EXPECT_EQ(e.ChipStates[1].FrameCounter, 2);
    EXPECT_TRUE(e.Render.FrameIncomplete);
}

TEST(Render, SilenceIsExactlyZeroOnceTheFilterEmpties) {
    SetUpEngine();
    Pt3Song s = BusySong();
    // Row 0 sounds, row 1 silences it, 20 silent rows follow.
    s.Patterns[1].Channels[0] = {Note(30), Off};
    s.Patterns[1].Channels[1] = std::vector<uint8_t>(22, Empty);
    s.Patterns[1].Channels[2] = std::vector<uint8_t>(22, Empty);
    s.Patterns[1].Channels[0].insert(s.Patterns[1].Channels[0].end(), 20, Empty);
    s.Patterns[1].Channels[0].push_back(End);
    s.Positions = {1};
    const Rendered r = RenderBytes(BuildPt3(s));
    ASSERT_GT(r.Pcm.size(), 2000u * 2);
    bool sound = false;
    for (size_t i = 0; i < 1000; ++i) sound |= r.Pcm[i] != 0;
    EXPECT_TRUE(sound);
    for (size_t i = r.Pcm.size() - 2000; i < r.Pcm.size(); ++i) ASSERT_EQ(r.Pcm[i], 0) << i;
}

TEST(Render, SeekRendersTheComputedFrameFirst) {
    SetUpEngine();
    const auto bytes = BuildPt3(BusySong());
    const Rendered full = RenderBytes(bytes);

    for (int frame : {1, 5, 17, 31, 32, 40}) {
        ModulePtr m = ImportPt3Bytes(bytes);
        StartSong(*m);
        Engine().SeekToFrame(frame);
        const Rendered after = RenderSong();
        const size_t expectedFrames = frame <= 32 ? size_t(32 - frame + 1) : 1;
        EXPECT_EQ(after.Registers.size(), expectedFrames) << frame;
        if (frame > 32) continue;
        EXPECT_TRUE(std::equal(after.Registers.begin(), after.Registers.end(), full.Registers.begin() + frame - 1)) << frame;
    }
}

TEST(Render, TwoChipsEndTogether) {
    ChipEngine& e = SetUpEngine(40, 2);
    Pt3Song longer = BusySong(), shorter = BusySong();
    shorter.Positions = {0};
    ModulePtr a = ImportPt3Bytes(BuildPt3(shorter)), b = ImportPt3Bytes(BuildPt3(longer));
    e.Start(*a, b.get());
    const Rendered r = RenderSong();
    EXPECT_EQ(r.Registers.size(), 32u);  // the longer song decides
    EXPECT_TRUE(e.Render.ChipEnded[1]);
    EXPECT_TRUE(e.Render.ChipEnded[2]);
    EXPECT_EQ(e.Chips[1].Regs.AmplitudeA, 0);
    // Once chip 1 has ended its registers stay silent.
    for (size_t f = 16; f < r.Registers.size(); ++f) EXPECT_EQ(r.Registers[f][8] | r.Registers[f][9] | r.Registers[f][10], 0);
    SetUpEngine();
}
