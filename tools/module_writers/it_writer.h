// Builds small IT (Impulse Tracker) modules in sample mode, with synthesized samples: the composer's
// tracker songs and the tracker layer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::writers {

struct ItSample {
    std::string Name = "tone";
    std::vector<int8_t> Data;     // 8-bit signed
    bool Loop = true;             // loop the whole sample (from loopStart)
    uint32_t C5Speed = 8372;      // samples per second at C-5
    std::vector<int16_t> Data16;  // 16-bit signed; used instead of `data` when not empty
    uint32_t LoopStart = 0;
    uint8_t Volume = 64;          // default volume 0..64
};

// A volume envelope: nodes of (tick, level 0..64); the sustain node holds while the note is on.
struct ItEnvelope {
    std::vector<std::pair<int, int>> Nodes;
    int Sustain = -1;  // node index, -1 none
};

// An instrument plays one sample over the whole keyboard, shaped by its volume envelope (if any).
struct ItInstrument {
    std::string Name = "instrument";
    int Sample = 1;
    int NewNoteAction = 0;  // 0 cut, 1 continue, 2 note off, 3 fade
    int FadeOut = 0;        // 0..1024 per tick after the note is released
    ItEnvelope Volume;      // no nodes: no envelope
};

struct ItCell {
    int Row = 0;
    int Channel = 0;   // 0..63
    int Note = -1;     // 0..119 (60 = C-5), 254 cut, 255 off, -1 none
    int Sample = 0;    // 1.., 0 none
    int Volume = -1;   // 0..64, -1 none
    int Command = 0;   // 1 = A (speed), 2 = B (jump), 3 = C (break), 20 = T (tempo)
    int Param = 0;
};

struct ItPattern {
    int Rows = 64;
    std::vector<ItCell> Cells;
};

struct ItSong {
    std::string Title = "Test";
    int Speed = 6;    // ticks per row
    int Tempo = 125;  // a tick lasts 2.5 / tempo seconds
    int Channels = 4;
    int GlobalVolume = 128;   // 0..128, scales the whole song
    int MixingVolume = 48;    // 0..128, the mixer's gain before the global volume
    std::vector<int> Pans;    // per channel 0..64 (32 = centre); centre when absent
    std::vector<int> Orders;  // pattern numbers; the writer appends the end mark
    std::vector<ItPattern> Patterns;
    std::vector<ItSample> Samples;
    std::vector<ItInstrument> Instruments;  // not empty: instrument mode, cells name instruments
};

std::vector<uint8_t> BuildIt(const ItSong& song);

// One cycle of a square wave, `length` samples long, at the given amplitude.
std::vector<int8_t> SquareCycle(int length = 32, int amplitude = 60);

// A song of `orders` orders, each a pattern of `rows` rows with a note on every other row.
ItSong SimpleItSong(int orders, int rows, int speed);

// Its duration in seconds (no tempo or speed changes in the song).
double SongSeconds(const ItSong& song);

}  // namespace halvaren::writers
