// A song as its composer writes it: key, tempo, the chords of each section and the styles
// of the parts. The arrangement turns it into notes; the PT3 and IT renderings turn those into files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace halvaren::compose {

struct Chord {
    std::string name;        // as written, e.g. "F#m7"
    int root = 0;            // pitch class 0..11, C = 0
    std::vector<int> tones;  // semitones above the root, the root (0) first
};

struct SongSource {
    std::string path;  // where it was read from, for messages
    std::string title, file;
    bool pt3 = false, it = false;
    int keyRoot = 0;
    bool minor = false;
    int speed = 6;       // ticks per row
    int tempo = 122;     // IT tempo (122 is the chip engine's frame rate)
    int compat = 1;      // PT3 compatibility level 0..2
    int noteTable = 2;   // PT3 tone table
    unsigned seed = 1;
    int transpose = 0;   // moves the lead, in semitones
    std::string bass = "octave", drums = "four", lead = "square", harmony = "arp";
    // 4 or 8 chords, one per bar. A and B are the main sections; a third is the bridge (without
    // one the composer writes its own); the composer makes the form from them.
    std::map<std::string, std::vector<Chord>> sections;
};

// Throws std::runtime_error naming the file and line of the first fault.
SongSource ReadSongSource(const std::string& path);
Chord ParseChord(const std::string& text);

}  // namespace halvaren::compose
