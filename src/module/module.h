// The in-memory chip-music module: what the importers fill and the module player reads.
//
// Contract:
// - Errors (the whole room): only reading a file fails. A file that cannot be opened or read throws
//   FileError with the system's text (module/module_file.h); a PT3, PT2 or STP module whose structure
//   holds no song, or a file too large for any chip-music module, throws DamagedModuleError, which is a
//   FileError (module/module_loader.h). Bytes that are no module are no error: ReadModuleFile gives
//   type 0, LoadModule imports nothing, and the imports never fail. The module player and the
//   song-length functions never fail; nothing else throws.
// - A module owns its samples, ornaments and patterns; replacing a slot releases the record it held.
// - Importers fill a module on the window's thread while no output runs. Playing only reads it (the
//   player's state, channel settings included, is the engine's), so any number of players may read one
//   module at once; it has no lock of its own and must not change while one plays it.
// - Invariants kept by every importer: the first PositionCount entries of Positions name patterns
//   0..84 that exist; a sample has at most 64 ticks, an ornament at most 255 offsets, a pattern at most
//   256 rows; volumes are at most 15.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace halvaren {

constexpr int MaxPositions = 256;
constexpr int MaxPatterns = 85;   // pattern numbers 0..84
constexpr int MaxSamples = 31;    // sample numbers 1..31
constexpr int MaxOrnaments = 16;  // ornament numbers 0..15
constexpr int MaxSampleTicks = 64;
constexpr int MaxPatternRows = 256;

constexpr uint8_t NoteSoundOff = 254;
constexpr uint8_t NoteNone = 255;

struct SampleTick {
    int16_t ToneShift = 0;
    bool ToneAccumulate = false;
    uint8_t Amplitude = 0;  // 0..15
    bool AmpSlide = false;
    bool AmpSlideUp = false;
    bool EnvelopeOn = false;
    bool OffsetAccumulate = false;
    int8_t Offset = 0;  // -16..15: noise offset with NoiseOn, envelope offset otherwise
    bool ToneOn = false;
    bool NoiseOn = false;
};

struct ModuleSample {
    uint8_t Length = 0;  // ticks in use, 0..64
    uint8_t Loop = 0;
    std::array<SampleTick, MaxSampleTicks> Ticks{};
};

struct ModuleOrnament {
    std::array<int8_t, 256> Offsets{};  // semitones
    int32_t Length = 0;                 // 0..255
    int32_t Loop = 0;
};

// What a pattern cell asks of its channel besides a note.
enum class CellCommand : uint8_t {
    None = 0,
    SlideUp = 1,
    SlideDown = 2,
    Portamento = 3,
    SamplePos = 4,
    OrnamentPos = 5,
    OnOff = 6,
    EnvSlideUp = 9,
    EnvSlideDown = 10,
    Speed = 11,
};

struct PatternCell {
    uint8_t Note = NoteNone;  // 0..95, 254 sound off, 255 no note
    uint8_t Sample = 0;       // 0 no change, 1..31
    uint8_t Ornament = 0;
    uint8_t VolumeLevel = 0;  // 0 no change, 1..15
    uint8_t Envelope = 0;     // 0 no change, 1..14 shape, 15 off
    CellCommand Command = CellCommand::None;
    uint8_t CommandDelay = 0;  // frames between steps
    uint8_t CommandParam = 0;
};

struct PatternRow {
    uint8_t RowNoise = 0;            // 0..31
    uint16_t RowEnvelopePeriod = 0;  // ticks per envelope step
    std::array<PatternCell, 3> Cells{};
};

struct ModulePattern {
    int32_t Length = 0;  // rows in use, 0..256
    std::array<PatternRow, MaxPatternRows> Rows{};
};

struct Module {
    std::string Title;   // UTF-8, as the importers read it (FileTextToUtf8)
    std::string Author;  // UTF-8 too
    uint8_t NoteTable = 2;  // above 3 plays as table 3
    uint8_t StartDelay = 3; // frames per row
    std::array<int32_t, MaxPositions> Positions{};
    int32_t PositionCount = 0;
    int32_t LoopPosition = 0;  // stored, never consulted by the player
    std::array<std::unique_ptr<ModuleSample>, MaxSamples + 1> Samples;  // [0] always empty
    std::array<std::unique_ptr<ModuleOrnament>, MaxOrnaments> Ornaments;
    std::array<std::unique_ptr<ModulePattern>, MaxPatterns> Patterns;
    int32_t CompatLevel = 1;  // 0..2
};

using ModulePtr = std::unique_ptr<Module>;

// A pattern of 64 empty rows (256 rows allocated, all empty).
void NewPattern(std::unique_ptr<ModulePattern>& pattern);

// A copy that owns duplicates of every sample and ornament, with no patterns.
ModulePtr CopyModule(const Module& source);

}  // namespace halvaren
