#include "arrangement.h"

#include <algorithm>
#include <array>
#include <cmath>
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
const char* const Rhythms[] = {
    "x...x...x.x.x...", "x..x..x.x...x...", "x.x.x...x..x....", "x...x..xx.x.x...", "x.......x...x.x.",
    "x..x..x...x.x...", "x.x...x.x.x.x...", "x...x.x...x.x.x.", "..x.x...x.x.x...", "x..x....x..x..x.",
};
const char* const EndingRhythms[] = {
    "x...x...x.......", "x.x.x...........", "x..x..x.........", "x.......x.......",
};
// The same for bars of twelve rows: three beats of four rows (3/4), two dotted beats of six (6/8).
const char* const Rhythms34[] = {
    "x...x...x...", "x.....x.x...", "x...x.x.x...", "x.x.x...x...", "x.......x.x.",
    "x...x...x.x.", "..x.x...x...", "x.....x...x.", "x...x.x...x.", "x.x.....x...",
};
const char* const Endings34[] = {"x...x.......", "x.x.x.......", "x...........", "x.......x...", };
const char* const Rhythms68[] = {
    "x...x.x...x.", "x.x.x.x.x.x.", "x...x.x.x.x.", "x.x.x.x.....", "x.....x...x.",
    "x...x.x.....", "x.x.x.x...x.", "..x.x.x...x.", "x...x.x.x...", "x.x...x...x.",
};
const char* const Endings68[] = {"x.....x.....", "x...x.x.....", "x.x.x.......", "x...........", };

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
        for (int t : chord.Tones) {
            const int p = 60 + chord.Root + (t % 12) + 12 * octave + (near / 12 - 5) * 12;
            if (std::abs(p - near) < bestDistance) bestDistance = std::abs(p - near), best = p;
        }
    return best;
}

std::vector<int> Onsets(const char* pattern) {
    std::vector<int> out;
    for (int i = 0; pattern[i]; ++i)
        if (pattern[i] == 'x') out.push_back(i);
    return out;
}

constexpr int NoFill = -1;
constexpr int StopFill = 3;  // everything pauses for half a bar, the snare leads back in

// A hook's rhythm: a bar with rests and a long note, so the motif is heard as a shape.
const char* const Hooks[] = {
    "x..x..x.........", "x.x.x.......x...", "x...x.......x.x.", "..x.x.x.x.......",
    "x.....x.x.......", "x.......x.x.x...", "x..x..x.x.......", "x...x.x.........",
};
const char* const Hooks34[] = {
    "x..x..x.....", "x.x.x.......", "x...x...x.x.", "..x.x.x.....",
    "x.....x.x...", "x.......x.x.", "x..x....x...", "x...x.x.....",
};
const char* const Hooks68[] = {
    "x...x.x.....", "x.x.x.x.....", "x.....x.x.x.", "..x.x.x.....",
    "x...x.x...x.", "x.x.x.......", "x.....x.....", "x...x.x.x.x.",
};

// A motif: the rhythm of one bar and its pitches as semitones above (or below) its first note.
struct Motif {
    const char* rhythm = nullptr;
    std::vector<int> shape;
    Motif Inverted() const {
        Motif m = *this;
        for (int& v : m.shape) v = -v;
        return m;
    }
};

enum class Role { Opening, Sparse, Plain, Full, Bridge, Breakdown, BuildUp, Ending };

struct Pass {
    std::string section;  // a section name, or the opening's or ending's word
    Role role = Role::Plain;
    int level = 0;        // volume steps
    bool lifted = false;  // after the key change
};

bool IsOpening(const std::string& t) { return t == "intro" || t == "drums" || t == "hook" || t == "solo"; }
bool IsEnding(const std::string& t) { return t == "cold" || t == "tag" || t == "rit" || t == "fade"; }

// What the drums play in one bar: which drums, and whether the bar is the varied one.
struct Kit {
    bool kick = true, snare = true, hat = true;
    bool variation = false;  // the second bar of the two-bar pattern
    bool busy = false;       // hats on every other row: the full passes
    bool driving = false;    // the last return: a kick on every beat, hats on every row
    int volumeShift = 0;     // steps, for build-ups
};

class Composer {
public:
    Composer(const SongSource& s, double dynamics)
        : s_(s), dice_(s.Seed), dynamics_(dynamics), bar_(RowsPerBarOf(s)), block_(bar_ * BarsPerBlock),
          beat_(s.Meter == "6/8" ? 6 : 4), half_(s.Meter == "6/8" ? 6 : 8) {
        scale_.root = s.KeyRoot;
        scale_.steps = s.Minor ? std::vector<int>{0, 2, 3, 5, 7, 8, 10} : std::vector<int>{0, 2, 4, 5, 7, 9, 11};
        centre_ = 60 + (s.KeyRoot + 5) % 12 + 2 + s.Transpose;  // the lead moves around here
        // The song's colour is also its register: a bright song's lead sits up to a tenth higher, a
        // dark one's up to a fifth lower, and the brightest put the bass an octave up.
        centre_ += std::clamp(int(std::lround((s.Colour - 0.5) * 24)), -7, 12);
        bassOctave_ = std::clamp((s.Colour >= 0.75 ? 12 : 0) + 12 * s.BassOctave, -12, 12);
        centre_ += 12 * s.LeadOctave;
        extraKick_ = std::array<int, 4>{14, 7, 11, 6}[size_t(dice_.Below(4))] * bar_ / RowsPerBar;
        hooks_ = s.Meter == "3/4" ? Hooks34 : s.Meter == "6/8" ? Hooks68 : Hooks;
        rhythms_ = s.Meter == "3/4" ? Rhythms34 : s.Meter == "6/8" ? Rhythms68 : Rhythms;
        endings_ = s.Meter == "3/4" ? Endings34 : s.Meter == "6/8" ? Endings68 : EndingRhythms;
    }

    Score Build();

private:
    std::vector<Chord> Bridge();
    std::vector<Pass> Passes(const std::vector<std::string>& tokens, const std::string& bridge) const;
    std::vector<Note> Melody(const std::vector<Chord>& chords, Motif& motif, bool answer);
    void Phrase(const std::vector<Chord>& chords, int firstBar, bool cadence, const Motif* motif, Motif* made, std::vector<Note>& out);
    std::vector<Note> Endings(const std::vector<Note>& theme, const std::vector<Note>& second) const;
    void Harmony(Block& b, int bar, const std::string& style);
    void Bass(Block& b, int bar, bool pedal);
    void Drums(Block& b, int bar, const std::string& style, Kit kit, int fill);
    void Echo(Block& b, int mode);
    void Opening(Block& b, const std::string& kind, const std::vector<Note>& theme);
    void Ending(Block& b, const std::string& kind, const std::vector<Note>& theme);
    int FillKind() { return dice_.Below(4); }
    int Clamp(int pitch) const {
        while (pitch > centre_ + 12) pitch -= 12;
        while (pitch < centre_ - 8) pitch += 12;
        return pitch;
    }
    const Chord& ChordAt(const std::vector<Chord>& chords, int bar, int step) const {
        return chords[size_t(2 * bar + (step >= half_ ? 1 : 0))];
    }
    std::string OtherDrums() const { return s_.Drums == "half" || s_.Drums == "ballad" ? "back" : "half"; }

    const SongSource& s_;
    std::map<std::string, std::vector<Chord>> sections_;  // half-bar chords: the text's and the composer's own
    Dice dice_;
    double dynamics_;  // scales how far quiet passages fall below the loud ones
    Scale scale_;
    int centre_;
    int extraKick_ = 14;  // where the second bar of a drum pattern adds a kick
    int bassOctave_ = 0;  // semitones the bass plays above its usual register
    // The meter: rows a bar and a block, rows a beat (the dotted beat in 6/8), and where a bar's
    // second chord starts.
    int bar_, block_, beat_, half_;
    const char* const* hooks_ = Hooks;
    const char* const* rhythms_ = Rhythms;
    const char* const* endings_ = EndingRhythms;
};


// One phrase of four bars: a motif in the first bar (the one given, or a new one), free bars second
// and fourth, the motif again in the third bar moved onto that bar's chord (a sequence).
void Composer::Phrase(const std::vector<Chord>& chords, int firstBar, bool cadence, const Motif* motif, Motif* made,
                      std::vector<Note>& out) {
    const char* r1 = motif ? motif->rhythm : hooks_[dice_.Below(8)];
    const char* r2 = rhythms_[dice_.Below(10)];
    const char* end = endings_[dice_.Below(4)];
    const char* rhythms[4] = {r1, r2, r1, end};
    int prev = out.empty() ? NearestChordTone(chords[size_t(2 * firstBar)], centre_) : out.back().Pitch;
    std::vector<int> firstBarPitches;
    for (int bar = 0; bar < 4; ++bar) {
        const std::vector<int> onsets = Onsets(rhythms[bar]);
        for (size_t k = 0; k < onsets.size(); ++k) {
            const int step = onsets[k];
            const Chord& chord = ChordAt(chords, firstBar + bar, step);
            int pitch;
            const bool last = bar == 3 && k + 1 == onsets.size();
            if (bar == 0 && motif && k < motif->shape.size()) {
                const int first = k == 0 ? Clamp(NearestChordTone(chord, prev)) : firstBarPitches[0];
                pitch = k == 0 ? first : scale_.Snap(first + motif->shape[k]);
            } else if (bar == 2 && k < firstBarPitches.size()) {
                // The motif again, moved onto this bar's chord.
                const int shift = NearestChordTone(chord, firstBarPitches[0]) - firstBarPitches[0];
                pitch = scale_.Snap(firstBarPitches[k] + shift);
                if (step % half_ == 0) pitch = NearestChordTone(chord, pitch);
            } else if (last) {
                const int root = 60 + (cadence ? scale_.root : chord.Root);
                pitch = root;
                while (pitch < prev - 6) pitch += 12;
                while (pitch > prev + 6) pitch -= 12;
            } else if (step % beat_ == 0) {
                // A chord tone a little way off: the melody moves rather than repeats.
                const int target = prev + (dice_.Chance(50) ? 1 : -1) * (2 + dice_.Below(4));
                pitch = NearestChordTone(chord, target);
                if (pitch == prev) pitch = NearestChordTone(chord, target + (target > prev ? 3 : -3));
            } else {
                int by = dice_.Chance(70) ? 1 : 2;
                if (prev > centre_ + 5 || (prev >= centre_ - 3 && dice_.Chance(50))) by = -by;
                pitch = scale_.Move(prev, by);
            }
            pitch = bar == 0 && motif ? pitch : Clamp(pitch);
            if (bar == 0) firstBarPitches.push_back(pitch);
            Note n;
            n.Row = (firstBar + bar) * bar_ + step;
            n.Pitch = pitch;
            n.Volume = step % beat_ == 0 ? 14 : 12;
            n.Glide = std::abs(pitch - prev) >= 5 && dice_.Chance(s_.Lead == "glide" ? 70 : 20);
            out.push_back(n);
            prev = pitch;
        }
    }
    if (made) {
        made->rhythm = r1;
        made->shape.clear();
        for (int p : firstBarPitches) made->shape.push_back(p - firstBarPitches[0]);
    }
}

// A section's melody, phrase by phrase. The first phrase states the section's motif (`motif`, made
// here when empty; an answer plays the given motif upside down); a later phrase develops it, upside
// down or as it was.
std::vector<Note> Composer::Melody(const std::vector<Chord>& chords, Motif& motif, bool answer) {
    std::vector<Note> out;
    const int bars = int(chords.size()) / 2;
    for (int first = 0; first < bars; first += 4) {
        const bool cadence = first + 4 == bars;
        if (first == 0 && !motif.rhythm) {
            Phrase(chords, first, cadence, nullptr, &motif, out);
        } else {
            const Motif given = answer == (first == 0) ? motif.Inverted() : motif;
            Phrase(chords, first, cadence, &given, nullptr, out);
        }
    }
    const int total = bars * bar_;
    for (size_t i = 0; i < out.size(); ++i) {
        const int next = i + 1 < out.size() ? out[i + 1].Row : total;
        const int gap = next - out[i].Row;
        out[i].Length = gap >= 6 ? gap - 1 : gap;  // long notes are let go a little early
    }
    return out;
}

// The theme with the last bar of each phrase taken from the second melody: the tune stays, its
// cadences change.
std::vector<Note> Composer::Endings(const std::vector<Note>& theme, const std::vector<Note>& second) const {
    auto lastBarOfPhrase = [this](const Note& n) { return n.Row / bar_ % 4 == 3; };
    std::vector<Note> out;
    for (const Note& n : theme)
        if (!lastBarOfPhrase(n)) out.push_back(n);
    for (const Note& n : second)
        if (lastBarOfPhrase(n)) out.push_back(n);
    std::sort(out.begin(), out.end(), [](const Note& x, const Note& y) { return x.Row < y.Row; });
    for (size_t i = 0; i + 1 < out.size(); ++i) out[i].Length = std::min(out[i].Length, out[i + 1].Row - out[i].Row);
    return out;
}

void Composer::Harmony(Block& b, int bar, const std::string& style) {
    const int base = bar * bar_;
    auto add = [&](int step, int length, int volume) {
        Note n;
        const int slot = 2 * bar + (step >= half_ ? 1 : 0);
        n.Row = base + step;
        n.Pitch = 60 + b.Chords[size_t(slot)].Root;
        if (n.Pitch > 66) n.Pitch -= 12;
        n.Pitch += 12 * s_.ChordOctave;
        n.Length = length;
        n.Volume = volume;
        n.Chord = slot;
        b.Harmony.push_back(n);
    };
    const bool split = b.Chords[size_t(2 * bar)].Name != b.Chords[size_t(2 * bar + 1)].Name;
    const int rest = bar_ - half_;
    if (style == "stab") {  // off the beat; in 3/4 on the second and third beats
        if (bar_ == RowsPerBar) for (int step : {2, 6, 10, 14}) add(step, 2, 11);
        else if (beat_ == 4) for (int step : {4, 8}) add(step, 2, 11);
        else for (int step : {2, 4, 8, 10}) add(step, 2, 11);
    } else if (style == "arp") {
        add(0, half_, 11);
        add(half_, rest, 10);
    } else if (style == "pad") {
        if (split) add(0, half_, 10), add(half_, rest, 10);
        else add(0, bar_, 10);
    } else {  // echo: the chord once a bar (each half when it changes), quietly
        if (split) add(0, half_, 8), add(half_, rest, 8);
        else add(0, bar_, 8);
    }
}

// The bass follows each half bar's chord (its slash note when it has one); over a pedal it keeps the
// key's root.
void Composer::Bass(Block& b, int bar, bool pedal) {
    const int base = bar * bar_;
    auto add = [&](int step, int pitch, int length, int volume) {
        Note n;
        n.Row = base + step;
        n.Pitch = pitch + bassOctave_;
        n.Length = length;
        n.Volume = volume;
        b.Bass.push_back(n);
    };
    auto rootAt = [&](int step) {
        const Chord& c = ChordAt(b.Chords, bar, step);
        return 36 + (pedal ? scale_.root : c.Bass);
    };
    auto fifthAt = [&](int step) {
        const Chord& c = ChordAt(b.Chords, bar, step);
        return pedal ? rootAt(step) + 7 : 36 + c.Root + 7;
    };
    const int root = rootAt(0), fifth = fifthAt(0), late = rootAt(half_);
    const Chord& c = b.Chords[size_t(2 * bar)];
    const int third = 36 + c.Root + (c.Tones.size() > 1 ? c.Tones[1] : 4);
    const std::string& style = s_.Bass;
    const int nextBar = bar + 1 < BarsPerBlock ? 36 + b.Chords[size_t(2 * bar + 2)].Bass : fifth + 2;
    if (style == "octave") {
        for (int step = 0; step < bar_; step += 2) {
            const int r = rootAt(step);
            add(step, step % beat_ ? r + 12 : r, 2, step % beat_ ? 12 : 15);
        }
    } else if (beat_ == 6) {  // 6/8: long and short, a dotted beat at a time
        if (style == "buzz" || style == "round") {
            add(0, root, 6, 15);
            add(6, late, 6, 14);
        } else {
            add(0, root, 4, 15);
            add(4, style == "pulse" ? root : fifth, 2, 13);
            add(6, late == root ? fifth : late, 4, 14);
            add(10, pedal ? root : style == "walk" ? nextBar - 1 : late + 12, 2, 13);
        }
    } else if (bar_ != RowsPerBar) {  // 3/4: the root on the first beat, then the others
        if (style == "buzz" || style == "round") {
            add(0, root, 8, 15);
            add(8, late, 4, 14);
        } else if (style == "walk") {
            add(0, root, 4, 15);
            add(4, pedal ? root + 12 : third, 4, 13);
            add(8, late == root ? fifth : late, 4, 14);
        } else if (style == "pulse") {
            add(0, root, 4, 15);
            add(4, fifth, 2, 12);
            add(8, late + 7, 2, 12);
        } else {  // sync
            add(0, root, 3, 15);
            add(3, root, 3, 13);
            add(6, root + 12, 2, 13);
            add(8, late, 4, 14);
        }
    } else if (style == "pulse") {
        for (int step : {0, 3, 6, 8, 11}) add(step, rootAt(step), 2, 14);
        add(14, fifthAt(14), 2, 13);
    } else if (style == "walk") {
        add(0, root, 4, 15);
        add(4, pedal ? root + 12 : third, 4, 13);
        add(8, late == root ? fifth : late, 4, 14);
        add(12, pedal ? root : nextBar - 1, 4, 13);
    } else if (style == "buzz" || style == "round") {
        add(0, root, 6, 15);
        add(6, root, 2, 13);
        add(8, late, 6, 15);
        add(14, fifthAt(14), 2, 13);
    } else {  // sync
        add(0, root, 3, 15);
        add(3, root, 3, 13);
        add(6, root + 12, 4, 14);
        add(10, late, 2, 13);
        add(12, fifthAt(12), 4, 14);
    }
}

void Composer::Drums(Block& b, int bar, const std::string& style, Kit kit, int fill) {
    static const std::map<std::string, std::array<const char*, 3>> kits = {
        // kick, snare, hat
        {"four", {"x...x...x...x...", "....x.......x...", "..x...x...x...x."}},
        {"back", {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."}},
        {"half", {"x...........x...", "........x.......", "x...x...x...x..."}},
        {"break", {"x.........x.....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x."}},
        {"shuffle", {"x.....x...x.....", "....x.......x...", "x..xx..xx..xx..x"}},
        {"ballad", {"x.........x.....", "........x.......", "x...x...x...x..."}},
    };
    // Bars of twelve: a waltz (the kick on the first beat, the snare on the others) and a jig (a beat
    // on each dotted quarter); the sparse beats keep only the backbeat.
    static const std::map<std::string, std::array<const char*, 3>> kits34 = {
        {"four", {"x...........", "....x...x...", "..x...x...x."}},
        {"back", {"x.......x...", "....x.......", "x.x.x.x.x.x."}},
        {"half", {"x...........", "........x...", "x...x...x..."}},
        {"break", {"x.....x.....", "....x...x..x", "x.x.x.x.x.x."}},
        {"shuffle", {"x.....x.....", "....x...x...", "x..xx..xx..x"}},
        {"ballad", {"x...........", "........x...", "x...x...x..."}},
    };
    static const std::map<std::string, std::array<const char*, 3>> kits68 = {
        {"four", {"x.....x.....", "......x.....", "x.x.x.x.x.x."}},
        {"back", {"x.........x.", "......x.....", "x.x.x.x.x.x."}},
        {"half", {"x...........", "......x.....", "x.....x....."}},
        {"break", {"x...x.....x.", "......x...x.", "x.x.x.x.x.x."}},
        {"shuffle", {"x.........x.", "......x.....", "x.xx.xx.xx.x"}},
        {"ballad", {"x...........", "......x.....", "x.....x....."}},
    };
    const auto& table = bar_ == RowsPerBar ? kits : beat_ == 6 ? kits68 : kits34;
    const auto found = table.find(style);
    if (found == table.end()) return;
    const bool soft = style == "ballad";
    const int base = bar * bar_;
    const int fillFrom = fill == NoFill ? bar_ : fill == 1 ? bar_ * 3 / 4 : half_;
    auto hit = [&](int step, Drum d, int volume) { b.Drums.push_back({base + step, d, std::clamp(volume + kit.volumeShift, 1, 15)}); };
    const bool wanted[3] = {kit.kick, kit.snare, kit.hat};
    const Drum drums[3] = {Drum::Kick, Drum::Snare, Drum::Hat};
    for (int d = 0; d < 3; ++d) {
        if (!wanted[d]) continue;
        for (int step = 0; step < fillFrom; ++step) {
            bool on = found->second[size_t(d)][step] == 'x';
            if (kit.variation && d == 0 && step == extraKick_) on = true;
            if (kit.variation && d == 2 && step == bar_ - 1) on = true;
            if (kit.busy && d == 2 && step % 2 == 0) on = true;
            if (kit.driving && (d == 2 || (d == 0 && step % beat_ == 0))) on = true;
            const int volume = d == 2 ? (step % 4 == 2 ? 10 : step % 2 ? 7 : 8) : soft ? 12 : 15;
            if (on) hit(step, drums[d], volume);
        }
    }
    switch (fill) {
    case NoFill: break;
    case 0:  // a snare run that grows louder
        for (int step = half_; step < bar_; step += 2) hit(step, Drum::Snare, 10 + (step + RowsPerBar - bar_) / 3);
        break;
    case 1:  // a roll over the last quarter
        hit(half_, Drum::Kick, 15);
        hit(half_ + 2, Drum::Snare, 13);
        for (int step = bar_ * 3 / 4; step < bar_; ++step) hit(step, Drum::Snare, 9 + (step + RowsPerBar - bar_) / 3);
        break;
    case 2:  // kick and snare answering each other
        for (int step = half_; step < bar_; step += 2) hit(step, step % 4 ? Drum::Snare : Drum::Kick, 13 + (step >= bar_ * 3 / 4));
        break;
    default:  // StopFill: silence, then two snares lead back in
        hit(bar_ - 2, Drum::Snare, 12);
        hit(bar_ - 1, Drum::Snare, 15);
        break;
    }
}

// The echo voice around the lead. Modes: 0 a delayed echo, 1 a third above, 2 an answer an octave
// below half a bar later, 3 the lead doubled an octave away, 4 a counter-line of long chord tones.
void Composer::Echo(Block& b, int mode) {
    auto keep = [&](Note e) {
        e.Glide = false;
        if (e.Row < block_) e.Length = std::min(e.Length, block_ - e.Row), b.Echo.push_back(e);
    };
    if (mode == 4) {
        for (int half = 0; half < 2 * BarsPerBlock; half += 2) {
            const Chord& c = b.Chords[size_t(half)];
            Note e;
            e.Row = half / 2 * bar_;
            const int tone = c.Tones.size() > 1 ? c.Tones[size_t(1 + (half / 2) % 2 * (c.Tones.size() > 2 ? 1 : 0))] : 0;
            e.Pitch = Clamp(60 + c.Root + tone) - 12;
            e.Length = bar_ - 2;
            e.Volume = 10;
            keep(e);
        }
        return;
    }
    for (const Note& n : b.Lead) {
        Note e = n;
        if (mode == 0) e.Row += 3, e.Volume = std::max(1, n.Volume - 5);
        else if (mode == 1) e.Pitch = scale_.Move(n.Pitch, 2), e.Volume = std::max(1, n.Volume - 4);
        else if (mode == 2) e.Row += half_, e.Pitch -= 12, e.Volume = std::max(1, n.Volume - 3);
        else e.Pitch += n.Pitch + 12 <= centre_ + 19 ? 12 : -12, e.Volume = std::max(1, n.Volume - 3);
        keep(e);
    }
}

// A bridge the song text does not write: four chords of the key that start away from where the song's
// sections start, sometimes twice as long with a turn towards the dominant.
std::vector<Chord> Composer::Bridge() {
    // Scale degrees (0 = the key's first); in a minor key the last chord of a turn is a major dominant.
    static const int MajorTurns[][4] = {{3, 4, 2, 5}, {5, 3, 0, 4}, {1, 4, 5, 3}, {3, 5, 1, 4}};
    static const int MinorTurns[][4] = {{5, 6, 2, 2}, {3, 6, 2, 5}, {5, 3, 6, 4}, {3, 0, 5, 4}};
    const auto& table = s_.Minor ? MinorTurns : MajorTurns;
    std::vector<int> starts;
    for (const auto& [name, chords] : s_.Sections) starts.push_back(chords.front().Root);
    int choice = dice_.Below(4);
    for (int tries = 0; tries < 4; ++tries, choice = (choice + 1) % 4) {
        const int root = (scale_.root + scale_.steps[size_t(table[choice][0])]) % 12;
        if (std::find(starts.begin(), starts.end(), root) == starts.end()) break;
    }
    auto triad = [&](int degree, bool majorDominant) {
        Chord c;
        const int at = scale_.steps[size_t(degree)];
        c.Root = c.Bass = (scale_.root + at) % 12;
        const int third = (scale_.steps[size_t((degree + 2) % 7)] - at + 12) % 12;
        const int fifth = (scale_.steps[size_t((degree + 4) % 7)] - at + 12) % 12;
        c.Tones = {0, majorDominant ? 4 : third, fifth};
        c.Name = "degree " + std::to_string(degree + 1);
        return c;
    };
    std::vector<Chord> out;
    for (int d : table[choice]) out.push_back(triad(d, false)), out.push_back(out.back());
    if (dice_.Chance(50)) {  // eight bars: the progression again, turning to the dominant
        for (int i = 0; i < 4; ++i) out.push_back(out[size_t(i)]);
        for (int i = 0; i < 4; ++i) out.push_back(triad(4, s_.Minor));
    }
    return out;
}

}  // namespace

// Without a form in the text: an intro, passes through the main sections (the first sparse), a
// bridge, a breakdown and a build-up over A, the last return with the last section twice, and a
// slowing end. How many passes the middle makes follows the material: a song with few and short
// sections makes fewer, so it stays short rather than long; a song stays between about 45 s and 170 s.
std::vector<std::string> FormOf(const SongSource& s) {
    if (!s.Form.empty()) return s.Form;
    std::vector<std::string> main;
    std::string bridge = "bridge";
    for (const auto& [name, chords] : s.Sections) main.push_back(name);
    if (main.size() >= 3) bridge = main.back(), main.pop_back();
    const double blockSeconds = RowsPerBarOf(s) * BarsPerBlock * s.Speed * 2.5 / s.Tempo;
    auto blocks = [&](const std::string& name) { return s.Sections.count(name) ? int(s.Sections.at(name).size()) / 2 / BarsPerBlock : 1; };
    int mainBlocks = 0;
    for (const std::string& name : main) mainBlocks += blocks(name);
    const int material = mainBlocks + blocks(bridge);
    const int fixed = 2 + blocks(bridge) + 2 * blocks("A") + mainBlocks + blocks(main.back());
    const double longest = material <= 3 ? 100 : material == 4 ? 135 : 170;
    int cycles = 1;
    while (cycles < 3 && (fixed + (cycles + 1) * mainBlocks) * blockSeconds <= longest) ++cycles;
    while (cycles < 4 && (fixed + cycles * mainBlocks) * blockSeconds < 45) ++cycles;
    std::vector<std::string> form = {"intro"};
    for (int c = 0; c < cycles; ++c)
        for (const std::string& name : main) form.push_back(c == 0 && name == "A" ? name + "-" : name);
    for (const char* t : {"", "~", "^"}) form.push_back((*t ? std::string("A") : bridge) + t);
    for (const std::string& name : main) form.push_back(name + "+");
    form.push_back(main.back() + "+");
    form.push_back("rit");
    auto seconds = [&] {
        int total = 0;
        for (const std::string& t : form) {
            std::string name = t;
            if (!name.empty() && std::string("-+~^").find(name.back()) != std::string::npos) name.pop_back();
            total += s.Sections.count(name) ? blocks(name) : 1;
        }
        return total * blockSeconds;
    };
    if (seconds() > 170) form.erase(form.end() - 2);
    for (size_t i = 2; seconds() > 170 && i < form.size() && form[i].find_first_of("~^+") == std::string::npos;)
        if (form[i].rfind("A", 0) != 0) form.erase(form.begin() + long(i));
        else ++i;
    return form;
}

namespace {

std::vector<Pass> Composer::Passes(const std::vector<std::string>& tokens, const std::string& bridge) const {
    std::vector<Pass> out;
    bool lifted = false;
    for (const std::string& t : tokens) {
        Pass p;
        if (IsOpening(t)) {
            p = {t, Role::Opening, -2};
        } else if (IsEnding(t)) {
            p = {t, Role::Ending, t == "cold" ? 0 : -1};
        } else {
            std::string name = t;
            const char mark = std::string("-+~^").find(name.back()) != std::string::npos ? name.back() : ' ';
            if (mark != ' ') name.pop_back();
            const bool isBridge = name == "bridge" || name == bridge;
            if (name == "bridge") name = bridge;
            switch (mark) {
            case '-': p = {name, Role::Sparse, -3}; break;
            case '+': p = {name, Role::Full, 0}; break;
            case '~': p = {name, Role::Breakdown, -4}; break;
            case '^': p = {name, Role::BuildUp, -2}; break;
            default: p = isBridge ? Pass{name, Role::Bridge, -2} : Pass{name, Role::Plain, -2};
            }
        }
        lifted = lifted || p.role == Role::Full;
        p.lifted = lifted;
        out.push_back(p);
    }
    return out;
}

// The song's first block: the band's intro (the chords, the drums coming in), a drum break, the hook
// over the chords, or the motif alone.
void Composer::Opening(Block& b, const std::string& kind, const std::vector<Note>& theme) {
    for (int bar = 0; bar < BarsPerBlock; ++bar) {
        Kit kit;
        kit.variation = bar % 2 == 1;
        if (kind == "intro") {
            Harmony(b, bar, "pad");
            Bass(b, bar, false);
            if (bar >= 2) {
                kit.snare = kit.hat = bar == 3;
                Drums(b, bar, s_.Drums, kit, NoFill);
            }
        } else if (kind == "drums") {
            if (bar >= 2) Bass(b, bar, false);
            Drums(b, bar, s_.Drums, kit, bar == 3 ? FillKind() : NoFill);
        } else if (kind == "hook") {
            Harmony(b, bar, "pad");
            if (bar >= 2) Bass(b, bar, true);
        }
    }
    if (kind == "hook" || kind == "solo") {  // the hook's two bars, twice
        for (int again = 0; again < 2; ++again)
            for (const Note& n : theme)
                if (n.Row < 2 * bar_) {
                    Note m = n;
                    m.Row += again * 2 * bar_;
                    m.Length = std::min(m.Length, (again + 1) * 2 * bar_ - m.Row);
                    b.Lead.push_back(m);
                }
    }
}

// The song's last block. Every ending closes on the tonic chord, which dies away by itself:
// cold stops dead on it after the hook; tag plays the hook's first bar twice more, slowing; rit slows
// over the last bars of the theme's opening; fade plays the theme on while everything grows quieter.
void Composer::Ending(Block& b, const std::string& kind, const std::vector<Note>& theme) {
    const int finalBar = 3, finalRow = finalBar * bar_;
    for (int bar = 0; bar < finalBar; ++bar) {
        Harmony(b, bar, kind == "cold" ? s_.Harmony : "pad");
        Bass(b, bar, kind == "tag");
        Kit kit;
        kit.variation = bar % 2 == 1;
        kit.hat = kind != "rit" || bar == 0;
        Drums(b, bar, s_.Drums, kit, kind == "cold" && bar == 2 ? 2 : NoFill);
    }
    for (const Note& n : theme) {
        if (n.Row >= 3 * bar_) break;
        const bool hookAgain = kind == "tag" && n.Row >= 2 * bar_;
        if (hookAgain) break;
        Note m = n;
        m.Length = std::min(m.Length, finalRow - m.Row);
        b.Lead.push_back(m);
    }
    if (kind == "tag")  // the hook's first bar once more, a bar later
        for (const Note& n : theme)
            if (n.Row < bar_) {
                Note m = n;
                m.Row += 2 * bar_;
                b.Lead.push_back(m);
            }
    // The last chord: the tonic in every voice, held to the end and dying away.
    Chord tonic = ParseChord(std::string("C") + (s_.Minor ? "m" : ""));
    tonic.Root = tonic.Bass = scale_.root;
    b.Chords[6] = b.Chords[7] = tonic;
    Note lead;
    lead.Row = finalRow;
    lead.Pitch = Clamp(60 + scale_.root);
    lead.Length = bar_;
    lead.Volume = 14;
    lead.Last = true;
    b.Lead.push_back(lead);
    Note chord = lead;
    chord.Pitch = 60 + scale_.root > 66 ? 48 + scale_.root : 60 + scale_.root;
    chord.Chord = 6;
    chord.Volume = 11;
    b.Harmony.push_back(chord);
    Note bass = lead;
    bass.Pitch = 36 + scale_.root;
    bass.Volume = 15;
    b.Bass.push_back(bass);
    b.Drums.push_back({finalRow, Drum::Kick, 15});
    b.Drums.push_back({finalRow, Drum::Snare, kind == "cold" ? 15 : 11});
    if (kind == "fade")
        for (auto* part : {&b.Lead, &b.Harmony, &b.Bass})
            for (Note& n : *part) n.Volume = std::max(1, n.Volume - n.Row / 12);
    if (kind == "fade")
        for (Hit& h : b.Drums) h.Volume = std::max(1, h.Volume - h.Row / 12);
    if (kind != "cold") b.Speeds = {{2 * bar_, s_.Speed + 1}, {2 * bar_ + half_, s_.Speed + 2}, {finalRow - 4, s_.Speed + 4}};
    for (size_t i = 0; i + 1 < b.Lead.size(); ++i) b.Lead[i].Length = std::min(b.Lead[i].Length, b.Lead[i + 1].Row - b.Lead[i].Row);
}

Score Composer::Build() {
    std::string bridge = "bridge";
    for (const auto& [name, chords] : s_.Sections)
        if (name != "A" && name != "B") bridge = name;
    for (const auto& [name, chords] : s_.Sections) sections_[name] = chords;
    const std::vector<std::string> tokens = FormOf(s_);
    if (!sections_.count(bridge) && std::find(tokens.begin(), tokens.end(), "bridge") != tokens.end()) sections_[bridge] = Bridge();
    if (!sections_.count(bridge)) sections_[bridge] = Bridge();

    // The theme states a motif; B answers it upside down; the bridge has a motif of its own.
    Motif hook, own;
    std::map<std::string, std::array<std::vector<Note>, 2>> melodies;
    melodies["A"][0] = Melody(sections_.at("A"), hook, false);
    for (const auto& [name, chords] : sections_) {
        if (name == "A") continue;
        Motif answer = hook;
        Motif fresh;
        melodies[name][0] = name == bridge ? Melody(chords, fresh, false) : Melody(chords, answer, true);
    }
    for (const auto& [name, chords] : sections_) {
        Motif second;
        melodies[name][1] = Melody(chords, second, false);
    }
    const std::vector<Pass> form = Passes(tokens, bridge);
    const bool leadOnlyBreakdown = dice_.Chance(50);
    const int keyChange = dice_.Chance(50) ? 2 : 0;
    const int echoStart = dice_.Below(4);
    // The melodies' highest note, which only the last pass of A goes above.
    int themeHigh = 0;
    for (const auto& [name, pair] : melodies)
        for (const auto& line : pair)
            for (const Note& n : line) themeHigh = std::max(themeHigh, n.Pitch);
    size_t lastA = 0;
    for (size_t f = 0; f < form.size(); ++f)
        if (form[f].section == "A" && form[f].role != Role::Breakdown && form[f].role != Role::BuildUp) lastA = f;

    std::map<std::string, int> seen, passes;
    Score score;
    const std::vector<Chord>& a = sections_.at("A");
    for (size_t f = 0; f < form.size(); ++f) {
        const Pass& pass = form[f];
        const std::string& name = pass.section;
        const Role role = pass.role;
        const bool edge = role == Role::Opening || role == Role::Ending;
        const bool lastReturn = f == lastA;
        const std::vector<Chord> chords = edge ? std::vector<Chord>(a.begin(), a.begin() + 2 * BarsPerBlock) : sections_.at(name);
        const int number = edge ? 0 : passes[name]++;
        const auto& pair = melodies[edge ? "A" : name];
        // Every pass plays the section's theme; every other later pass takes the phrases' last bars
        // from the second melody, and the accompaniment changes from pass to pass.
        const std::vector<Note> melody = number % 2 == 1 && role != Role::Full ? Endings(pair[0], pair[1]) : pair[0];
        const int echoMode = role == Role::Full ? 3 : number == 0 ? -1 : (echoStart + number) % 5;
        const std::string nextName = f + 1 < form.size() ? form[f + 1].section : "";
        const std::string harmonyStyle =
            role == Role::Bridge || role == Role::Sparse ? "pad" : number % 3 == 2 ? (s_.Harmony == "stab" ? "arp" : "stab") : s_.Harmony;
        for (size_t first = 0; first < chords.size(); first += 2 * BarsPerBlock) {
            Block b;
            b.Section = name;
            b.Instance = seen[name]++;
            b.Rows = block_;
            b.RowsPerBar = bar_;
            b.ChordStyle = harmonyStyle;
            b.Chords.assign(chords.begin() + long(first), chords.begin() + long(first) + 2 * BarsPerBlock);
            const int offset = int(first) / 2 * bar_;
            // The last return stands above everything else: every other pass, the other full ones
            // too, sits a step below where its role puts it.
            const int level = int(std::lround((pass.level - (lastReturn ? 0 : 1)) * dynamics_));
            if (role == Role::Opening) {
                Opening(b, name, pair[0]);
            } else if (role == Role::Ending) {
                Ending(b, name, pair[0]);
            } else {
                const bool lastBlockOfSection = first + 2 * BarsPerBlock == chords.size();
                const bool buildUp = role == Role::BuildUp && lastBlockOfSection;
                const bool breakdown = role == Role::Breakdown || (role == Role::BuildUp && !buildUp);
                b.LeadRests = (breakdown && !leadOnlyBreakdown) || buildUp;
                b.HarmonyRests = breakdown;
                int fill = NoFill;
                for (int bar = 0; bar < BarsPerBlock; ++bar) {
                    if (!b.HarmonyRests && !(buildUp && bar < 2)) Harmony(b, bar, harmonyStyle);
                    Bass(b, bar, role == Role::Sparse && name == "A");
                    Kit kit;
                    kit.variation = bar % 2 == 1;
                    kit.busy = role == Role::Full;
                    kit.driving = lastReturn;
                    std::string drums = s_.Drums;
                    if (breakdown) {
                        if (leadOnlyBreakdown) continue;  // bass and the lead alone
                        kit.snare = false;                // bass, kick and hats under a silent lead
                    }
                    if (role == Role::Bridge) drums = OtherDrums();  // the bridge: another beat
                    if (role == Role::Sparse) kit.snare = kit.kick = bar % 2 == 0, kit.hat = true;
                    if (buildUp) {  // the drums come back one by one, ever louder
                        kit.snare = bar >= 1;
                        kit.hat = bar >= 2;
                        kit.volumeShift = bar - 3;
                    }
                    int barFill = NoFill;
                    if (bar == 3 && buildUp) barFill = StopFill;
                    else if (bar == 3 && lastBlockOfSection && !breakdown && nextName != name && !nextName.empty()) barFill = FillKind();
                    else if (bar == 3 && !breakdown) kit.variation = dice_.Chance(50);  // the fourth bar varies
                    if (bar == 3) fill = barFill;
                    Drums(b, bar, drums, kit, barFill);
                }
                // Accents at a section's start: kick and snare together.
                if (first == 0 && !breakdown && !buildUp && role != Role::Sparse) {
                    b.Drums.push_back({0, Drum::Snare, 15});
                    b.Drums.push_back({0, Drum::Kick, 15});
                }
                if (fill == StopFill) {  // the drop-out: bass and chords stop for the last half bar
                    const int from = 3 * bar_ + half_;
                    for (auto* part : {&b.Bass, &b.Harmony}) {
                        part->erase(std::remove_if(part->begin(), part->end(), [&](const Note& n) { return n.Row >= from; }), part->end());
                        for (Note& n : *part) n.Length = std::min(n.Length, from - n.Row);
                    }
                }
                if (!b.LeadRests) {
                    for (const Note& n : melody) {
                        if (n.Row < offset || n.Row >= offset + block_) continue;
                        Note m = n;
                        m.Row -= offset;
                        // The bridge sits an octave lower where there is room.
                        if (role == Role::Bridge && m.Pitch - 12 >= centre_ - 10) m.Pitch -= 12;
                        b.Lead.push_back(m);
                    }
                    // The last chorus reaches the melody's highest note: the third bar's top goes up.
                    if (f == lastA && lastBlockOfSection) {
                        auto top = std::max_element(b.Lead.begin(), b.Lead.end(), [this](const Note& x, const Note& y) {
                            return (x.Row / bar_ == 2 ? x.Pitch : -1) < (y.Row / bar_ == 2 ? y.Pitch : -1);
                        });
                        if (top != b.Lead.end() && top->Row / bar_ == 2) {
                            while (top->Pitch <= themeHigh) top->Pitch = scale_.Move(top->Pitch, 1);
                            top->Length = std::max(top->Length, 4);
                        }
                    }
                    if (echoMode >= 0 && role != Role::Sparse) Echo(b, echoMode);
                    b.Counter = echoMode == 4 || (echoMode == 3 && role != Role::Full);
                    if (lastReturn) {
                        // The last return is fuller, not only louder: the lead a step up, its octave
                        // double nearly as loud (on the chip in place of the quiet chords), the bass
                        // a step up under the driving drums.
                        for (Note& n : b.Lead) n.Volume = std::min(15, n.Volume + 1);
                        b.Echo.clear();
                        Echo(b, 3);
                        for (Note& e : b.Echo) e.Volume = std::min(15, e.Volume + 2);
                        for (Note& n : b.Bass) n.Volume = std::min(15, n.Volume + 1);
                        b.Counter = true;
                    }
                }
            }
            for (auto* part : {&b.Lead, &b.Echo, &b.Harmony, &b.Bass})
                for (Note& n : *part) n.Volume = std::clamp(n.Volume + level, 1, 15);
            for (Hit& h : b.Drums) h.Volume = std::clamp(h.Volume + level, 1, 15);
            // The key change lifts everything from the first full pass on, the ending too.
            if (pass.lifted && keyChange) {
                for (auto* part : {&b.Lead, &b.Echo, &b.Harmony, &b.Bass})
                    for (Note& n : *part) n.Pitch += keyChange;
                for (Chord& c : b.Chords) c.Root = (c.Root + keyChange) % 12, c.Bass = (c.Bass + keyChange) % 12;
            }
            std::sort(b.Drums.begin(), b.Drums.end(), [](const Hit& x, const Hit& y) { return x.Row < y.Row; });
            score.Blocks.push_back(std::move(b));
        }
    }
    // Swing: the rows alternate one tick longer and one shorter, around whatever speed the block sets.
    if (s_.Feel == "swing" && s_.Speed >= 2) {
        int speed = s_.Speed;
        for (Block& b : score.Blocks) {
            std::map<int, int> set(b.Speeds.begin(), b.Speeds.end());
            b.Speeds.clear();
            for (int r = 0; r < block_; ++r) {
                if (auto c = set.find(r); c != set.end()) speed = c->second;
                b.Speeds.emplace_back(r, speed + (r % 2 == 0 ? 1 : -1));
            }
        }
    }
    return score;
}

}  // namespace

int RowsPerBarOf(const SongSource& song) { return song.Meter == "4/4" ? RowsPerBar : 12; }

Score Arrange(const SongSource& song, double dynamics) { return Composer(song, dynamics).Build(); }

}  // namespace halvaren::compose
