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
    int row = 0;
    int pitch = 60;   // semitones, 60 = middle C
    int length = 1;   // rows
    int volume = 15;  // 1..15
    int chord = -1;   // harmony notes: index of the block's chord
    bool glide = false;
    bool last = false;  // the song's last chord: it dies away by itself
};

enum class Drum { Kick, Snare, Hat };
struct Hit {
    int row = 0;
    Drum drum = Drum::Kick;
    int volume = 15;
};

struct Block {
    std::string section;  // "I", "O" or a section name
    int rows = RowsPerBlock;        // BarsPerBlock bars of the meter
    int rowsPerBar = RowsPerBar;
    int instance = 0;     // how many blocks of this section came before
    std::vector<Chord> chords;  // eight, one per half bar
    std::vector<Note> lead, echo, harmony, bass;
    std::vector<Hit> drums;
    std::vector<std::pair<int, int>> speeds;  // (row, ticks per row) changes
    bool gate = false;                        // harmony played on/off (tremolo)
    bool counter = false;                     // the echo voice plays in place of the chords (the chip's third channel)
    std::string chordStyle;                   // the chords' style in this block (the song's, or another for a change)
    // Parts left out for the whole block (a breakdown, the start of a build-up): the renderings stop
    // what still sounds from the block before.
    bool leadRests = false, harmonyRests = false, bassRests = false;
};

struct Score {
    std::vector<Block> blocks;
    int rows() const {
        int n = 0;
        for (const Block& b : blocks) n += b.rows;
        return n;
    }
};

// The song's passes as the composer plays them: the text's form, or one of the composer's own.
std::vector<std::string> FormOf(const SongSource& song);

// `dynamics` scales the volume steps by which quiet passages (intro, first pass, bridge, breakdown,
// build-up) fall below the loud ones: 1 as written, less for a flatter song, more for a deeper one.
Score Arrange(const SongSource& song, double dynamics = 1.0);

}  // namespace halvaren::compose
