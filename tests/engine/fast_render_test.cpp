// The fast render routine against the literal one: the same samples and the same engine state after
// every buffer, for random registers, every envelope shape, one and two chips, volume changes between
// buffers, odd buffer sizes, and whole real songs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <span>

#include "chip/ay_chip.h"
#include "fast_render.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "render.h"
#include "support/engine_session.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// Compares the counters and output levels as well as the registers, because a counter that is off
// by one may not be heard until a later buffer.
void ExpectSameChip(const AYChip& a, const AYChip& b, const std::string& where) {
    EXPECT_EQ(RegisterBytes(a.Regs), RegisterBytes(b.Regs)) << where;
    EXPECT_EQ(a.EnvRunning, b.EnvRunning) << where;
    EXPECT_EQ(a.EnvPosition, b.EnvPosition) << where;
    EXPECT_EQ(a.ToneCounterA, b.ToneCounterA) << where;
    EXPECT_EQ(a.ToneCounterB, b.ToneCounterB) << where;
    EXPECT_EQ(a.ToneCounterC, b.ToneCounterC) << where;
    EXPECT_EQ(a.NoiseCounter, b.NoiseCounter) << where;
    EXPECT_EQ(a.EnvCounter, b.EnvCounter) << where;
    EXPECT_EQ(a.ToneOutA, b.ToneOutA) << where;
    EXPECT_EQ(a.ToneOutB, b.ToneOutB) << where;
    EXPECT_EQ(a.ToneOutC, b.ToneOutC) << where;
    EXPECT_EQ(a.NoiseShift, b.NoiseShift) << where;
    EXPECT_EQ(a.EnvStep, b.EnvStep) << where;
}

// Compares what one buffer hands to the next: the partly summed sample, the place within the frame
// and the filter's history. The checks are EXPECTs, so one run shows every field that differs.
void ExpectSameRender(const RenderState& a, const RenderState& b, const std::string& where) {
    EXPECT_EQ(a.SampleAccL, b.SampleAccL) << where;
    EXPECT_EQ(a.SampleAccR, b.SampleAccR) << where;
    EXPECT_EQ(a.TicksInSample, b.TicksInSample) << where;
    EXPECT_EQ(a.SampleClock, b.SampleClock) << where;
    EXPECT_EQ(a.FrameTicks, b.FrameTicks) << where;
    EXPECT_EQ(a.FrameTickTarget, b.FrameTickTarget) << where;
    EXPECT_EQ(a.FrameIncomplete, b.FrameIncomplete) << where;
    EXPECT_EQ(a.SamplesWritten, b.SamplesWritten) << where;
    EXPECT_EQ(a.FilterBufL, b.FilterBufL) << where;
    EXPECT_EQ(a.FilterBufR, b.FilterBufR) << where;
    EXPECT_EQ(a.FilterIndex, b.FilterIndex) << where;
}

// Random register writes for one frame, the way a player might make them (and wilder).
void RandomFrame(ChipEngine& e, std::mt19937& rng, int chips) {
    // Gives 0 to n - 1. What is drawn depends only on the generator and never on the engine, so
    // two generators with one seed make the same writes for both routines.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int n = 1; n <= chips; ++n) {
        AYChip& c = e.Chips[size_t(n)];
        auto tone = [&]() -> uint16_t {
            switch (pick(4)) {
                case 0: return uint16_t(pick(4096));
                case 1: return uint16_t(pick(5));  // 0..4: flips on (nearly) every tick
                case 2: return uint16_t(10 + pick(60));
                default: return uint16_t(100 + pick(900));
            }
        };
        // Two times in three the tone period changes; otherwise the register keeps its value, so
        // that periods also last over several frames.
        if (pick(3)) c.Regs.ToneA = tone();
        if (pick(3)) c.Regs.ToneB = tone();
        if (pick(3)) c.Regs.ToneC = tone();
        if (pick(2)) c.Regs.Noise = uint8_t(pick(32));
        if (pick(2)) SetMixer(c, uint8_t(pick(64)));
        // One draw in four gives 16, which sets the bit that hands the level to the envelope; the
        // others give a fixed level of 0 to 15.
        auto amplitude = [&]() { return uint8_t(pick(4) == 0 ? 16 : pick(16)); };
        if (pick(2)) SetAmplitudeA(c, amplitude());
        if (pick(2)) SetAmplitudeB(c, amplitude());
        if (pick(2)) SetAmplitudeC(c, amplitude());
        // Changes one time in three, and then picks evenly among three ranges: 0 to 2, 0 to 39 and
        // 0 to 4999.
        if (pick(3) == 0) c.Regs.EnvelopePeriod = uint16_t(pick(3) == 0 ? pick(3) : pick(2) ? pick(40) : pick(5000));
        if (pick(4) == 0) SetEnvelopeShape(c, uint8_t(pick(16)));
    }
}

// FillBuffer's buffer and frame handling, with random registers in place of the module player.
void FillRandom(ChipEngine& e, std::span<int16_t> buffer, std::mt19937& frames, int chips) {
    e.Render.SamplesWritten = 0;
    // A frame that the last buffer cut short is finished first, with the registers it began with;
    // new ones are drawn only for a new frame.
    if (e.Render.FrameIncomplete) {
        RenderFrame(e, buffer);
        // The buffer was full before the frame ended, so the rest waits for the next call.
        if (e.Render.FrameIncomplete) return;
    }
    // SamplesWritten counts stereo pairs, hence half the buffer's size.
    while (e.Render.SamplesWritten < int32_t(buffer.size() / 2)) {
        RandomFrame(e, frames, chips);
        RenderFrame(e, buffer);
    }
}

}  // namespace

// Each trial computes the counters after a number of ticks in one go, then steps the same chip
// tick by tick and compares the two. The chip is not reset between trials, so its outputs and
// noise register run on.
TEST(FastRender, ClosedFormsMatchTheTicks) {
    std::mt19937 rng(7);
    AYChip c;
    for (int trial = 0; trial < 3000; ++trial) {
        c.Regs.ToneA = uint16_t(rng() % 4 ? rng() % 50 : rng() % 4096);
        c.Regs.Noise = uint8_t(rng() % 32);
        // Values above 65535 wrap in the 16-bit register: 65536 becomes 0 and 69999 becomes 4463.
        c.Regs.EnvelopePeriod = uint16_t(rng() % 3 ? rng() % 40 : rng() % 70000);
        // The counter may start beyond the period, as happens when a register is lowered while the
        // counter runs: period 5 with counter 40, for example.
        c.ToneCounterA = uint16_t(rng() % 60);
        c.NoiseCounter = uint16_t(rng() % 70);
        c.EnvCounter = rng() % 80;
        const uint32_t ticks = rng() % 300;
        // The closed forms advance these copies, so that the chip itself still stands at the start
        // for the loop below.
        uint16_t tone = c.ToneCounterA, noise = c.NoiseCounter;
        uint32_t env = c.EnvCounter;
        const uint32_t flips = detail::AdvanceTone(tone, c.Regs.ToneA, ticks);
        const uint32_t steps = detail::AdvanceNoise(noise, c.Regs.Noise, ticks);
        const uint32_t envSteps = detail::AdvanceEnvelope(env, c.Regs.EnvelopePeriod, ticks);
        uint32_t seenFlips = 0, seenSteps = 0, seenEnv = 0;
        for (uint32_t i = 0; i < ticks; ++i) {
            const uint32_t out = c.ToneOutA, shift = c.NoiseShift;
            // An envelope step is counted from the counter being 0 before the tick, so this must
            // come before StepChip; flips and noise steps show as changes after it.
            seenEnv += c.EnvCounter == 0;
            StepChip(c);
            seenFlips += out != c.ToneOutA;
            seenSteps += shift != c.NoiseShift;
        }
        ASSERT_EQ(flips, seenFlips) << trial;
        ASSERT_EQ(tone, c.ToneCounterA) << trial;
        ASSERT_EQ(steps, seenSteps) << trial;
        ASSERT_EQ(noise, c.NoiseCounter) << trial;
        ASSERT_EQ(envSteps, seenEnv) << trial;
        ASSERT_EQ(env, c.EnvCounter) << trial;
    }
}

TEST(FastRender, RandomRegistersBufferByBuffer) {
    std::mt19937 setup(2024);
    for (int song = 0; song < 24; ++song) {
        const int chips = 1 + song % 2;
        ChipEngine& engine = SetUpEngine(int(setup() % 65), chips);
        engine.Restart();
        const uint32_t seed = setup();
        // Both routines get the same register sequence from equal seeds. Sizes and volumes come
        // from a third generator, so drawing them does not shift the registers.
        std::mt19937 framesA(seed), framesB(seed), sizes(seed + 1);
        std::vector<int16_t> a(200000), b(200000);
        for (int buf = 0; buf < 12; ++buf) {
            const std::string where = "song " + std::to_string(song) + " buffer " + std::to_string(buf);
            // Two times in three 4410 stereo pairs, otherwise 1 to 2000, so frames are cut at
            // irregular places.
            const size_t room = 2 * size_t(sizes() % 3 ? 4410 : 1 + sizes() % 2000);
            if (sizes() % 4 == 0) engine.SetVolume(int32_t(sizes() % 65));
            const ChipEngine before = engine;  // the engine is a value: a copy is a snapshot
            engine.Routine = RenderRoutine::Literal;
            FillRandom(engine, std::span(a).first(room), framesA, chips);
            const ChipEngine literal = engine;
            // Puts the engine back to where the literal routine started, so both render the same
            // stretch.
            engine = before;
            engine.Routine = RenderRoutine::Fast;
            FillRandom(engine, std::span(b).first(room), framesB, chips);
            // Checked first because the comparison of samples below takes its length from this
            // count.
            ASSERT_EQ(engine.Render.SamplesWritten, literal.Render.SamplesWritten) << where;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + engine.Render.SamplesWritten * 2, b.begin())) << where;
            for (int n = 1; n <= chips; ++n)
                ExpectSameChip(literal.Chips[size_t(n)], engine.Chips[size_t(n)], where);
            ExpectSameRender(literal.Render, engine.Render, where);
            // The helpers' EXPECTs do not end the test; this stops at the first buffer that
            // differs instead of reporting all the later ones.
            if (HasFailure()) return;
        }
    }
    // The engine is shared between tests, so it is set up with the defaults again.
    SetUpEngine();
}

TEST(FastRender, RealSongsAndSeeks) {
    const std::string dir = FixturesDir() + "/chip";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no fixtures";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".pt3") continue;
        SetUpEngine();
        ModulePtr m = std::make_unique<Module>();
        LoadModule(entry.path().string(), *m);
        StartSong(*m);
        const Rendered literal = RenderSong();
        // SetUpEngine comes before each pass so that nothing of the previous song or routine
        // remains, and the routine is chosen before the song starts.
        SetUpEngine().Routine = RenderRoutine::Fast;
        StartSong(*m);
        const Rendered fast = RenderSong();
        EXPECT_EQ(fast.Pcm, literal.Pcm) << entry.path();
        EXPECT_EQ(fast.BufferSizes, literal.BufferSizes) << entry.path();

        // After a seek, the pending frame and what follows.
        std::vector<int16_t> after[2];
        for (int i = 0; i < 2; ++i) {
            SetUpEngine().Routine = i ? RenderRoutine::Fast : RenderRoutine::Literal;
            StartSong(*m);
            // Registers holds one entry per frame, so this seeks to the middle: 3000 entries give
            // frame 1500.
            Engine().SeekToFrame(int32_t(literal.Registers.size() / 2));
            after[i] = RenderSong(300).Pcm;
        }
        EXPECT_EQ(after[1], after[0]) << entry.path() << " after a seek";
    }
    SetUpEngine();
}

TEST(FastRender, NoiseRunsMatchTheRegister) {
    // Every register state reachable from reset: the steps until the output changes, and the state then.
    uint32_t s = 0xFFFF;
    // The output is bit 16, the top of a 17-bit register, which has at most 131072 states; 140000
    // steps therefore go round the whole cycle.
    for (int i = 0; i < 140000; ++i) {
        // Counts single steps, at least one, until the output bit differs from that of s.
        uint32_t expected = s, steps = 0;
        do {
            expected = NextNoise(expected);
            ++steps;
        } while ((expected >> 16 & 1) == (s >> 16 & 1));
        // StepsToNoiseChange moves its argument to the state where the output changes, so it gets
        // a copy and s stays at the start.
        uint32_t fast = s;
        ASSERT_EQ(detail::StepsToNoiseChange(fast), steps) << std::hex << s;
        ASSERT_EQ(fast, expected) << std::hex << s;
        // Moves on by one step and not by the whole run, so starts in the middle of a run are
        // tested too: a run of 5 is checked with 5, 4, 3, 2 and 1 steps to go.
        s = NextNoise(s);
    }
}
