// A song as its composer writes it: key, tempo, the chords of each section and the styles
// of the parts. The arrangement turns it into notes; the PT3 and IT renderings turn those into files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace halvaren::compose {

struct Chord {
    std::string Name;        // as written, e.g. "F#m7" or "F/C"
    int Root = 0;            // pitch class 0..11, C = 0
    std::vector<int> Tones;  // semitones above the root, the root (0) first
    int Bass = 0;            // the pitch class the bass plays: the root, or the note after a slash
};

struct SongSource {
    std::string Path;  // where it was read from, for messages
    std::string Title, File;
    bool Pt3 = false, It = false;
    int KeyRoot = 0;
    bool Minor = false;
    int Speed = 6;       // ticks per row
    int Tempo = 122;     // IT tempo (122 is the chip engine's frame rate)
    int Compat = 1;      // PT3 compatibility level 0..2
    int NoteTable = 2;   // PT3 tone table
    unsigned Seed = 1;
    int Transpose = 0;   // moves the lead, in semitones
    std::string Bass = "octave", Drums = "four", Lead = "square", Harmony = "arp";
    // "straight", or "swing": the rows alternate long and short (one tick more, one less).
    std::string Feel = "straight";
    // "4/4", "3/4" (three beats of four rows) or "6/8" (two dotted beats of six rows).
    std::string Meter = "4/4";
    // The register of the lead, the bass and the chords, in octaves from where the song's colour
    // puts them.
    int LeadOctave = 0, BassOctave = 0, ChordOctave = 0;
    // The drums' sound: the kick's lowest pitch (Hz) and how fast it dies away (per second), the
    // snare's colour (0 dark .. 1 bright); and the colour of the pitched sounds (0 dull .. 1 bright).
    double KickHz = 48, KickDecay = 9, SnareColour = 0.5, Colour = 0.5;
    // The chords of each section, two per bar (each half bar's chord; a bar written as one chord
    // holds it for both halves): 4 or 8 bars. A and B are the main sections; a third is the bridge
    // (without one the composer writes its own).
    std::map<std::string, std::vector<Chord>> Sections;
    // The form as written (the composer makes one when the text has none): an opening (intro, drums,
    // hook, solo), passes through sections (a name, or "bridge"; after it "-" a sparse pass, "+" a
    // full one, "~" a breakdown, "^" a build-up) and an ending (cold, tag, rit, fade).
    std::vector<std::string> Form;
};

// The half-bar chords of "F", "F/C" or "Dm7+G7" (two chords in one bar).
std::vector<Chord> ParseBar(const std::string& text);

// Throws std::runtime_error naming the file and line of the first fault.
SongSource ReadSongSource(const std::string& path);
Chord ParseChord(const std::string& text);

}  // namespace halvaren::compose
