/*
 * Turns a line-based song text into a SongSource in two steps. Each line is split into a key and
 * its values and stored by one chain of cases; rules that span several lines are checked once the
 * whole text is in, so the keys may come in any order. Chord words pass through ParseBar,
 * ParseChord and PitchClass, and a section becomes a flat list of half-bar chords. Form tokens are
 * kept as written and tested against the sections at the end. The chord parsers throw without a
 * position, and ReadSongSource adds the path and line to their messages.
 */
#include "song_source.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace halvaren::compose {

namespace {

// Reads a letter and one optional accidental from `at` and leaves `at` just past them, so the
// caller can tell what follows the note. Only capitals are letters here, which leaves a small "b"
// free to mean flat.
int PitchClass(const std::string& text, size_t& at) {
    static const std::string letters = "CDEFGAB";
    static const int classes[] = {0, 2, 4, 5, 7, 9, 11};
    const size_t k = at < text.size() ? letters.find(text[at]) : std::string::npos;
    if (k == std::string::npos) throw std::runtime_error("a note name starts with A..G: \"" + text + "\"");
    int pc = classes[k];
    ++at;
    if (at < text.size() && text[at] == '#') ++pc, ++at;
    else if (at < text.size() && text[at] == 'b') --pc, ++at;
    // Adding 12 before the remainder keeps a flat C from going negative: Cb is 0 - 1 + 12 = 11,
    // and B# is (12 + 12) % 12 = 0.
    return (pc + 12) % 12;
}

}  // namespace

// Takes the root off the front, cuts a slash bass off the end and looks up what is left as the
// quality. "F#m7" gives root 6 and "m7", so the tones are 0, 3, 7, 10.
Chord ParseChord(const std::string& text) {
    Chord c;
    c.Name = text;
    size_t at = 0;
    c.Root = PitchClass(text, at);
    std::string quality = text.substr(at);
    c.Bass = c.Root;
    // The slash part has to go before the lookup, since the table knows bare qualities only. "F/C"
    // leaves an empty quality, which is the major triad.
    if (const size_t slash = quality.find('/'); slash != std::string::npos) {
        size_t bassAt = 0;
        c.Bass = PitchClass(quality.substr(slash + 1), bassAt);
        // bassAt counts the characters the bass note used. In "Dm/F#" the quality is "m/F#", and 2
        // + 1 + 1 matches its size of 4; "C/Gm" gives 1 + 0 + 1 against 3 and is refused.
        if (bassAt + slash + 1 != quality.size()) throw std::runtime_error("a bass note after '/' is one note: \"" + text + "\"");
        quality.erase(slash);
    }
    // Qualities match exactly, so a new spelling needs its own entry. Tones may pass the octave:
    // the 14 in "add9" is a ninth, 12 + 2.
    static const std::map<std::string, std::vector<int>> shapes = {
        {"", {0, 4, 7}},        {"m", {0, 3, 7}},       {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
        {"maj7", {0, 4, 7, 11}}, {"sus4", {0, 5, 7}},    {"dim", {0, 3, 6}},   {"sus2", {0, 2, 7}},
        {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 14}}, {"6", {0, 4, 7, 9}},  {"m6", {0, 3, 7, 9}},
    };
    const auto it = shapes.find(quality);
    if (it == shapes.end()) throw std::runtime_error("unknown chord quality in \"" + text + "\"");
    c.Tones = it->second;
    return c;
}

// The result has two chords whether or not there is a "+", which lets a caller count half bars.
// Only the first "+" splits: in "C+G+F" the second half is "G+F", and ParseChord rejects its
// quality. An empty half fails in PitchClass.
std::vector<Chord> ParseBar(const std::string& text) {
    const size_t plus = text.find('+');
    if (plus == std::string::npos) return {ParseChord(text), ParseChord(text)};
    return {ParseChord(text.substr(0, plus)), ParseChord(text.substr(plus + 1))};
}

namespace {

bool FormToken(const std::string& token, const SongSource& s) {
    static const std::set<std::string> openings = {"intro", "drums", "hook", "solo"}, endings = {"cold", "tag", "rit", "fade"};
    if (openings.count(token) || endings.count(token)) return true;
    std::string name = token;
    // One mark at most comes off, so "A+" is looked up as "A". Openings and endings were matched
    // before this, so they take no mark.
    if (!name.empty() && std::string("-+~^").find(name.back()) != std::string::npos) name.pop_back();
    return name == "bridge" || s.Sections.count(name);
}

}  // namespace

SongSource ReadSongSource(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open");
    SongSource s;
    s.Path = path;
    std::string line;
    int number = 0, formLine = 0;
    // Captures `number` by reference, so a message carries the line being read at the time of the
    // call. After the loop that is the last line, unless `number` is set again.
    auto fail = [&](const std::string& what) { throw std::runtime_error(path + ":" + std::to_string(number) + ": " + what); };
    while (std::getline(in, line)) {
        ++number;
        // A comment starts with '#' at the line's start or after a blank ('#' is also a sharp).
        for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1))
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                line.erase(at);
                break;
            }
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::string rest;
        std::getline(words, rest);
        // When nothing follows the key, find_first_not_of gives npos and the whole string is
        // erased; on the next line npos + 1 wraps to 0, which is harmless on an empty string.
        rest.erase(0, rest.find_first_not_of(" \t"));
        rest.erase(rest.find_last_not_of(" \t") + 1);
        std::istringstream values(rest);
        try {
            if (key == "title") {
                s.Title = rest;
            } else if (key == "file") {
                s.File = rest;
            } else if (key == "formats") {
                for (std::string f; values >> f;) {
                    if (f == "pt3") s.Pt3 = true;
                    else if (f == "it") s.It = true;
                    else fail("formats are pt3 and it");
                }
            } else if (key == "key") {
                std::string root, mode;
                values >> root >> mode;
                size_t at = 0;
                s.KeyRoot = PitchClass(root, at);
                if (mode != "major" && mode != "minor") fail("key: <note> major|minor");
                s.Minor = mode == "minor";
            } else if (key == "speed") {
                values >> s.Speed;
            } else if (key == "tempo") {
                values >> s.Tempo;
            } else if (key == "compat") {
                values >> s.Compat;
            } else if (key == "table") {
                values >> s.NoteTable;
            } else if (key == "seed") {
                values >> s.Seed;
            } else if (key == "transpose") {
                values >> s.Transpose;
            } else if (key == "bass") {
                values >> s.Bass;
            } else if (key == "drums") {
                values >> s.Drums;
            } else if (key == "lead") {
                values >> s.Lead;
            } else if (key == "harmony") {
                values >> s.Harmony;
            } else if (key == "section") {
                std::string name;
                values >> name;
                std::vector<Chord> chords;
                for (std::string c; values >> c;)
                    for (const Chord& half : ParseBar(c)) chords.push_back(half);
                if (chords.size() != 8 && chords.size() != 16) fail("a section has 4 or 8 bars, one chord or two (\"Dm+G7\") each");
                s.Sections[name] = chords;
            } else if (key == "form") {
                // The tokens can be judged only when all sections are known, so the line is
                // remembered for messages raised after the loop.
                formLine = number;
                for (std::string token; values >> token;) s.Form.push_back(token);
                if (s.Form.empty()) fail("form: the passes of the song in order");
            } else if (key == "feel") {
                values >> s.Feel;
                if (s.Feel != "straight" && s.Feel != "swing") fail("feel: straight or swing");
            } else if (key == "meter") {
                values >> s.Meter;
                if (s.Meter != "4/4" && s.Meter != "3/4" && s.Meter != "6/8") fail("meter: 4/4, 3/4 or 6/8");
            } else if (key == "register") {
                values >> s.LeadOctave >> s.BassOctave;
                // This test must come before the optional third read, which sets the same fail
                // flag when the line has only two numbers. The general check below would not catch
                // a missing second number, because the stream is then at its end.
                if (values.fail()) fail("register: <lead octaves> <bass octaves> [<chord octaves>]");
                values >> s.ChordOctave;  // optional: a missing one reads as 0
                if (std::abs(s.LeadOctave) > 1 || std::abs(s.BassOctave) > 1 || std::abs(s.ChordOctave) > 1)
                    fail("register: <lead octaves -1..1> <bass octaves -1..1> [<chord octaves -1..1>]");
            } else if (key == "kit") {
                values >> s.KickHz >> s.KickDecay >> s.SnareColour;
                if (s.KickHz < 30 || s.KickHz > 120 || s.KickDecay < 3 || s.KickDecay > 30 || s.SnareColour < 0 || s.SnareColour > 1)
                    fail("kit: <kick Hz 30..120> <kick decay 3..30 per s> <snare colour 0..1>");
            } else if (key == "colour") {
                values >> s.Colour;
                if (s.Colour < 0 || s.Colour > 1) fail("colour: 0 (dull) .. 1 (bright)");
            } else {
                fail("unknown key \"" + key + "\"");
            }
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Messages from fail already begin with the path and go on unchanged; those from the
            // chord parsers do not, and get the path and line here.
            if (what.rfind(path, 0) == 0) throw;
            fail(what);
        }
        // A loop that reads until the values run out sets both fail and eof, which is no error.
        // "tempo quick" fails with text still unread, so only fail is set and the line is refused.
        if (values.fail() && !values.eof()) fail("bad value for \"" + key + "\"");
    }
    if (s.Title.empty() || s.File.empty()) fail("title and file are required");
    if (!s.Pt3 && !s.It) fail("formats: pt3, it or both");
    if (s.Speed < 1 || s.Speed > 31 || s.Tempo < 32 || s.Tempo > 255) fail("speed 1..31, tempo 32..255");
    if (s.Compat < 0 || s.Compat > 2 || s.NoteTable < 0 || s.NoteTable > 3) fail("compat 0..2, table 0..3");
    if (!s.Sections.count("A")) fail("every song has a section A");
    // Tested only when PT3 output is asked for; a song for IT alone may combine these styles.
    if (s.Pt3 && s.Lead == "tri" && (s.Bass == "buzz" || s.Bass == "round"))
        fail("lead tri and bass " + s.Bass + " would share the chip's one envelope");
    // The form names only sections the text has, an opening only first and an ending only last.
    for (size_t i = 0; i < s.Form.size(); ++i) {
        const std::string& t = s.Form[i];
        number = formLine;
        if (!FormToken(t, s)) fail("form: \"" + t + "\" is no section, opening or ending of this song");
        const bool opening = t == "intro" || t == "drums" || t == "hook" || t == "solo";
        const bool ending = t == "cold" || t == "tag" || t == "rit" || t == "fade";
        // In "intro A B+ cold" the ending has i = 3, and 3 + 1 equals the size of 4. A lone "cold"
        // passes here as both first and last, but the section A test below refuses it.
        if ((opening && i != 0) || (ending && i + 1 != s.Form.size())) fail("form: \"" + t + "\" stands " + (opening ? "first" : "last"));
    }
    // An empty form is allowed and skips this test. Matching the start of the token lets marked
    // passes such as "A-" or "A^" count.
    if (!s.Form.empty() && std::none_of(s.Form.begin(), s.Form.end(), [](const std::string& t) { return t.rfind("A", 0) == 0; })) {
        number = formLine;
        fail("form: the song plays section A");
    }
    return s;
}

}  // namespace halvaren::compose
