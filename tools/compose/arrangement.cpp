#include "arrangement.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

namespace halvaren::compose {

namespace {

// A small deterministic generator (xorshift32); the same seed always gives the same song.
class Dice {
public:
    explicit Dice(unsigned seed) : state_(seed * 2654435761u + 1) {}
    unsigned Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Below(int n) { return int(Next() % unsigned(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    unsigned state_;
};

// Onset patterns of one bar, 'x' = a note starts.
const char* const kRhythms[] = {
    "x...x...x.x.x...", "x..x..x.x...x...", "x.x.x...x..x....", "x...x..xx.x.x...", "x.......x...x.x.",
    "x..x..x...x.x...", "x.x...x.x.x.x...", "x...x.x...x.x.x.", "..x.x...x.x.x...", "x..x....x..x..x.",
};
const char* const kEndings[] = {
    "x...x...x.......", "x.x.x...........", "x..x..x.........", "x.......x.......",
};

struct Scale {
    int root;
    std::vector<int> steps;  // pitch classes relative to the root
    bool Contains(int pitch) const {
        const int pc = ((pitch - root) % 12 + 12) % 12;
        return std::find(steps.begin(), steps.end(), pc) != steps.end();
    }
    // The scale note `by` steps from `pitch` (which need not be in the scale).
    int Move(int pitch, int by) const {
        int p = pitch;
        const int dir = by > 0 ? 1 : -1;
        for (int n = 0; n != by;) {
            p += dir;
            if (Contains(p)) n += dir;
        }
        return p;
    }
    int Snap(int pitch) const {
        for (int d = 0; d < 6; ++d) {
            if (Contains(pitch - d)) return pitch - d;
            if (Contains(pitch + d)) return pitch + d;
        }
        return pitch;
    }
};

int NearestChordTone(const Chord& chord, int near) {
    int best = near, bestDistance = 99;
    for (int octave = -2; octave <= 2; ++octave)
        for (int t : chord.tones) {
            const int p = 60 + chord.root + (t % 12) + 12 * octave + (near / 12 - 5) * 12;
            if (std::abs(p - near) < bestDistance) bestDistance = std::abs(p - near), best = p;
        }
    return best;
}

std::vector<int> Onsets(const char* pattern) {
    std::vector<int> out;
    for (int i = 0; i < RowsPerBar; ++i)
        if (pattern[i] == 'x') out.push_back(i);
    return out;
}

class Composer {
public:
    explicit Composer(const SongSource& s) : s_(s), dice_(s.seed) {
        scale_.root = s.keyRoot;
        scale_.steps = s.minor ? std::vector<int>{0, 2, 3, 5, 7, 8, 10} : std::vector<int>{0, 2, 4, 5, 7, 9, 11};
        centre_ = 60 + (s.keyRoot + 5) % 12 + 2 + s.transpose;  // the lead moves around here
    }

    Score Build();

private:
    std::vector<Note> Melody(const std::vector<Chord>& chords);
    void Phrase(const std::vector<Chord>& chords, int firstBar, bool cadence, std::vector<Note>& out);
    void Harmony(Block& b, int bar, bool outro);
    void Bass(Block& b, int bar, const Chord* next);
    void Drums(Block& b, int bar, bool fill, int density);
    int Clamp(int pitch) const {
        while (pitch > centre_ + 12) pitch -= 12;
        while (pitch < centre_ - 8) pitch += 12;
        return pitch;
    }

    const SongSource& s_;
    Dice dice_;
    Scale scale_;
    int centre_;
};

void Composer::Phrase(const std::vector<Chord>& chords, int firstBar, bool cadence, std::vector<Note>& out) {
    const char* r1 = kRhythms[dice_.Below(10)];
    const char* r2 = kRhythms[dice_.Below(10)];
    const char* end = kEndings[dice_.Below(4)];
    const char* rhythms[4] = {r1, r2, r1, end};
    int prev = out.empty() ? NearestChordTone(chords[size_t(firstBar)], centre_) : out.back().pitch;
    std::vector<int> firstBarPitches;
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = chords[size_t(firstBar + bar)];
        const std::vector<int> onsets = Onsets(rhythms[bar]);
        for (size_t k = 0; k < onsets.size(); ++k) {
            const int step = onsets[k];
            int pitch;
            const bool last = bar == 3 && k + 1 == onsets.size();
            if (bar == 2 && k < firstBarPitches.size()) {
                // The motif again, moved onto this bar's chord.
                const int shift = NearestChordTone(chord, firstBarPitches[0]) - firstBarPitches[0];
                pitch = scale_.Snap(firstBarPitches[k] + shift);
                if (step % 8 == 0) pitch = NearestChordTone(chord, pitch);
            } else if (last) {
                const int root = 60 + (cadence ? scale_.root : chord.root);
                pitch = root;
                while (pitch < prev - 6) pitch += 12;
                while (pitch > prev + 6) pitch -= 12;
            } else if (step % 4 == 0) {
                // A chord tone a little way off: the melody moves rather than repeats.
                const int target = prev + (dice_.Chance(50) ? 1 : -1) * (2 + dice_.Below(4));
                pitch = NearestChordTone(chord, target);
                if (pitch == prev) pitch = NearestChordTone(chord, target + (target > prev ? 3 : -3));
            } else {
                int by = dice_.Chance(70) ? 1 : 2;
                if (prev > centre_ + 5 || (prev >= centre_ - 3 && dice_.Chance(50))) by = -by;
                pitch = scale_.Move(prev, by);
            }
            pitch = Clamp(pitch);
            if (bar == 0) firstBarPitches.push_back(pitch);
            Note n;
            n.row = (firstBar + bar) * RowsPerBar + step;
            n.pitch = pitch;
            n.volume = step % 4 == 0 ? 14 : 12;
            n.glide = std::abs(pitch - prev) >= 5 && dice_.Chance(s_.lead == "glide" ? 70 : 20);
            out.push_back(n);
            prev = pitch;
        }
    }
}

std::vector<Note> Composer::Melody(const std::vector<Chord>& chords) {
    std::vector<Note> out;
    for (size_t first = 0; first < chords.size(); first += 4) Phrase(chords, int(first), first + 4 == chords.size(), out);
    const int total = int(chords.size()) * RowsPerBar;
    for (size_t i = 0; i < out.size(); ++i) {
        const int next = i + 1 < out.size() ? out[i + 1].row : total;
        const int gap = next - out[i].row;
        out[i].length = gap >= 6 ? gap - 1 : gap;  // long notes are let go a little early
    }
    return out;
}

void Composer::Harmony(Block& b, int bar, bool outro) {
    const int base = bar * RowsPerBar;
    auto add = [&](int step, int length, int volume) {
        Note n;
        n.row = base + step;
        n.pitch = 60 + b.chords[size_t(bar)].root;
        if (n.pitch > 66) n.pitch -= 12;
        n.length = length;
        n.volume = volume;
        n.chord = bar;
        b.harmony.push_back(n);
    };
    if (s_.harmony == "stab") {
        for (int step : {2, 6, 10, 14}) add(step, 2, 11);
    } else if (s_.harmony == "pad" || outro) {
        add(0, RowsPerBar, 10);
    } else if (s_.harmony == "arp") {
        add(0, 8, 11);
        add(8, 8, 10);
    } else {  // echo: the chord once a bar, quietly
        add(0, RowsPerBar, 8);
    }
}

void Composer::Bass(Block& b, int bar, const Chord* next) {
    const Chord& c = b.chords[size_t(bar)];
    const int root = 36 + c.root;
    const int fifth = root + 7, third = root + (c.tones.size() > 1 ? c.tones[1] : 4);
    const int base = bar * RowsPerBar;
    auto add = [&](int step, int pitch, int length, int volume) {
        Note n;
        n.row = base + step;
        n.pitch = pitch;
        n.length = length;
        n.volume = volume;
        b.bass.push_back(n);
    };
    const std::string& style = s_.bass;
    if (style == "octave") {
        for (int step = 0; step < RowsPerBar; step += 2) add(step, step % 4 ? root + 12 : root, 2, step % 4 ? 12 : 15);
    } else if (style == "pulse") {
        for (int step : {0, 3, 6, 8, 11}) add(step, root, 2, 14);
        add(14, fifth, 2, 13);
    } else if (style == "walk") {
        const int approach = next ? 36 + next->root - 1 : fifth + 2;
        add(0, root, 4, 15);
        add(4, third, 4, 13);
        add(8, fifth, 4, 14);
        add(12, approach, 4, 13);
    } else if (style == "buzz") {
        add(0, root, 6, 15);
        add(6, root, 2, 13);
        add(8, root, 6, 15);
        add(14, fifth, 2, 13);
    } else {  // sync
        add(0, root, 3, 15);
        add(3, root, 3, 13);
        add(6, root + 12, 4, 14);
        add(10, root, 2, 13);
        add(12, fifth, 4, 14);
    }
}

void Composer::Drums(Block& b, int bar, bool fill, int density) {
    static const std::map<std::string, std::array<const char*, 3>> kits = {
        // kick, snare, hat
        {"four", {"x...x...x...x...", "....x.......x...", "..x...x...x...x."}},
        {"back", {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."}},
        {"half", {"x...........x...", "........x.......", "x...x...x...x..."}},
        {"break", {"x.........x.....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x."}},
        {"shuffle", {"x.....x...x.....", "....x.......x...", "x..xx..xx..xx..x"}},
    };
    const auto kit = kits.find(s_.drums);
    if (kit == kits.end() || density == 0) return;
    const int base = bar * RowsPerBar;
    const Drum drums[3] = {Drum::Kick, Drum::Snare, Drum::Hat};
    for (int d = 0; d < 3; ++d) {
        if (density == 1 && d != 0) continue;  // the kick alone
        for (int step = 0; step < RowsPerBar; ++step) {
            if (fill && step >= 8) continue;
            if (kit->second[size_t(d)][step] == 'x') b.drums.push_back({base + step, drums[d], d == 2 ? 9 : 15});
        }
    }
    if (fill)
        for (int step = 8; step < RowsPerBar; step += 2) b.drums.push_back({base + step, Drum::Snare, 10 + step / 3});
}

Score Composer::Build() {
    // Two melodies per section: the theme, and a second verse that later repeats use in turn.
    std::map<std::string, std::array<std::vector<Note>, 2>> melodies;
    for (const auto& [name, chords] : s_.sections) melodies[name] = {Melody(chords), Melody(chords)};
    const std::vector<Chord>& a = s_.sections.at("A");
    std::map<std::string, int> seen;
    Score score;
    for (size_t f = 0; f < s_.form.size(); ++f) {
        const std::string& name = s_.form[f];
        const bool intro = name == "I", outro = name == "O";
        std::vector<Chord> chords = intro || outro ? std::vector<Chord>(a.begin(), a.begin() + 4) : s_.sections.at(name);
        if (outro) chords[3] = ParseChord(std::string("C") + (s_.minor ? "m" : ""));
        if (outro) chords[3].root = scale_.root;
        const int variant = intro || outro ? 0 : (seen[name] / 2) % 2;
        const std::vector<Note>& melody = melodies[intro || outro ? "A" : name][size_t(variant)];
        const std::string nextName = f + 1 < s_.form.size() ? s_.form[f + 1] : "";
        for (size_t first = 0; first < chords.size(); first += BarsPerBlock) {
            Block b;
            b.section = name;
            b.instance = seen[name]++;
            b.chords.assign(chords.begin() + long(first), chords.begin() + long(first) + BarsPerBlock);
            const int offset = int(first) * RowsPerBar;
            const bool lastBlockOfSection = first + BarsPerBlock == chords.size();
            for (int bar = 0; bar < BarsPerBlock; ++bar) {
                const Chord* next = bar + 1 < BarsPerBlock ? &b.chords[size_t(bar + 1)] : nullptr;
                Harmony(b, bar, outro);
                Bass(b, bar, next);
                int density = 2;
                if (intro) density = bar < 2 ? 0 : (bar == 2 ? 1 : 2);
                const bool fill = bar == 3 && lastBlockOfSection && !outro && nextName != name && !nextName.empty();
                if (!(outro && bar == 3)) Drums(b, bar, fill, density);
            }
            if (outro) b.drums.push_back({3 * RowsPerBar, Drum::Snare, 15});
            if (!intro) {
                for (const Note& n : melody) {
                    if (n.row < offset || n.row >= offset + RowsPerBlock) continue;
                    Note m = n;
                    m.row -= offset;
                    if (outro && m.row >= 2 * RowsPerBar) continue;
                    b.lead.push_back(m);
                }
                if (outro) {
                    Note last;
                    last.row = 2 * RowsPerBar;
                    last.pitch = Clamp(60 + scale_.root);
                    last.length = 2 * RowsPerBar;
                    last.volume = 14;
                    if (!b.lead.empty()) b.lead.back().length = std::min(b.lead.back().length, last.row - b.lead.back().row);
                    b.lead.push_back(last);
                }
                if (b.instance > 0 || outro)
                    for (const Note& n : b.lead) {
                        Note e = n;
                        e.row += 3;
                        e.volume = std::max(1, n.volume - 5);
                        e.glide = false;
                        if (e.row < RowsPerBlock) e.length = std::min(e.length, RowsPerBlock - e.row), b.echo.push_back(e);
                    }
            }
            if (outro) {
                b.speeds = {{48, s_.speed + 1}, {56, s_.speed + 3}};
                b.gate = true;
            }
            score.blocks.push_back(std::move(b));
        }
    }
    return score;
}

}  // namespace

Score Arrange(const SongSource& song) { return Composer(song).Build(); }

}  // namespace halvaren::compose
