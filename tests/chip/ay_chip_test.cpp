/*
 * Steps an emulated sound chip tick by tick and compares its envelope, tone, noise and mixed
 * output with values worked out in advance. The tests share one chip object, so each test that
 * steps it starts with FreshChip, and a later FreshChip call also resets what earlier references
 * point at. Registers are set first, then StepChip moves the counters, and only then is a
 * position, output bit or level read. Mixed levels are compared with a table indexed by channel,
 * side and step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chip/ay_chip.h"

using namespace halvaren;

namespace {

LevelTables Tables(int32_t volume, ChipKind chipType = ChipKind::AY) {
    LevelTables t{};
    LevelSettings settings;
    settings.Volume = volume;
    settings.ChipType = chipType;
    CalcLevelTables(t, settings);
    return t;
}

// The chip the tests step, and the level tables at full volume it mixes through.
AYChip TestChip;
// Filled during static initialization, before main runs, so CalcLevelTables must not depend on a
// dynamically initialized global of another source file.
const LevelTables LevelTable = Tables(64);

AYChip& FreshChip() {
    ResetChip(TestChip);
    return TestChip;
}

// Envelope positions seen on the ticks after a shape write, with period 1.
std::vector<int> Positions(uint8_t shape, int ticks) {
    AYChip& c = FreshChip();
    c.Regs.EnvelopePeriod = 1;
    SetEnvelopeShape(c, shape);
    std::vector<int> seen;
    for (int i = 0; i < ticks; ++i) {
        StepChip(c);
        seen.push_back(c.EnvPosition);
    }
    return seen;
}

std::vector<int> Range(int from, int to) {  // inclusive, either direction
    std::vector<int> r;
    // The step always points towards the end value and the exit test follows the push, so equal
    // bounds give one element.
    for (int v = from;; v += from <= to ? 1 : -1) {
        r.push_back(v);
        if (v == to) break;
    }
    return r;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace

TEST(AYChip, EnvelopeShapes) {
    const std::vector<int> fall = Join({Range(31, 0), {0, 0, 0}});
    const std::vector<int> rise = Join({Range(0, 31), {0, 0, 0}});
    // Each expected row runs past the first 32-step ramp, because only the tail tells holding,
    // repeating and turning back apart. Shape 10 shows 0 twice at the bottom and 31 twice at the
    // top before it falls again.
    const struct {
        std::vector<uint8_t> Shapes;
        std::vector<int> Seen;
    } cases[] = {
        {{0, 1, 2, 3, 9}, fall},
        {{4, 5, 6, 7, 15}, rise},
        {{8}, Join({Range(31, 0), Range(31, 29)})},
        {{10}, Join({Range(31, 0), Range(0, 31), {31, 30}})},
        {{11}, Join({Range(31, 0), {31, 31, 31}})},
        {{12}, Join({Range(0, 31), Range(0, 2)})},
        {{13}, Join({Range(0, 31), {31, 31, 31}})},
        {{14}, Join({Range(0, 31), Range(31, 0), {0, 1}})},
    };
    for (const auto& c : cases)
        for (uint8_t shape : c.Shapes) EXPECT_EQ(Positions(shape, int(c.Seen.size())), c.Seen) << "shape " << int(shape);
}

TEST(AYChip, EnvelopePeriodAndRestart) {
    AYChip& c = FreshChip();
    c.Regs.EnvelopePeriod = 3;
    SetEnvelopeShape(c, 13);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        StepChip(c);
        seen.push_back(c.EnvPosition);
    }
    // The first tick already shows the start position, and each position lasts three ticks, so the
    // fourth tick is the first to move.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
    SetEnvelopeShape(c, 13);  // the same shape again restarts it
    StepChip(c);
    EXPECT_EQ(c.EnvPosition, 0);

    c.Regs.EnvelopePeriod = 0;  // acts as 1
    SetEnvelopeShape(c, 12);
    StepChip(c);
    StepChip(c);
    EXPECT_EQ(c.EnvPosition, 1);
}

TEST(AYChip, ToneFlipsEveryPeriodTicks) {
    const struct {
        uint16_t Period;
        std::vector<uint32_t> Out;
    } cases[] = {{0, {1, 0, 1, 0}}, {1, {1, 0, 1, 0}}, {2, {0, 1, 1, 0, 0, 1}}, {3, {0, 0, 1, 1, 1, 0}}};
    for (const auto& c : cases) {
        AYChip& chip = FreshChip();
        chip.Regs.ToneA = c.Period;
        std::vector<uint32_t> seen;
        for (size_t i = 0; i < c.Out.size(); ++i) {
            StepChip(chip);
            seen.push_back(chip.ToneOutA);
        }
        EXPECT_EQ(seen, c.Out) << "period " << c.Period;
    }
}

TEST(AYChip, LoweringThePeriodBelowTheCounterFlipsOnTheNextTick) {
    AYChip& c = FreshChip();
    c.Regs.ToneB = 100;
    for (int i = 0; i < 50; ++i) StepChip(c);
    EXPECT_EQ(c.ToneOutB, 0u);
    c.Regs.ToneB = 10;
    // The counter is already past the new period of 10, so the flip must come from a "reached or
    // passed" test; a test for equality would miss it.
    StepChip(c);
    EXPECT_EQ(c.ToneOutB, 1u);
    EXPECT_EQ(c.ToneCounterB, 0);
}

TEST(AYChip, NoiseSequenceAndRate) {
    AYChip& c = FreshChip();
    EXPECT_EQ(NoiseOut(c), 0u);
    // Each step shifts left within 17 bits and brings in a low bit: 0xFFFF takes a 0 and becomes
    // 0x1FFFE, then 1s follow. Bit 16 is clear at reset and set in all four values.
    const uint32_t expected[] = {0x1FFFE, 0x1FFFD, 0x1FFFB, 0x1FFF7};
    for (uint32_t e : expected) {
        StepChip(c);
        StepChip(c);
        EXPECT_EQ(c.NoiseShift, e);
        EXPECT_EQ(NoiseOut(c), 1u);
    }
    for (uint8_t period : {0, 1, 2, 5}) {
        AYChip& n = FreshChip();
        n.Regs.Noise = period;
        int steps = 0;
        uint32_t last = n.NoiseShift;
        for (int i = 0; i < 120; ++i) {
            StepChip(n);
            if (n.NoiseShift != last) ++steps;
            last = n.NoiseShift;
        }
        // The noise moves once per two ticks per period unit, with 0 acting as 1: period 5 gives
        // 120 / 10 = 12 steps. The 120 ticks divide evenly for every period tried.
        const int every = 2 * std::max<int>(period, 1);
        EXPECT_EQ(steps, 120 / every) << "period " << int(period);
    }
}

TEST(AYChip, LevelTablesWorkedValues) {
    EXPECT_EQ(LevelTable[0][0][31], 19076);
    EXPECT_EQ(LevelTable[0][0][30], 19076);
    EXPECT_EQ(LevelTable[1][0][31], 12717);
    EXPECT_EQ(LevelTable[2][0][31], 973);
    EXPECT_EQ(LevelTable[0][0][2], 243);
    EXPECT_EQ(LevelTable[1][0][3], 162);
    EXPECT_EQ(LevelTable[2][0][2], 13);
    EXPECT_EQ(LevelTable[2][1][31], 19076);  // C is mostly right
    EXPECT_EQ(LevelTable[0][0][1], 0);
    // Volume is not linear: 40 of 64 would give about 11922 on a straight scale.
    EXPECT_EQ(Tables(40)[0][0][31], 10343);
    for (const auto& ch : Tables(0))
        for (const auto& side : ch)
            for (int32_t v : side) EXPECT_EQ(v, 0);

    const LevelTables ym = Tables(64, ChipKind::YM);
    EXPECT_EQ(ym[0][0][31], 19076);
    EXPECT_EQ(ym[0][0][30], 16735);  // 57492 of 65535
    EXPECT_EQ(ym[0][0][1], 0);
}

namespace {
std::pair<int32_t, int32_t> MixOnce(AYChip& c) {
    StepChip(c);
    const StereoLevel level = MixChip(c, LevelTable);
    return {level.Left, level.Right};
}
}  // namespace

TEST(AYChip, Mixing) {
    AYChip& c = FreshChip();
    SetMixer(c, 0x3F);  // all tones and noises off: every channel outputs its level
    SetAmplitudeA(c, 15);
    SetAmplitudeB(c, 7);
    SetAmplitudeC(c, 0);
    for (int i = 0; i < 5; ++i) {
        auto [l, r] = MixOnce(c);
        // A fixed amplitude v reads step 2v + 1, so 15 reads 31 and 7 reads 15. Channel C at 0
        // reads step 1, which is 0 and adds nothing.
        EXPECT_EQ(l, LevelTable[0][0][31] + LevelTable[1][0][15]);
        EXPECT_EQ(r, LevelTable[0][1][31] + LevelTable[1][1][15]);
    }
    // With the AY curve a fixed level v sounds like envelope steps 2v and 2v + 1.
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(LevelTable[0][0][2 * v], LevelTable[0][0][2 * v + 1]);
    }
    // The envelope drives a channel whose amplitude has bit 4 set.
    SetAmplitudeA(c, 16);
    SetAmplitudeB(c, 0);
    c.Regs.EnvelopePeriod = 1000;
    SetEnvelopeShape(c, 11);
    EXPECT_EQ(MixOnce(c).first, LevelTable[0][0][31]);
    MixOnce(c);
    // Jumps close to the end of the 1000-tick period instead of stepping through it: the next tick
    // still holds 31, the one after falls to 30.
    c.EnvCounter = 999;
    EXPECT_EQ(MixOnce(c).first, LevelTable[0][0][31]);
    EXPECT_EQ(MixOnce(c).first, LevelTable[0][0][30]);
    // A channel with its tone on is gated by the square wave.
    SetMixer(c, 0x3E);
    SetAmplitudeA(c, 15);
    c.Regs.ToneA = 2;
    // The tone counter kept running while the tone was masked, so its phase is cleared here; with
    // period 2 the first tick then stays low and the second goes high.
    c.ToneCounterA = 0;
    c.ToneOutA = 0;
    EXPECT_EQ(MixOnce(c).first, 0);
    EXPECT_EQ(MixOnce(c).first, LevelTable[0][0][31]);
}

TEST(AYChip, ResetChipSilences) {
    AYChip& c = FreshChip();
    SetAmplitudeA(c, 15);
    c.Regs.ToneA = 5;
    ResetChip(c);
    EXPECT_EQ(c.Regs.ToneA, 0);
    EXPECT_EQ(c.Regs.AmplitudeA, 0);
    EXPECT_EQ(c.NoiseShift, 0xFFFFu);
    EXPECT_EQ(c.EnvPosition, 0);
    EXPECT_FALSE(c.EnvRunning);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(MixOnce(c), std::make_pair(0, 0));
}
