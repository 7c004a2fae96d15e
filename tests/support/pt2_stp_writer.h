// Builds PT2 and STP files from readable descriptions. Channel data are raw byte streams, as in the
// PT3 writer, so every code of the formats can be written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "module_writers/pt3_writer.h"

namespace halvaren::test {

struct Pt2Sample {
    uint8_t Loop = 0;
    std::vector<std::array<uint8_t, 3>> Ticks;
    int LengthOverride = -1;  // write this length byte instead of ticks.size()
};

struct RawOrnament {
    uint8_t Loop = 0;
    std::vector<int8_t> Offsets;
    int LengthOverride = -1;
};

struct Pt2Song {
    uint8_t Delay = 3;
    uint8_t Loop = 0;
    std::string Title;
    std::map<int, Pt2Sample> Samples;      // 1..31
    std::map<int, RawOrnament> Ornaments;  // 1..15
    std::vector<int> Positions;            // pattern numbers; the writer ends the list with 0xFF
    std::map<int, writers::Pt3Pattern> Patterns;
};

std::vector<uint8_t> BuildPt2(const Pt2Song& song);

// A PT2 tick from its fields.
std::array<uint8_t, 3> Pt2Tick(int amplitude, int toneShift, bool toneOn = true, bool noiseOn = false, int noiseOffset = 0);

struct StpSample {
    uint8_t Loop = 0;  // 128 or more: no loop
    std::vector<std::array<uint8_t, 4>> Ticks;
};

struct StpSong {
    uint8_t Delay = 3;
    bool Identified = true;  // write the identification text before the title
    std::string Title;
    uint8_t Loop = 0;
    std::vector<std::pair<int, int>> Positions;   // (pattern index, transposition)
    std::map<int, writers::Pt3Pattern> Patterns;  // by pattern index
    std::map<int, StpSample> Samples;             // 1..15
    std::map<int, RawOrnament> Ornaments;         // 1..15
};

std::vector<uint8_t> BuildStp(const StpSong& song);

// An STP tick from its fields.
std::array<uint8_t, 4> StpTick(int amplitude, int toneShift = 0, bool toneOn = true, bool noiseOn = false,
                               bool envelopeOn = false, int offset = 0);

}  // namespace halvaren::test
