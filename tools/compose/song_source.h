// A song as its composer writes it: key, tempo, the chords of each section and the styles
// of the parts. The arrangement turns it into notes; the PT3 and IT renderings turn those into files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace halvaren::compose {

struct Chord {
    std::string name;        // as written, e.g. "F#m7" or "F/C"
    int root = 0;            // pitch class 0..11, C = 0
    std::vector<int> tones;  // semitones above the root, the root (0) first
    int bass = 0;            // the pitch class the bass plays: the root, or the note after a slash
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
    // "straight", or "swing": the rows alternate long and short (one tick more, one less).
    std::string feel = "straight";
    // "4/4", "3/4" (three beats of four rows) or "6/8" (two dotted beats of six rows).
    std::string meter = "4/4";
    // The register of the lead, the bass and the chords, in octaves from where the song's colour
    // puts them.
    int leadOctave = 0, bassOctave = 0, chordOctave = 0;
    // The drums' sound: the kick's lowest pitch (Hz) and how fast it dies away (per second), the
    // snare's colour (0 dark .. 1 bright); and the colour of the pitched sounds (0 dull .. 1 bright).
    double kickHz = 48, kickDecay = 9, snareColour = 0.5, colour = 0.5;
    // The chords of each section, two per bar (each half bar's chord; a bar written as one chord
    // holds it for both halves): 4 or 8 bars. A and B are the main sections; a third is the bridge
    // (without one the composer writes its own).
    std::map<std::string, std::vector<Chord>> sections;
    // The form as written (the composer makes one when the text has none): an opening (intro, drums,
    // hook, solo), passes through sections (a name, or "bridge"; after it "-" a sparse pass, "+" a
    // full one, "~" a breakdown, "^" a build-up) and an ending (cold, tag, rit, fade).
    std::vector<std::string> form;
};

// The half-bar chords of "F", "F/C" or "Dm7+G7" (two chords in one bar).
std::vector<Chord> ParseBar(const std::string& text);

// Throws std::runtime_error naming the file and line of the first fault.
SongSource ReadSongSource(const std::string& path);
Chord ParseChord(const std::string& text);

}  // namespace halvaren::compose
