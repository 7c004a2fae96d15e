// The emulated AY-3-8910 / YM2149 sound chip: three square-wave tones, a noise generator and an
// envelope generator, summed through level tables into a left and a right value per tick.
//
// Contract:
// - Errors: none. Nothing here fails or throws.
// - One tick is 8 chip clock periods. StepChip advances the generators by one tick; MixChip returns
//   what the chip adds to the left and right sums in that tick. The chip knows nothing of frames,
//   samples or songs: whoever owns it drives it.
// - A chip and its level tables belong to the thread that renders. The one writer from another
//   thread is CalcLevelTables on a volume change: it replaces the entries one 32-bit word at a time
//   (atomically), so a reader that uses LevelAt never sees a torn entry.
// - Nothing here allocates, locks or uses floating point, except CalcLevelTables.
#pragma once

#include <array>
#include <cstdint>

namespace halvaren {

// The register file. RegisterBytes gives it in chip order (byte k = register k, periods
// little-endian); the record itself is laid out naturally so its fields can be referenced safely.
struct AYRegisters {
    uint16_t ToneA;           // in ticks
    uint16_t ToneB;
    uint16_t ToneC;
    uint8_t Noise;            // 0..31 from the player
    uint8_t Mixer;            // bits 0-2 tone off, bits 3-5 noise off
    uint8_t AmplitudeA;       // bits 0-3 level, bit 4 follow the envelope
    uint8_t AmplitudeB;
    uint8_t AmplitudeC;
    uint16_t EnvelopePeriod;  // ticks per envelope step
    uint8_t EnvelopeShape;    // 0..15
};

// The 14 register bytes in chip order.
std::array<uint8_t, 14> RegisterBytes(const AYRegisters& regs);

// The eight envelope step rules; a shape write picks one.
enum class EnvelopeRule : uint8_t { Fall, Rise, SawDown, FallRise, FallHigh, SawUp, RiseHigh, RiseFall };

struct AYChip {
    AYRegisters Regs{};
    bool EnvRunning = false;    // one-shot shapes: still moving; shapes 10 and 14: direction
    int32_t EnvPosition = 0;    // envelope step 0..31 (-1 or 32 only between a shape write and the next tick)
    uint16_t ToneCounterA = 0;  // ticks since the last toggle
    uint16_t ToneCounterB = 0;
    uint16_t ToneCounterC = 0;
    uint16_t NoiseCounter = 0;  // ticks since the last noise step
    uint32_t EnvCounter = 0;    // ticks since the last envelope step
    uint32_t ToneOutA = 0;      // 0 or 1
    uint32_t ToneOutB = 0;
    uint32_t ToneOutC = 0;
    uint32_t NoiseShift = 0xFFFF;  // 17-bit shift register; the noise output is bit 16
    EnvelopeRule EnvStep = EnvelopeRule::Fall;
    bool ToneOnA = true, ToneOnB = true, ToneOnC = true;
    bool NoiseOnA = true, NoiseOnB = true, NoiseOnC = true;
    bool FixedLevelA = true, FixedLevelB = true, FixedLevelC = true;
};

constexpr int MaxChips = 2;

enum class ChipKind : uint8_t { AY = 1, YM = 2 };  // the amplitude curve
constexpr int32_t MaxVolume = 64;

// What the level tables are made from, shared by both chips: where each channel sits between left
// and right, the chip's amplitude curve, and the volume.
struct LevelSettings {
    uint8_t PanAL = 255, PanAR = 13;  // shares out of 255
    uint8_t PanBL = 170, PanBR = 170;
    uint8_t PanCL = 13, PanCR = 255;
    ChipKind ChipType = ChipKind::AY;
    int32_t Volume = 0;  // 0..64 (MaxVolume), logarithmic
};

// LevelTable[channel][side][step]: side 0 left, 1 right; a fixed level v uses step 2v+1.
using LevelTables = std::array<std::array<std::array<int32_t, 32>, 2>, 3>;

// Fills the tables from the settings; each entry is stored atomically (see the contract).
void CalcLevelTables(LevelTables& tables, const LevelSettings& settings);

// An entry read the way the rendering thread must read it while a volume change may replace it.
int32_t LevelAt(const LevelTables& tables, int channel, int side, int step);

// What a chip adds to the tick sums in one tick.
struct StereoLevel {
    int32_t Left = 0;
    int32_t Right = 0;
};

void SetMixer(AYChip& chip, uint8_t value);
void SetAmplitudeA(AYChip& chip, uint8_t value);
void SetAmplitudeB(AYChip& chip, uint8_t value);
void SetAmplitudeC(AYChip& chip, uint8_t value);
void SetEnvelopeShape(AYChip& chip, uint8_t shape);
// Silence and power-on state: all registers 0, counters 0, noise register 0xFFFF.
void ResetChip(AYChip& chip);
void StepChip(AYChip& chip);
StereoLevel MixChip(const AYChip& chip, const LevelTables& levels);

inline uint32_t NoiseOut(const AYChip& chip) { return chip.NoiseShift >> 16 & 1; }

// One step of the 17-bit noise register: shift left, the new bit 0 is the inverse of bit 16 xor bit 13.
inline uint32_t NextNoise(uint32_t s) { return (((s << 1) & 0x1FFFF) + 1) ^ ((s >> 16 ^ s >> 13) & 1); }

// One step of the envelope by the rule of the last shape write.
void EnvelopeStep(AYChip& chip);

// The envelope will never move again until the next shape write.
inline bool EnvelopeHeld(const AYChip& c) {
    return !c.EnvRunning && (c.EnvStep == EnvelopeRule::Fall || c.EnvStep == EnvelopeRule::Rise ||
                             c.EnvStep == EnvelopeRule::FallHigh || c.EnvStep == EnvelopeRule::RiseHigh);
}

}  // namespace halvaren
