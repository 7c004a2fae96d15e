// Builds small IT (Impulse Tracker) modules in sample mode, with synthesized samples: the composer's
// tracker songs and the tracker layer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::writers {

struct ItSample {
    std::string name = "tone";
    std::vector<int8_t> data;     // 8-bit signed
    bool loop = true;             // loop the whole sample (from loopStart)
    uint32_t c5Speed = 8372;      // samples per second at C-5
    std::vector<int16_t> data16;  // 16-bit signed; used instead of `data` when not empty
    uint32_t loopStart = 0;
    uint8_t volume = 64;          // default volume 0..64
};

// A volume envelope: nodes of (tick, level 0..64); the sustain node holds while the note is on.
struct ItEnvelope {
    std::vector<std::pair<int, int>> nodes;
    int sustain = -1;  // node index, -1 none
};

// An instrument plays one sample over the whole keyboard, shaped by its volume envelope (if any).
struct ItInstrument {
    std::string name = "instrument";
    int sample = 1;
    int newNoteAction = 0;  // 0 cut, 1 continue, 2 note off, 3 fade
    int fadeOut = 0;        // 0..1024 per tick after the note is released
    ItEnvelope volume;      // no nodes: no envelope
};

struct ItCell {
    int row = 0;
    int channel = 0;   // 0..63
    int note = -1;     // 0..119 (60 = C-5), 254 cut, 255 off, -1 none
    int sample = 0;    // 1.., 0 none
    int volume = -1;   // 0..64, -1 none
    int command = 0;   // 1 = A (speed), 2 = B (jump), 3 = C (break), 20 = T (tempo)
    int param = 0;
};

struct ItPattern {
    int rows = 64;
    std::vector<ItCell> cells;
};

struct ItSong {
    std::string title = "Test";
    int speed = 6;    // ticks per row
    int tempo = 125;  // a tick lasts 2.5 / tempo seconds
    int channels = 4;
    int globalVolume = 128;   // 0..128, scales the whole song
    int mixingVolume = 48;    // 0..128, the mixer's gain before the global volume
    std::vector<int> pans;    // per channel 0..64 (32 = centre); centre when absent
    std::vector<int> orders;  // pattern numbers; the writer appends the end mark
    std::vector<ItPattern> patterns;
    std::vector<ItSample> samples;
    std::vector<ItInstrument> instruments;  // not empty: instrument mode, cells name instruments
};

std::vector<uint8_t> BuildIt(const ItSong& song);

// One cycle of a square wave, `length` samples long, at the given amplitude.
std::vector<int8_t> SquareCycle(int length = 32, int amplitude = 60);

// A song of `orders` orders, each a pattern of `rows` rows with a note on every other row.
ItSong SimpleItSong(int orders, int rows, int speed);

// Its duration in seconds (no tempo or speed changes in the song).
double SongSeconds(const ItSong& song);

}  // namespace halvaren::writers
