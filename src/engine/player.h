// The module player: turns a module into chip register values, one frame at a time.
//
// Contract:
// - Works on the pair (CurrentModule, CurrentChip) chosen by SelectChip, and on AYChips[CurrentChip].
//   SelectChip also remembers the module per chip (ChipModules), so the rendering loop can play a
//   second module on chip 2.
// - No locks: one thread at a time (the output thread while it renders; the window's thread only while
//   the output is held or stopped). Position and Row are single 32-bit values that the window's thread
//   may read while the output thread plays.
// - Nothing here allocates, waits or does input/output.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module.h"

namespace halvaren {

struct TChannelState {
    uint8_t SamplePos = 0;
    uint8_t OrnamentPos = 0;
    bool Sounding = false;
    uint8_t TargetNote = 0;  // where a portamento ends
    uint8_t Note = 0;        // 0..95
    uint8_t SlideDelay = 0;  // frames between tone slide steps
    int8_t SlideCounter = 0; // frames until the next step; 0 = no slide
    int16_t SlideStep = 0;
    int16_t ToneDelta = 0;   // distance a portamento must cover
    int32_t Portamento = 0;  // 1 = the running slide is a portamento
    int16_t ToneSlide = 0;   // accumulated, added to the tone period
    uint8_t OnDelay = 0;     // frames on
    uint8_t OffDelay = 0;    // frames off
    int8_t OnOffCounter = 0; // frames until the next switch; 0 = off
    uint16_t OutTone = 0;    // tone period of this frame
    int16_t ToneAcc = 0;
    uint8_t OutAmplitude = 0;  // 0..15, +16 with the hardware envelope
    int8_t AmpSlideValue = 0;  // -15..15
    int8_t EnvAcc = 0;
    int8_t NoiseAcc = 0;
};

struct TChipState {
    int32_t Position = 0;
    int32_t Pattern = 0;
    int32_t Row = 0;  // next row to interpret
    uint16_t EnvelopeBase = 0;
    std::array<TChannelState, 3> Channels{};
    uint8_t Delay = 0;         // frames per row
    uint8_t DelayCounter = 0;  // frames until the next row, counts down
    int16_t EnvSlide = 0;
    int8_t EnvSlideCounter = 0;
    uint8_t EnvSlideDelay = 0;
    int16_t EnvSlideStep = 0;
    int8_t EnvAdd = 0;
    uint8_t NoiseBase = 0;
    uint8_t NoiseAdd = 0;
    int32_t FrameCounter = 0;  // frames computed since the last reset
};

// Results of PlayPatternFrame / PlayModuleFrame.
enum : int32_t { FrameComputed = 0, RowStarted = 1, PatternEnded = 2, SongEnded = 3 };

extern std::array<TChipState, 3> ChipStates;  // [1] and [2]
extern int32_t CurrentChip;
extern TModule* CurrentModule;
extern std::array<TModule*, 3> ChipModules;  // the module last selected for each chip

void SelectChip(TModule* module, int32_t chip);
void SetDelay(uint8_t value);
void SetRow(int32_t value);
void SetPattern(int32_t value);
void SetPosition(int32_t index);
void ResetChipPlayback(bool resetChannelDefaults);

uint16_t NoteToTone(uint8_t table, int note);
// v × a / 15 rounded: the amplitude for channel volume v and sample amplitude a.
uint8_t VolumeTable(uint8_t volume, uint8_t amplitude);

void InterpretCell(int channel);
void ComputeChannel(int channel, uint8_t& mixer);
void ComputeFrame();
int32_t PlayPatternFrame();
int32_t PlayModuleFrame();

}  // namespace halvaren
