/*
 * Emulates the sound chip tick by tick and turns its state into left and right levels. Register
 * setters decode mixer, amplitude and shape writes into flags and a step rule, so the per-tick
 * code need not decode them again. StepChip then moves the tone, noise and envelope generators,
 * and MixChip reads their outputs and looks up levels in the tables built by CalcLevelTables. For
 * a given tick StepChip has to run before MixChip, since a shape write leaves the envelope
 * position outside the table range until the next step.
 */
#include "chip/ay_chip.h"

#include <atomic>
#include <cmath>

namespace halvaren {

namespace {

// 16-bit amplitude curves, 65535 = full scale.
constexpr uint16_t AYCurve[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                  10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
// Has 32 steps where the AY curve has 16; CalcLevelTables uses each AY entry for two neighbouring
// steps, so both kinds share one table layout.
constexpr uint16_t YMCurve[32] = {0,     0,     248,   450,   670,   826,   1010,  1239,  1552,  1919,  2314,
                                  2626,  3131,  3778,  4407,  5031,  5968,  7161,  8415,  9622,  11421, 13689,
                                  15957, 18280, 21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535};

// Indexed by the low four shape bits. Shapes 0 to 3 act like 9, and 4 to 7 like 15.
constexpr EnvelopeRule ShapeRule[16] = {
    EnvelopeRule::Fall,    EnvelopeRule::Fall,     EnvelopeRule::Fall,     EnvelopeRule::Fall,
    EnvelopeRule::Rise,    EnvelopeRule::Rise,     EnvelopeRule::Rise,     EnvelopeRule::Rise,
    EnvelopeRule::SawDown, EnvelopeRule::Fall,     EnvelopeRule::FallRise, EnvelopeRule::FallHigh,
    EnvelopeRule::SawUp,   EnvelopeRule::RiseHigh, EnvelopeRule::RiseFall, EnvelopeRule::Rise,
};

inline void StepTone(uint16_t& counter, uint16_t period, uint32_t& out) {
    // Counting before comparing makes periods 0 and 1 both toggle on every tick. Period 3 toggles
    // on every third tick, a full wave of 6. The >= matters when the period is lowered below the
    // current count: the toggle then comes on the next tick instead of after a wrap of the
    // counter.
    if (++counter >= period) {
        counter = 0;
        out ^= 1;
    }
}

inline void MixChannel(StereoLevel& sum, const LevelTables& levels, int channel, bool toneOn, uint32_t toneOut,
                       bool noiseOn, uint32_t noise, bool fixed, uint8_t amplitude, int32_t envPosition) {
    // A source that is switched off counts as 1, so with tone and noise both off the channel gives
    // a constant level that follows its amplitude.
    const uint32_t gate = (toneOn ? toneOut : 1) & (noiseOn ? noise : 1);
    if (!gate) return;
    // Fixed levels take the odd steps: 15 becomes 31 and 0 becomes 1, whose curve value is 0 for
    // both chip kinds.
    const int index = fixed ? 2 * (amplitude & 15) + 1 : (envPosition & 31);
    sum.Left += LevelAt(levels, channel, 0, index);
    sum.Right += LevelAt(levels, channel, 1, index);
}

int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

}  // namespace

// EnvRunning has two meanings: for one-shot rules it says the position still moves, for FallRise
// and RiseFall it is the direction. The saws ignore it. In the one-shot cases the short circuit on
// R keeps the position frozen once stopped.
void EnvelopeStep(AYChip& c) {
    int32_t& P = c.EnvPosition;
    bool& R = c.EnvRunning;
    switch (c.EnvStep) {
        case EnvelopeRule::Fall:
            if (R && --P == 0) R = false;
            break;
        case EnvelopeRule::Rise:
            // Passing the top drops to 0, so the shape ends silent; RiseHigh differs only in
            // staying at 31.
            if (R && ++P == 32) {
                R = false;
                P = 0;
            }
            break;
        case EnvelopeRule::SawDown: P = (P - 1) & 31; break;
        case EnvelopeRule::FallRise:
            if (R) {
                // The turning points are held for two steps: the position runs 1, 0, 0, 1 at the
                // bottom and 30, 31, 31, 30 at the top. RiseFall does the same.
                if (--P < 0) {
                    R = false;
                    P = 0;
                }
            } else if (++P == 32) {
                R = true;
                P = 31;
            }
            break;
        case EnvelopeRule::FallHigh:
            if (R && --P < 0) {
                R = false;
                P = 31;
            }
            break;
        case EnvelopeRule::SawUp: P = (P + 1) & 31; break;
        case EnvelopeRule::RiseHigh:
            if (R && ++P == 32) {
                R = false;
                P = 31;
            }
            break;
        case EnvelopeRule::RiseFall:
            if (R) {
                if (++P == 32) {
                    R = false;
                    P = 31;
                }
            } else if (--P < 0) {
                R = true;
                P = 0;
            }
            break;
    }
}

int32_t LevelAt(const LevelTables& tables, int channel, int side, int step) {
    // atomic_ref needs a non-const object, hence the cast; the entry is only loaded. Relaxed order
    // means entries read during a volume change may be a mix of old and new.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(tables[size_t(channel)][size_t(side)][size_t(step)]))
        .load(std::memory_order_relaxed);
}

std::array<uint8_t, 14> RegisterBytes(const AYRegisters& r) {
    return {uint8_t(r.ToneA),         uint8_t(r.ToneA >> 8), uint8_t(r.ToneB),      uint8_t(r.ToneB >> 8),
            uint8_t(r.ToneC),         uint8_t(r.ToneC >> 8), r.Noise,               r.Mixer,
            r.AmplitudeA,             r.AmplitudeB,          r.AmplitudeC,          uint8_t(r.EnvelopePeriod),
            uint8_t(r.EnvelopePeriod >> 8), r.EnvelopeShape};
}

void SetMixer(AYChip& c, uint8_t value) {
    // A set bit switches its source off: 0x38 leaves the three tones on and the noise off.
    c.Regs.Mixer = value;
    c.ToneOnA = !(value & 1);
    c.ToneOnB = !(value & 2);
    c.ToneOnC = !(value & 4);
    c.NoiseOnA = !(value & 8);
    c.NoiseOnB = !(value & 16);
    c.NoiseOnC = !(value & 32);
}

void SetAmplitudeA(AYChip& c, uint8_t value) {
    c.Regs.AmplitudeA = value;
    c.FixedLevelA = !(value & 16);
}
void SetAmplitudeB(AYChip& c, uint8_t value) {
    c.Regs.AmplitudeB = value;
    c.FixedLevelB = !(value & 16);
}
void SetAmplitudeC(AYChip& c, uint8_t value) {
    c.Regs.AmplitudeC = value;
    c.FixedLevelC = !(value & 16);
}

void SetEnvelopeShape(AYChip& c, uint8_t shape) {
    shape &= 15;
    c.EnvCounter = 0;
    c.EnvRunning = true;
    // Starts one step outside the range, and the zeroed counter makes the next StepChip move at
    // once, so the first level heard is 0 for rising shapes (bit 2 set) or 31 for falling ones.
    c.EnvPosition = (shape & 4) ? -1 : 32;
    c.Regs.EnvelopeShape = shape;
    c.EnvStep = ShapeRule[shape];
}

void ResetChip(AYChip& c) {
    c.Regs = AYRegisters{};
    SetEnvelopeShape(c, 0);
    // SetEnvelopeShape has just started a fall from 32; stopping it at 0 leaves the envelope held.
    c.EnvRunning = false;
    c.EnvPosition = 0;
    SetMixer(c, 0);
    SetAmplitudeA(c, 0);
    SetAmplitudeB(c, 0);
    SetAmplitudeC(c, 0);
    c.ToneCounterA = c.ToneCounterB = c.ToneCounterC = 0;
    c.NoiseCounter = 0;
    c.EnvCounter = 0;
    c.ToneOutA = c.ToneOutB = c.ToneOutC = 0;
    c.NoiseShift = 0xFFFF;
}

void StepChip(AYChip& c) {
    StepTone(c.ToneCounterA, c.Regs.ToneA, c.ToneOutA);
    StepTone(c.ToneCounterB, c.Regs.ToneB, c.ToneOutB);
    StepTone(c.ToneCounterC, c.Regs.ToneC, c.ToneOutC);

    ++c.NoiseCounter;
    // Steps happen on even counts only, so noise periods 0 and 1 both give a step every 2 ticks,
    // and 5 gives one every 10.
    if (!(c.NoiseCounter & 1) && c.NoiseCounter >= 2 * c.Regs.Noise) {
        c.NoiseCounter = 0;
        c.NoiseShift = NextNoise(c.NoiseShift);
    }

    // Tested before the increment so that a shape write takes effect in the same tick. Period 3
    // then steps on every third tick; 0 and 1 step on every tick.
    if (c.EnvCounter == 0) EnvelopeStep(c);
    if (++c.EnvCounter >= c.Regs.EnvelopePeriod) c.EnvCounter = 0;
}

StereoLevel MixChip(const AYChip& c, const LevelTables& levels) {
    const uint32_t noise = NoiseOut(c);
    StereoLevel sum;
    MixChannel(sum, levels, 0, c.ToneOnA, c.ToneOutA, c.NoiseOnA, noise, c.FixedLevelA, c.Regs.AmplitudeA, c.EnvPosition);
    MixChannel(sum, levels, 1, c.ToneOnB, c.ToneOutB, c.NoiseOnB, noise, c.FixedLevelB, c.Regs.AmplitudeB, c.EnvPosition);
    MixChannel(sum, levels, 2, c.ToneOnC, c.ToneOutC, c.NoiseOnC, noise, c.FixedLevelC, c.Regs.AmplitudeC, c.EnvPosition);
    return sum;
}

void CalcLevelTables(LevelTables& tables, const LevelSettings& s) {
    const uint8_t pans[3][2] = {{s.PanAL, s.PanAR}, {s.PanBL, s.PanBR}, {s.PanCL, s.PanCR}};
    const int32_t sumL = s.PanAL + s.PanBL + s.PanCL, sumR = s.PanAR + s.PanBR + s.PanCR;
    // Scaling by the louder side keeps the three channels of one chip at full level within about
    // 32767. The default pans add up to 438 on both sides, so unit is 19076. All pans at zero
    // would divide by zero without the next line.
    int32_t scale = sumL > sumR ? sumL : sumR;
    if (scale == 0) scale = 1;
    const int32_t unit = 8355585 / scale;  // 32767 * 255 / scale
    // 2^(Volume/64) - 1: 0 at volume 0, about 0.414 at 32 and 1 at 64.
    const double factor = double(std::exp(std::log(2.0L) * s.Volume / 64.0L) - 1.0L);

    auto entry = [&](uint16_t curve, uint8_t pan) {
        const int32_t a = RoundEven(double(pan) / 255.0 * curve);
        return RoundEven(double(a) / 65535.0 * unit);
    };
    for (int ch = 0; ch < 3; ++ch)
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 32; ++i) {
                const uint16_t curve = s.ChipType == ChipKind::YM ? YMCurve[i] : AYCurve[i / 2];
                const int32_t value = RoundEven(entry(curve, pans[ch][side]) * factor);
                std::atomic_ref<int32_t>(tables[size_t(ch)][size_t(side)][size_t(i)]).store(value, std::memory_order_relaxed);
            }
}

}  // namespace halvaren
