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

// What the drums play in one bar: which drums, and whether the bar is the varied one.
struct Kit {
    bool kick = true, snare = true, hat = true;
    bool variation = false;  // the second bar of the two-bar pattern
    int volumeShift = 0;     // steps, for build-ups
};

constexpr int kNoFill = -1;
constexpr int kStopFill = 3;  // everything pauses for half a bar, the snare leads back in
constexpr int kMelodyKinds = 8;

class Composer {
public:
    Composer(const SongSource& s, double dynamics) : s_(s), dice_(s.seed), dynamics_(dynamics) {
        scale_.root = s.keyRoot;
        scale_.steps = s.minor ? std::vector<int>{0, 2, 3, 5, 7, 8, 10} : std::vector<int>{0, 2, 4, 5, 7, 9, 11};
        centre_ = 60 + (s.keyRoot + 5) % 12 + 2 + s.transpose;  // the lead moves around here
        extraKick_ = std::array<int, 4>{14, 7, 11, 6}[size_t(dice_.Below(4))];
    }

    Score Build();

private:
    enum class Role { Full, Bridge, Breakdown, BuildUp };
    struct Pass {
        std::string section;  // "I", "O" or a section name
        Role role = Role::Full;
        int level = 0;         // volume steps
        bool lifted = false;   // after the key change
    };
    std::vector<Chord> Bridge();
    std::vector<Pass> Form(const std::vector<std::string>& main, const std::string& bridge);
    std::vector<Note> Melody(const std::vector<Chord>& chords);
    void Phrase(const std::vector<Chord>& chords, int firstBar, bool cadence, std::vector<Note>& out);
    std::vector<Note> Vary(const std::vector<Note>& theme, const std::vector<Note>& second, int kind);
    void Harmony(Block& b, int bar, bool outro);
    void Bass(Block& b, int bar, const Chord* next);
    void Drums(Block& b, int bar, Kit kit, int fill);
    int FillKind() { return dice_.Below(4); }
    int Clamp(int pitch) const {
        while (pitch > centre_ + 12) pitch -= 12;
        while (pitch < centre_ - 8) pitch += 12;
        return pitch;
    }

    const SongSource& s_;
    std::map<std::string, std::vector<Chord>> sections_;  // the text's and the composer's own
    Dice dice_;
    double dynamics_;  // scales how far quiet passages fall below the loud ones
    Scale scale_;
    int centre_;
    int extraKick_ = 14;  // where the second bar of a drum pattern adds a kick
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

void Composer::Drums(Block& b, int bar, Kit kit, int fill) {
    static const std::map<std::string, std::array<const char*, 3>> kits = {
        // kick, snare, hat
        {"four", {"x...x...x...x...", "....x.......x...", "..x...x...x...x."}},
        {"back", {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."}},
        {"half", {"x...........x...", "........x.......", "x...x...x...x..."}},
        {"break", {"x.........x.....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x."}},
        {"shuffle", {"x.....x...x.....", "....x.......x...", "x..xx..xx..xx..x"}},
    };
    const auto found = kits.find(s_.drums);
    if (found == kits.end()) return;
    const int base = bar * RowsPerBar;
    const int fillFrom = fill == kNoFill ? RowsPerBar : fill == 1 ? 12 : 8;
    auto hit = [&](int step, Drum d, int volume) { b.drums.push_back({base + step, d, std::clamp(volume + kit.volumeShift, 1, 15)}); };
    const bool wanted[3] = {kit.kick, kit.snare, kit.hat};
    const Drum drums[3] = {Drum::Kick, Drum::Snare, Drum::Hat};
    for (int d = 0; d < 3; ++d) {
        if (!wanted[d]) continue;
        for (int step = 0; step < fillFrom; ++step) {
            bool on = found->second[size_t(d)][step] == 'x';
            if (kit.variation && d == 0 && step == extraKick_) on = true;
            if (kit.variation && d == 2 && step == RowsPerBar - 1) on = true;
            if (on) hit(step, drums[d], d == 2 ? (step % 4 == 2 ? 10 : 8) : 15);
        }
    }
    switch (fill) {
    case kNoFill: break;
    case 0:  // a snare run that grows louder
        for (int step = 8; step < RowsPerBar; step += 2) hit(step, Drum::Snare, 10 + step / 3);
        break;
    case 1:  // a roll over the last quarter
        hit(8, Drum::Kick, 15);
        hit(10, Drum::Snare, 13);
        for (int step = 12; step < RowsPerBar; ++step) hit(step, Drum::Snare, 9 + step / 3);
        break;
    case 2:  // kick and snare answering each other
        for (int step = 8; step < RowsPerBar; step += 2) hit(step, step % 4 ? Drum::Snare : Drum::Kick, 13 + (step > 11));
        break;
    default:  // kStopFill: silence, then two snares lead back in
        hit(14, Drum::Snare, 12);
        hit(15, Drum::Snare, 15);
        break;
    }
}

// A returning melody changes. Kinds: 0 the theme, 1 the theme with the second melody's endings, 2 the
// second melody, 3 the theme an octave away, 4 the second melody with the theme's endings, 5 the theme
// in another rhythm, 6 the second melody an octave away, 7 the second melody in another rhythm.
std::vector<Note> Composer::Vary(const std::vector<Note>& theme, const std::vector<Note>& second, int kind) {
    auto lastBarOfPhrase = [](const Note& n) { return n.row / RowsPerBar % 4 == 3; };
    auto octave = [&](std::vector<Note> out) {  // where the lead has room
        int high = 0;
        for (const Note& n : out) high = std::max(high, n.pitch);
        const int by = high + 12 <= centre_ + 19 ? 12 : -12;
        for (Note& n : out) n.pitch += by;
        return out;
    };
    auto rhythm = [&](const std::vector<Note>& body) {  // long notes split in two, the second a step away
        std::vector<Note> out;
        for (const Note& n : body) {
            if (n.length >= 4) {
                Note a = n, b = n;
                a.length = n.length / 2;
                b.row = n.row + a.length;
                b.length = n.length - a.length;
                b.pitch = scale_.Move(n.pitch, n.pitch > centre_ ? -1 : 1);
                b.volume = std::max(1, n.volume - 1);
                b.glide = false;
                out.push_back(a);
                out.push_back(b);
            } else {
                out.push_back(n);
            }
        }
        return out;
    };
    auto endings = [&](const std::vector<Note>& body, const std::vector<Note>& ends) {
        std::vector<Note> out;
        for (const Note& n : body)
            if (!lastBarOfPhrase(n)) out.push_back(n);
        for (const Note& n : ends)
            if (lastBarOfPhrase(n)) out.push_back(n);
        std::sort(out.begin(), out.end(), [](const Note& x, const Note& y) { return x.row < y.row; });
        for (size_t i = 0; i + 1 < out.size(); ++i) out[i].length = std::min(out[i].length, out[i + 1].row - out[i].row);
        return out;
    };
    switch (kind % kMelodyKinds) {
    case 0: return theme;
    case 1: return endings(theme, second);
    case 2: return second;
    case 3: return octave(theme);
    case 4: return endings(second, theme);
    case 5: return rhythm(theme);
    case 6: return octave(second);
    default: return rhythm(second);
    }
}

// A bridge the song text does not write: four chords of the key that start away from where the song's
// sections start, sometimes twice as long with a turn towards the dominant.
std::vector<Chord> Composer::Bridge() {
    // Scale degrees (0 = the key's first); in a minor key the last chord of a turn is a major dominant.
    static const int kMajor[][4] = {{3, 4, 2, 5}, {5, 3, 0, 4}, {1, 4, 5, 3}, {3, 5, 1, 4}};
    static const int kMinor[][4] = {{5, 6, 2, 2}, {3, 6, 2, 5}, {5, 3, 6, 4}, {3, 0, 5, 4}};
    const auto& table = s_.minor ? kMinor : kMajor;
    std::vector<int> starts;
    for (const auto& [name, chords] : s_.sections) starts.push_back(chords.front().root);
    int choice = dice_.Below(4);
    for (int tries = 0; tries < 4; ++tries, choice = (choice + 1) % 4) {
        const int root = (scale_.root + scale_.steps[size_t(table[choice][0])]) % 12;
        if (std::find(starts.begin(), starts.end(), root) == starts.end()) break;
    }
    auto triad = [&](int degree, bool majorDominant) {
        Chord c;
        const int at = scale_.steps[size_t(degree)];
        c.root = (scale_.root + at) % 12;
        const int third = (scale_.steps[size_t((degree + 2) % 7)] - at + 12) % 12;
        const int fifth = (scale_.steps[size_t((degree + 4) % 7)] - at + 12) % 12;
        c.tones = {0, majorDominant ? 4 : third, fifth};
        c.name = "degree " + std::to_string(degree + 1);
        return c;
    };
    std::vector<Chord> out;
    for (int d : table[choice]) out.push_back(triad(d, false));
    if (dice_.Chance(50)) {  // eight bars: the progression again, turning to the dominant
        for (int i = 0; i < 2; ++i) out.push_back(out[size_t(i)]);
        out.push_back(triad(4, s_.minor));
        out.push_back(triad(4, s_.minor));
    }
    return out;
}

// The song's form: an intro, passes through the main sections, a bridge, a breakdown and a build-up
// over section A, the last return (sometimes a key higher) with the last main section twice, and an
// outro. How many passes the middle makes follows the material: a song with few and short sections
// makes fewer, so it stays short rather than long; a song stays between about 45 s and 170 s.
std::vector<Composer::Pass> Composer::Form(const std::vector<std::string>& main, const std::string& bridge) {
    const double blockSeconds = RowsPerBlock * s_.speed * 2.5 / s_.tempo;
    auto blocks = [&](const std::string& name) { return int(sections_.at(name).size()) / BarsPerBlock; };
    int mainBlocks = 0;
    for (const std::string& name : main) mainBlocks += blocks(name);
    const int material = mainBlocks + blocks(bridge);
    const int fixed = 2 + blocks(bridge) + 2 * blocks("A") + mainBlocks + blocks(main.back());
    const double longest = material <= 3 ? 100 : material == 4 ? 135 : 170;
    int cycles = 1;
    while (cycles < 3 && (fixed + (cycles + 1) * mainBlocks) * blockSeconds <= longest) ++cycles;
    while (cycles < 4 && (fixed + cycles * mainBlocks) * blockSeconds < 45) ++cycles;

    std::vector<Pass> form;
    form.push_back({"I", Role::Full, -1});
    for (int c = 0; c < cycles; ++c)
        for (const std::string& name : main) form.push_back({name, Role::Full, c == 0 ? (name == "A" ? -2 : -1) : (name == "A" ? -1 : 0)});
    form.push_back({bridge, Role::Bridge, -2});
    form.push_back({"A", Role::Breakdown, -4});
    form.push_back({"A", Role::BuildUp, -2});
    for (const std::string& name : main) form.push_back({name, Role::Full, 0, true});
    form.push_back({main.back(), Role::Full, 0, true});
    form.push_back({"O", Role::Full, -1, true});
    // Long sections at a slow tempo: the last section once only, then a first pass without the
    // sections after A, until the song fits.
    auto seconds = [&] {
        int total = 0;
        for (const Pass& p : form) total += p.section == "I" || p.section == "O" ? 1 : blocks(p.section);
        return total * blockSeconds;
    };
    if (seconds() > 170) form.erase(form.end() - 2);
    for (size_t i = 2; seconds() > 170 && i < form.size() && form[i].role == Role::Full && !form[i].lifted;)
        if (form[i].section != "A") form.erase(form.begin() + long(i));
        else ++i;
    return form;
}

Score Composer::Build() {
    std::vector<std::string> main;
    std::string bridge;
    for (const auto& [name, chords] : s_.sections) main.push_back(name);
    if (main.size() >= 3) {
        bridge = main.back();
        main.pop_back();
    } else {
        bridge = "bridge";
        sections_[bridge] = Bridge();
    }
    for (const std::string& name : main) sections_[name] = s_.sections.at(name);
    if (!sections_.count(bridge)) sections_[bridge] = s_.sections.at(bridge);

    std::map<std::string, std::array<std::vector<Note>, 2>> melodies;
    std::map<std::string, std::vector<int>> kinds;  // each section's melodies in the order they return
    for (const auto& [name, chords] : sections_) {
        melodies[name] = {Melody(chords), Melody(chords)};
        std::vector<int> order = {1, 2, 3, 4, 5, 6, 7};
        for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[size_t(dice_.Below(int(i) + 1))]);
        order.insert(order.begin(), 0);
        kinds[name] = order;
    }
    const std::vector<Chord>& a = sections_.at("A");
    const std::vector<Pass> form = Form(main, bridge);
    const bool leadOnlyBreakdown = dice_.Chance(50);
    const int keyChange = dice_.Chance(50) ? 2 : 0;
    const int echoStart = dice_.Below(3);

    std::map<std::string, int> seen, passes;
    Score score;
    for (size_t f = 0; f < form.size(); ++f) {
        const Pass& pass = form[f];
        const std::string& name = pass.section;
        const Role role = pass.role;
        const bool intro = name == "I", outro = name == "O";
        std::vector<Chord> chords = intro || outro ? std::vector<Chord>(a.begin(), a.begin() + 4) : sections_.at(name);
        if (outro) chords[3] = ParseChord(std::string("C") + (s_.minor ? "m" : ""));
        if (outro) chords[3].root = scale_.root;
        const int number = intro || outro ? 0 : passes[name]++;
        const auto& pair = melodies[intro || outro ? "A" : name];
        const std::vector<Note> melody = Vary(pair[0], pair[1], kinds[intro || outro ? "A" : name][size_t(number) % kMelodyKinds]);
        // The echo voice: on the first pass only in a section's later blocks; later a delayed echo, an
        // answer a third above, or an answer an octave below half a bar later, in turn.
        const int echoMode = number == 0 ? 0 : (echoStart + number) % 3;
        const std::string nextName = f + 1 < form.size() ? form[f + 1].section : "";
        for (size_t first = 0; first < chords.size(); first += BarsPerBlock) {
            Block b;
            b.section = name;
            b.instance = seen[name]++;
            b.chords.assign(chords.begin() + long(first), chords.begin() + long(first) + BarsPerBlock);
            const int offset = int(first) * RowsPerBar;
            const bool lastBlockOfSection = first + BarsPerBlock == chords.size();
            const bool buildUp = role == Role::BuildUp && lastBlockOfSection;
            const bool breakdown = role == Role::Breakdown || (role == Role::BuildUp && !buildUp);
            const bool bridgePass = role == Role::Bridge;
            b.leadRests = (breakdown && !leadOnlyBreakdown) || buildUp;
            b.harmonyRests = breakdown;
            b.bassRests = false;
            const int level = int(std::lround(pass.level * dynamics_));
            int fill = kNoFill;
            for (int bar = 0; bar < BarsPerBlock; ++bar) {
                const Chord* next = bar + 1 < BarsPerBlock ? &b.chords[size_t(bar + 1)] : nullptr;
                if (!b.harmonyRests && !(buildUp && bar < 2)) Harmony(b, bar, outro);
                Bass(b, bar, next);
                Kit kit;
                kit.variation = bar % 2 == 1;
                if (intro) {
                    if (bar < 2) continue;
                    kit.snare = kit.hat = bar == 3;
                }
                if (breakdown) {
                    if (leadOnlyBreakdown) continue;  // bass and the lead alone
                    kit.snare = false;                // bass, kick and hats under a silent lead
                }
                if (bridgePass) kit.hat = false;  // the bridge: no hats, a lighter floor
                if (buildUp) {  // the drums come back one by one, ever louder
                    kit.snare = bar >= 1;
                    kit.hat = bar >= 2;
                    kit.volumeShift = bar - 3;
                }
                int barFill = kNoFill;
                if (bar == 3 && buildUp) barFill = kStopFill;
                else if (bar == 3 && lastBlockOfSection && !outro && !breakdown && nextName != name && !nextName.empty()) barFill = FillKind();
                else if (bar == 3 && !outro && !breakdown && !intro) kit.variation = dice_.Chance(50);  // the fourth bar varies
                if (bar == 3) fill = barFill;
                if (!(outro && bar == 3)) Drums(b, bar, kit, barFill);
            }
            // Accents at a section's start: kick and snare together.
            if (first == 0 && !intro && !breakdown && !buildUp && !outro) {
                b.drums.push_back({0, Drum::Snare, 15});
                b.drums.push_back({0, Drum::Kick, 15});
            }
            if (outro) b.drums.push_back({3 * RowsPerBar, Drum::Snare, 15});
            if (fill == kStopFill) {  // the drop-out: bass and chords stop for the last half bar
                const int from = 3 * RowsPerBar + 8;
                for (auto* part : {&b.bass, &b.harmony}) {
                    part->erase(std::remove_if(part->begin(), part->end(), [&](const Note& n) { return n.row >= from; }), part->end());
                    for (Note& n : *part) n.length = std::min(n.length, from - n.row);
                }
            }
            if (!intro && !b.leadRests) {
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
                if (echoMode == 1 && !outro) {  // in harmony, a third above
                    for (const Note& n : b.lead) {
                        Note e = n;
                        e.pitch = scale_.Move(n.pitch, 2);
                        e.volume = std::max(1, n.volume - 4);
                        e.glide = false;
                        b.echo.push_back(e);
                    }
                } else if (echoMode == 2 && !outro) {  // an answer an octave below, half a bar later
                    for (const Note& n : b.lead) {
                        Note e = n;
                        e.row += RowsPerBar / 2;
                        e.pitch -= 12;
                        e.volume = std::max(1, n.volume - 3);
                        e.glide = false;
                        if (e.row < RowsPerBlock) e.length = std::min(e.length, RowsPerBlock - e.row), b.echo.push_back(e);
                    }
                } else if (b.instance > 0 || outro) {
                    for (const Note& n : b.lead) {
                        Note e = n;
                        e.row += 3;
                        e.volume = std::max(1, n.volume - 5);
                        e.glide = false;
                        if (e.row < RowsPerBlock) e.length = std::min(e.length, RowsPerBlock - e.row), b.echo.push_back(e);
                    }
                }
            }
            if (outro) {
                b.speeds = {{48, s_.speed + 1}, {56, s_.speed + 3}};
                b.gate = true;
            }
            for (auto* part : {&b.lead, &b.echo, &b.harmony, &b.bass})
                for (Note& n : *part) n.volume = std::clamp(n.volume + level, 1, 15);
            for (Hit& h : b.drums) h.volume = std::clamp(h.volume + level, 1, 15);
            // The key change lifts everything from the last return on, the outro too.
            if (pass.lifted && keyChange) {
                for (auto* part : {&b.lead, &b.echo, &b.harmony, &b.bass})
                    for (Note& n : *part) n.pitch += keyChange;
                for (Chord& c : b.chords) c.root = (c.root + keyChange) % 12;
            }
            score.blocks.push_back(std::move(b));
        }
    }
    return score;
}

}  // namespace

Score Arrange(const SongSource& song, double dynamics) { return Composer(song, dynamics).Build(); }

}  // namespace halvaren::compose
