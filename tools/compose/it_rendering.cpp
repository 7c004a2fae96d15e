// Channels: 0 lead, 1 its echo, 2-4 the chord, 5 bass, 6 kick, 7 snare, 8 hat. Every sample is
// synthesized here; pitched samples sound middle C at the format's C-5, so a note's number is its
// pitch. Instrument n plays sample n.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "module_writers/it_writer.h"
#include "renderings.h"

namespace halvaren::compose {

namespace {

using writers::ItCell;
using writers::ItSample;

constexpr double MiddleC = 261.6255653;
constexpr double Pi = std::numbers::pi;
constexpr int Rate = 22050;

// The instruments' (and their samples') numbers in the file.
constexpr int LeadInstrument = 1, PadInstrument = 2, BassInstrument = 3, KickInstrument = 4, SnareInstrument = 5, HatInstrument = 6;
// Instruments past the samples: the last chord's lead, chord and bass, dying away without a sustain.
constexpr int FinalLeadInstrument = 7, FinalPadInstrument = 8, FinalBassInstrument = 9;
constexpr int LeadChannel = 0, EchoChannel = 1, ChordChannel = 2, BassChannel = 5, KickChannel = 6, SnareChannel = 7,
              HatChannel = 8;

class Noise {
public:
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return double(int32_t(state_)) / 2147483648.0;
    }

private:
    uint32_t state_ = 22222;
};

// Looped samples repeat their mean as a steady offset: take it out.
void RemoveMean(std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    for (double& x : v) x -= sum / double(v.size());
}

std::vector<int16_t> Quantize(const std::vector<double>& v, double peak = 0.9) {
    double m = 1e-9;
    for (double x : v) m = std::max(m, std::abs(x));
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = int16_t(std::lround(v[i] / m * peak * 32767));
    return out;
}

// A looped sample of `cycles` periods of `wave` (phase 0..1), 128 samples a period.
ItSample Looped(const char* name, int cycles, const std::function<double(double phase, int cycle)>& wave) {
    std::vector<double> v(size_t(128 * cycles));
    for (size_t i = 0; i < v.size(); ++i) v[i] = wave(double(i % 128) / 128.0, int(i / 128));
    RemoveMean(v);
    ItSample s;
    s.Name = name;
    s.Data16 = Quantize(v);
    s.C5Speed = uint32_t(std::lround(MiddleC * 128));
    return s;
}

// A decaying sample of `seconds`, where `f(t)` gives the value at t seconds (middle C for pitched ones).
ItSample OneShot(const char* name, double seconds, const std::function<double(double t)>& f) {
    std::vector<double> v(size_t(seconds * Rate));
    for (size_t i = 0; i < v.size(); ++i) v[i] = f(double(i) / Rate);
    ItSample s;
    s.Name = name;
    s.Data16 = Quantize(v);
    s.Loop = false;
    s.C5Speed = Rate;
    return s;
}

double Saw(double phase) { return 2 * phase - 1; }
double Pulse(double phase, double width) { return phase < width ? 1.0 : -1.0; }

// A one-pole low-pass over a whole sample, run twice around the loop so the loop point is seamless.
void Soften(ItSample& s, double amount) {
    std::vector<double> v(s.Data16.begin(), s.Data16.end());
    double y = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (double& x : v) x = y += (x - y) * amount;
    RemoveMean(v);
    s.Data16 = Quantize(v);
}

// How much of the top a sound keeps: the song's colour (0 dull .. 1 bright) scales a low-pass amount.
double Brightness(double colour, double dull, double bright) { return dull + (bright - dull) * colour; }

ItSample LeadSample(const std::string& style, double colour) {
    if (style == "pluck") {
        // A plucked string: a burst of noise circulating through an averaging delay line.
        const int period = 84;
        std::vector<double> line(period);
        Noise n;
        for (double& x : line) x = n.Next();
        RemoveMean(line);  // the string then swings around zero as it decays
        ItSample s = OneShot("pluck", 1.4, [&, i = 0](double) mutable {
            const size_t k = size_t(i++ % period);
            const double out = line[k];
            line[k] = 0.996 * 0.5 * (line[k] + line[(k + 1) % period]);
            return out;
        });
        s.C5Speed = uint32_t(std::lround(MiddleC * period));
        return s;
    }
    if (style == "bell")
        return OneShot("bell", 1.6, [](double t) {
            const double w = 2 * Pi * MiddleC * t;
            return std::exp(-3 * t) * std::sin(w) + 0.5 * std::exp(-6 * t) * std::sin(2.76 * w) +
                   0.25 * std::exp(-10 * t) * std::sin(5.4 * w);
        });
    if (style == "soft" || style == "swell") {
        ItSample s = Looped("soft", 1, [](double p, int) { return std::sin(2 * Pi * p) + 0.3 * std::sin(6 * Pi * p); });
        s.Volume = 56;
        return s;
    }
    if (style == "saw") {
        ItSample s = Looped("saw", 1, [](double p, int) { return Saw(p); });
        Soften(s, Brightness(colour, 0.04, 0.95));
        s.Volume = 40;
        return s;
    }
    if (style == "organ") {  // drawbars: the fundamental, the octave, the twelfth
        ItSample s = Looped("organ", 1, [&](double p, int) {
            return std::sin(2 * Pi * p) + 0.5 * std::sin(4 * Pi * p) + (0.1 + 0.5 * colour) * std::sin(6 * Pi * p);
        });
        s.Volume = 50;
        return s;
    }
    if (style == "tri") {
        ItSample s = Looped("triangle", 1, [](double p, int) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; });
        s.Volume = 58;
        return s;
    }
    if (style == "rasp") {  // a pulse roughened by noise, left bright
        Noise n;
        ItSample s = Looped("rasp", 16, [&](double p, int) { return Pulse(p, 0.3) * (0.6 + 0.4 * n.Next()); });
        s.Volume = 40;
        return s;
    }
    // square, glide: the pulse's width follows the colour (a narrow pulse is thin and bright)
    ItSample s = Looped("square", 1, [&](double p, int) { return Pulse(p, 0.5 - 0.35 * colour); });
    Soften(s, Brightness(colour, 0.03, 0.9));
    s.Volume = 44;
    return s;
}

ItSample PadSample(const std::string& style, double colour) {
    if (style == "stab")
        return OneShot("stab", 0.5, [](double t) {
            // Both saws start at their zero crossing, so the decay leaves no offset behind.
            const double p = std::fmod(MiddleC * t + 0.5, 1.0), q = std::fmod(MiddleC * 1.005 * t + 0.5, 1.0);
            return std::exp(-7 * t) * (Saw(p) + Saw(q));
        });
    // Two saws fifty and fifty-one periods long: they beat slowly against each other across the loop.
    ItSample s = Looped("pad", 50, [](double p, int cycle) {
        const double q = std::fmod((cycle + p) * 51.0 / 50.0, 1.0);
        return Saw(p) + Saw(q);
    });
    Soften(s, Brightness(colour, 0.01, 0.6));
    s.Volume = 40;
    return s;
}

ItSample BassSample(const std::string& style, double colour) {
    ItSample s;
    if (style == "buzz") s = Looped("bass", 1, [](double p, int) { return Saw(p); });
    else if (style == "pulse") s = Looped("bass", 1, [](double p, int) { return Pulse(p, 0.5); });
    else if (style == "round") s = Looped("bass", 1, [](double p, int) { return std::sin(2 * Pi * p) + 0.15 * (p < 0.5 ? 4 * p - 1 : 3 - 4 * p); });
    else s = Looped("bass", 1, [](double p, int) { return 0.6 * Saw(p) + std::sin(2 * Pi * p); });
    Soften(s, Brightness(colour, 0.05, 0.7));
    s.Volume = 46;
    return s;
}

std::vector<ItSample> Instruments(const SongSource& song) {
    std::vector<ItSample> out = {LeadSample(song.Lead, song.Colour), PadSample(song.Harmony, song.Colour),
                                 BassSample(song.Bass, song.Colour)};
    // The kick: a sine falling from about three times its last pitch, dying at the song's rate.
    const double low = song.KickHz, high = low * 3.2, decay = song.KickDecay;
    out.push_back(OneShot("kick", std::min(0.6, 4.0 / decay), [=](double t) {
        const double phase = 2 * Pi * (low * t + (high - low) * (1 - std::exp(-t * 25)) / 25);
        return std::exp(-decay * t) * std::sin(phase);
    }));
    out.back().Volume = 50;
    // The snare: noise through a one-pole low-pass (open for a bright snare, nearly closed for a
    // dark one) over a drum tone that rises with the colour.
    Noise n;
    const double open = 0.08 + 0.9 * song.SnareColour, body = 150 + 90 * song.SnareColour;
    double lowPassed = 0;
    out.push_back(OneShot("snare", 0.25, [&](double t) {
        lowPassed += (n.Next() - lowPassed) * open;
        return std::exp(-16 * t) * lowPassed * (1.6 - 0.6 * song.SnareColour) + 0.6 * std::exp(-30 * t) * std::sin(2 * Pi * body * t);
    }));
    double last = 0;
    const double hatDecay = 90 - 50 * song.Colour;
    out.push_back(OneShot("hat", 0.1, [&](double t) {
        const double x = n.Next(), y = x - last;
        last = x;
        return std::exp(-hatDecay * t) * y;
    }));
    out.back().Volume = int(std::lround(14 + 44 * song.Colour));  // a dark song's hats stay in the back
    return out;
}

// The arrangement's volume steps are 1.5 dB apart, as the chip's are roughly, so quiet passages are
// as quiet in both formats.
int Volume(int v15, int scale = 64) { return std::clamp(int(std::lround(scale * std::pow(10.0, (v15 - 15) * 1.5 / 20))), 0, 64); }

// One instrument per sample. Looping sounds get a volume envelope (attack, a sustain while the
// note is held, a release after note off); the decaying ones shape themselves.
std::vector<writers::ItInstrument> InstrumentsFor(const std::vector<ItSample>& samples, int tempo, int speed) {
    std::vector<writers::ItInstrument> out;
    for (size_t i = 0; i < samples.size(); ++i) {
        writers::ItInstrument ins;
        ins.Name = samples[i].Name;
        ins.Sample = int(i) + 1;
        if (samples[i].Loop) {
            if (int(i) + 1 == PadInstrument) {
                ins.Volume = {{{0, 0}, {24, 56}, {64, 0}}, 1};
                ins.NewNoteAction = 2;  // a new chord lets the old one fade out behind it
            } else if (int(i) + 1 == BassInstrument) {
                ins.Volume = {{{0, 64}, {6, 50}, {14, 0}}, 1};
            } else {
                ins.Volume = {{{0, 0}, {2, 64}, {10, 50}, {22, 0}}, 2};
            }
        }
        out.push_back(ins);
    }
    // The last chord dies away within its bar of sixteen rows (ten rows' ticks), at most over 1.6 s
    // (a tick lasts 2.5 / tempo s).
    const int ticks = std::min(int(std::lround(1.6 * tempo / 2.5)), 10 * speed);
    for (int sample : {LeadInstrument, PadInstrument, BassInstrument}) {
        writers::ItInstrument ins;
        ins.Name = "last " + samples[size_t(sample - 1)].Name;
        ins.Sample = sample;
        ins.Volume = {{{0, 64}, {ticks / 4, 40}, {ticks, 0}}, -1};
        out.push_back(ins);
    }
    return out;
}

constexpr int NoteOff = 255;

int FinalOf(int sample) { return sample == LeadInstrument ? int(FinalLeadInstrument) : sample == PadInstrument ? int(FinalPadInstrument) : int(FinalBassInstrument); }

void Melody(const std::vector<Note>& notes, int channel, int sample, bool release, writers::ItPattern& p) {
    const int rows = p.Rows;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        ItCell c{n.Row, channel, n.Pitch, n.Last ? FinalOf(sample) : sample, Volume(n.Volume), 0, 0};
        if (n.Glide) c.Command = 7, c.Param = 0x30;  // tone portamento onto the new note
        p.Cells.push_back(c);
        const int end = n.Row + n.Length;
        const int next = i + 1 < notes.size() ? notes[i + 1].Row : rows;
        if (release && !n.Last && end < next && end < rows) p.Cells.push_back({end, channel, NoteOff, 0, -1, 0, 0});
    }
}

}  // namespace

std::vector<uint8_t> RenderIt(const SongSource& song, const Score& score, int globalVolume, int mixingVolume) {
    writers::ItSong out;
    out.GlobalVolume = globalVolume;
    out.MixingVolume = mixingVolume;
    out.Title = song.Title.substr(0, 25);
    out.Speed = song.Speed;
    out.Tempo = song.Tempo;
    out.Channels = 9;
    out.Pans = {22, 46, 4, 32, 60, 32, 32, 24, 48};  // wide: chord voices and echo apart, the low end centred
    out.Samples = Instruments(song);
    out.Instruments = InstrumentsFor(out.Samples, song.Tempo, song.Speed);
    const bool leadLoops = out.Samples[0].Loop, padLoops = out.Samples[1].Loop;
    for (const Block& b : score.Blocks) {
        writers::ItPattern p;
        p.Rows = b.Rows;
        // A part resting for the whole block stops what still sounds from the block before; a note
        // on the same row replaces the stop.
        if (b.LeadRests)
            for (int channel : {LeadChannel, EchoChannel}) p.Cells.push_back({0, channel, NoteOff, 0, -1, 0, 0});
        if (b.HarmonyRests)
            for (int k = 0; k < 3; ++k) p.Cells.push_back({0, ChordChannel + k, NoteOff, 0, -1, 0, 0});
        Melody(b.Lead, LeadChannel, LeadInstrument, leadLoops, p);
        std::vector<Note> echo = b.Echo;
        for (Note& e : echo) e.Volume = std::max(1, e.Volume - 2);
        Melody(echo, EchoChannel, LeadInstrument, leadLoops, p);
        for (const Note& n : b.Harmony) {
            const Chord& chord = b.Chords[size_t(n.Chord)];
            for (int k = 0; k < 3 && k < int(chord.Tones.size()); ++k) {
                int pitch = n.Pitch + chord.Tones[size_t(k)] % 12;
                if (pitch > 72) pitch -= 12;
                p.Cells.push_back({n.Row, ChordChannel + k, pitch, n.Last ? int(FinalPadInstrument) : int(PadInstrument), Volume(n.Volume, 40), 0, 0});
                const int end = n.Row + n.Length;
                if (padLoops && !n.Last && end < b.Rows) p.Cells.push_back({end, ChordChannel + k, NoteOff, 0, -1, 0, 0});
            }
        }
        Melody(b.Bass, BassChannel, BassInstrument, true, p);
        for (const Hit& h : b.Drums) {
            const int channel = h.Kind == Drum::Kick ? KickChannel : h.Kind == Drum::Snare ? SnareChannel : HatChannel;
            const int sample = h.Kind == Drum::Kick ? KickInstrument : h.Kind == Drum::Snare ? SnareInstrument : HatInstrument;
            p.Cells.push_back({h.Row, channel, 60, sample, Volume(h.Volume), 0, 0});
        }
        for (const auto& [row, speed] : b.Speeds) p.Cells.push_back({row, HatChannel + 0, -1, 0, -1, 1, speed});
        // One cell per channel and row: a later cell of the same place replaces an earlier one.
        std::vector<ItCell> unique;
        for (const ItCell& c : p.Cells) {
            auto same = std::find_if(unique.begin(), unique.end(), [&](const ItCell& u) { return u.Row == c.Row && u.Channel == c.Channel; });
            if (same == unique.end()) unique.push_back(c);
            else if (c.Command && !same->Command) same->Command = c.Command, same->Param = c.Param;
            else if (c.Note >= 0) *same = c;
        }
        p.Cells = unique;
        out.Orders.push_back(int(out.Patterns.size()));
        out.Patterns.push_back(p);
    }
    return writers::BuildIt(out);
}

}  // namespace halvaren::compose
