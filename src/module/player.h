// The module player: turns a module into chip register values, one frame at a time.
//
// Contract:
// - Every call works on one chip's playback, passed explicitly as a ChipPlayback: the module the chip
//   plays, the player's state for that chip, and the chip whose registers it writes. Whoever owns the
//   chip and the state (the engine) chooses which chip plays which module.
// - The module is only read: everything that changes while a song plays is in the state, so several
//   players (two chips, two engines) may play one module at once.
// - No locks: one thread at a time (the thread that renders; another thread only while rendering is
//   held or stopped). Position and Row are stored as whole 32-bit values (atomically) so that another
//   thread may read them while the player runs.
// - Nothing here allocates, waits or does input/output.
#pragma once

#include <array>
#include <cstdint>

#include "chip/ay_chip.h"
#include "module/module.h"

namespace halvaren {

struct ChannelState {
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

// What a row's cell leaves behind for the frames that follow, per channel.
struct CellSettings {
    bool EnvelopeActive = false;
    uint8_t Ornament = 0;
    uint8_t Sample = 1;
    uint8_t VolumeLevel = 15;
};

struct ChipState {
    int32_t Position = 0;
    int32_t Pattern = 0;
    int32_t Row = 0;  // next row to interpret
    uint16_t EnvelopeBase = 0;
    std::array<ChannelState, 3> Channels{};
    std::array<CellSettings, 3> ChannelSettings{};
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
enum class FrameResult : int32_t { Computed = 0, RowStarted = 1, PatternEnded = 2, SongEnded = 3 };

// One chip's playback as the player sees it; a view that owns nothing.
struct ChipPlayback {
    const Module* Song;  // null: nothing to play, every frame ends the song
    ChipState& State;
    AYChip& Chip;
};

void SetDelay(ChipState& state, uint8_t value);  // frames per row
void SetRow(ChipState& state, int32_t value);
void SetPattern(ChipState& state, int32_t value);  // also goes to row 0
// Goes to position `index`; an index outside 0..255, a null or an empty module leave the state as it is.
void SetPosition(const Module* module, ChipState& state, int32_t index);
// Resets the chip and the player's state of it (not Position, Pattern and Delay); with
// `resetChannelDefaults` also the channel settings (sample 1, no envelope, ornament 0, volume 15).
void ResetChipPlayback(const ChipPlayback& p, bool resetChannelDefaults);

uint16_t NoteToTone(uint8_t table, int note);
// v × a / 15 rounded: the amplitude for channel volume v and sample amplitude a.
uint8_t VolumeTable(uint8_t volume, uint8_t amplitude);

void InterpretCell(const ChipPlayback& p, int channel);
void ComputeChannel(const ChipPlayback& p, int channel, uint8_t& mixer);
void ComputeFrame(const ChipPlayback& p);
FrameResult PlayPatternFrame(const ChipPlayback& p);
// One frame: the next row when its time has come, then the chip's registers. Returns FrameResult::SongEnded
// after the last position (the player then stands at position 0 again).
FrameResult PlayModuleFrame(const ChipPlayback& p);

}  // namespace halvaren
