#include "song_source.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvaren::compose {

namespace {

int PitchClass(const std::string& text, size_t& at) {
    static const std::string letters = "CDEFGAB";
    static const int classes[] = {0, 2, 4, 5, 7, 9, 11};
    const size_t k = at < text.size() ? letters.find(text[at]) : std::string::npos;
    if (k == std::string::npos) throw std::runtime_error("a note name starts with A..G: \"" + text + "\"");
    int pc = classes[k];
    ++at;
    if (at < text.size() && text[at] == '#') ++pc, ++at;
    else if (at < text.size() && text[at] == 'b') --pc, ++at;
    return (pc + 12) % 12;
}

}  // namespace

Chord ParseChord(const std::string& text) {
    Chord c;
    c.name = text;
    size_t at = 0;
    c.root = PitchClass(text, at);
    const std::string quality = text.substr(at);
    static const std::map<std::string, std::vector<int>> shapes = {
        {"", {0, 4, 7}},        {"m", {0, 3, 7}},       {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
        {"maj7", {0, 4, 7, 11}}, {"sus4", {0, 5, 7}},    {"dim", {0, 3, 6}},   {"sus2", {0, 2, 7}},
        {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 14}}, {"6", {0, 4, 7, 9}},  {"m6", {0, 3, 7, 9}},
    };
    const auto it = shapes.find(quality);
    if (it == shapes.end()) throw std::runtime_error("unknown chord quality in \"" + text + "\"");
    c.tones = it->second;
    return c;
}

SongSource ReadSongSource(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open");
    SongSource s;
    s.path = path;
    std::string line;
    int number = 0;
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
        rest.erase(0, rest.find_first_not_of(" \t"));
        rest.erase(rest.find_last_not_of(" \t") + 1);
        std::istringstream values(rest);
        try {
            if (key == "title") {
                s.title = rest;
            } else if (key == "file") {
                s.file = rest;
            } else if (key == "formats") {
                for (std::string f; values >> f;) {
                    if (f == "pt3") s.pt3 = true;
                    else if (f == "it") s.it = true;
                    else fail("formats are pt3 and it");
                }
            } else if (key == "key") {
                std::string root, mode;
                values >> root >> mode;
                size_t at = 0;
                s.keyRoot = PitchClass(root, at);
                if (mode != "major" && mode != "minor") fail("key: <note> major|minor");
                s.minor = mode == "minor";
            } else if (key == "speed") {
                values >> s.speed;
            } else if (key == "tempo") {
                values >> s.tempo;
            } else if (key == "compat") {
                values >> s.compat;
            } else if (key == "table") {
                values >> s.noteTable;
            } else if (key == "seed") {
                values >> s.seed;
            } else if (key == "transpose") {
                values >> s.transpose;
            } else if (key == "bass") {
                values >> s.bass;
            } else if (key == "drums") {
                values >> s.drums;
            } else if (key == "lead") {
                values >> s.lead;
            } else if (key == "harmony") {
                values >> s.harmony;
            } else if (key == "section") {
                std::string name;
                values >> name;
                std::vector<Chord> chords;
                for (std::string c; values >> c;) chords.push_back(ParseChord(c));
                if (chords.size() != 4 && chords.size() != 8) fail("a section has 4 or 8 chords, one per bar");
                s.sections[name] = chords;
            } else {
                fail("unknown key \"" + key + "\"");
            }
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            if (what.rfind(path, 0) == 0) throw;
            fail(what);
        }
        if (values.fail() && !values.eof()) fail("bad value for \"" + key + "\"");
    }
    if (s.title.empty() || s.file.empty()) fail("title and file are required");
    if (!s.pt3 && !s.it) fail("formats: pt3, it or both");
    if (s.speed < 1 || s.speed > 31 || s.tempo < 32 || s.tempo > 255) fail("speed 1..31, tempo 32..255");
    if (s.compat < 0 || s.compat > 2 || s.noteTable < 0 || s.noteTable > 3) fail("compat 0..2, table 0..3");
    if (!s.sections.count("A")) fail("every song has a section A");
    return s;
}

}  // namespace halvaren::compose
