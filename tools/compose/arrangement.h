// The arrangement: a song source turned into the notes of its parts, block by block (a block is four
// bars, one pattern in either format; a bar is sixteen rows in 4/4, twelve in 3/4 and 6/8). Both renderings read the same arrangement, so
// a song made in both formats has the same notes.
#pragma once

#include <vector>

#include "song_source.h"

namespace halvaren::compose {

constexpr int RowsPerBar = 16;  // in 4/4
constexpr int BarsPerBlock = 4;
constexpr int RowsPerBlock = RowsPerBar * BarsPerBlock;  // the most a block holds

// The rows of one bar in the song's meter: four rows a quarter note, two an eighth.
int RowsPerBarOf(const SongSource& song);

struct Note {
    int Row = 0;
    int Pitch = 60;   // semitones, 60 = middle C
    int Length = 1;   // rows
    int Volume = 15;  // 1..15
    int Chord = -1;   // harmony notes: index of the block's chord
    bool Glide = false;
    bool Last = false;  // the song's last chord: it dies away by itself
};

enum class Drum { Kick, Snare, Hat };
struct Hit {
    int Row = 0;
    Drum Kind = Drum::Kick;
    int Volume = 15;
};

struct Block {
    std::string Section;  // "I", "O" or a section name
    int Rows = RowsPerBlock;        // BarsPerBlock bars of the meter
    int RowsPerBar = compose::RowsPerBar;
    int Instance = 0;     // how many blocks of this section came before
    std::vector<Chord> Chords;  // eight, one per half bar
    std::vector<Note> Lead, Echo, Harmony, Bass;
    std::vector<Hit> Drums;
    std::vector<std::pair<int, int>> Speeds;  // (row, ticks per row) changes
    bool Gate = false;                        // harmony played on/off (tremolo)
    bool Counter = false;                     // the echo voice plays in place of the chords (the chip's third channel)
    std::string ChordStyle;                   // the chords' style in this block (the song's, or another for a change)
    // Parts left out for the whole block (a breakdown, the start of a build-up): the renderings stop
    // what still sounds from the block before.
    bool LeadRests = false, HarmonyRests = false, BassRests = false;
};

struct Score {
    std::vector<Block> Blocks;
    int Rows() const {
        int n = 0;
        for (const Block& b : Blocks) n += b.Rows;
        return n;
    }
};

// The song's passes as the composer plays them: the text's form, or one of the composer's own.
std::vector<std::string> FormOf(const SongSource& song);

// `dynamics` scales the volume steps by which quiet passages (intro, first pass, bridge, breakdown,
// build-up) fall below the loud ones: 1 as written, less for a flatter song, more for a deeper one.
Score Arrange(const SongSource& song, double dynamics = 1.0);

}  // namespace halvaren::compose
