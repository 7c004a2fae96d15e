// Builds PT3 files from a readable description: the composer writes the collection's songs with it, and
// each test shows its case in a few lines.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace halvaren::writers {

// One sample tick in the file's four bytes.
struct Pt3Tick {
    uint8_t Amplitude = 15;
    int16_t ToneShift = 0;
    bool ToneOn = true;
    bool NoiseOn = false;
    bool EnvelopeOn = false;
    bool ToneAccumulate = false;
    bool OffsetAccumulate = false;
    bool AmpSlide = false;
    bool AmpSlideUp = false;
    int8_t Offset = 0;  // -16..15
    std::array<uint8_t, 4> Bytes() const;
};

struct Pt3Sample {
    uint8_t Loop = 0;
    std::vector<Pt3Tick> Ticks;
    int LengthOverride = -1;  // write this length byte instead of ticks.size()
};

struct Pt3Ornament {
    uint8_t Loop = 0;
    std::vector<int8_t> Offsets;
};

// Channel data as raw byte streams; channel A's stream should end with the end byte 0x00.
struct Pt3Pattern {
    std::array<std::vector<uint8_t>, 3> Channels;
};

struct Pt3Song {
    std::string Identification = "ProTracker 3.5";  // bytes 0..13; the version digit is byte 13
    std::string Title;
    std::string Author;
    uint8_t PatternCountN = 32;  // byte 98
    uint8_t NoteTable = 2;
    uint8_t Delay = 3;
    uint8_t Loop = 0;
    std::map<int, Pt3Sample> Samples;      // 1..31
    std::map<int, Pt3Ornament> Ornaments;  // 1..15
    std::vector<int> Positions;            // pattern numbers (the file stores 3 × number)
    std::map<int, Pt3Pattern> Patterns;    // by file pattern number
};

std::vector<uint8_t> BuildPt3(const Pt3Song& song);

// A Turbo Sound footer: tags are four characters such as "PT3!".
std::vector<uint8_t> TurboSoundFooter(const std::string& tag1, uint16_t size1, const std::string& tag2, uint16_t size2);

// A simple song: one sample (steady tone, amplitude 15), the given patterns, positions 0..n-1.
Pt3Song SimpleSong(std::vector<Pt3Pattern> patterns);

// Cell bytes.
namespace pt3 {
inline uint8_t Note(int n) { return uint8_t(0x50 + n); }
constexpr uint8_t Off = 0xC0;
constexpr uint8_t Empty = 0xD0;
constexpr uint8_t End = 0x00;
inline uint8_t Volume(int v) { return uint8_t(0xC0 + v); }
inline uint8_t Sample(int s) { return uint8_t(0xD0 + s); }
inline uint8_t Ornament(int o) { return uint8_t(0x40 + o); }
inline uint8_t Noise(int n) { return uint8_t(0x20 + n); }
inline uint8_t Skip() { return 0xB1; }
// A channel stream of `rows` cells with the given note on each.
std::vector<uint8_t> Notes(std::initializer_list<int> notes);
}  // namespace pt3

}  // namespace halvaren::writers
