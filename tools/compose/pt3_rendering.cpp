// Channel A plays the lead, channel B (which the engine places in the centre) the bass with the noise
// drums cutting in, channel C the harmony (chord arpeggios through ornaments, or the lead's echo).
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "module/player.h"
#include "module_writers/pt3_writer.h"
#include "renderings.h"

namespace halvaren::compose {

namespace {

using writers::Pt3Tick;

// The samples' numbers in the file.
constexpr int LeadSample = 1, HarmonySample = 2, BassSample = 3, BuzzBassSample = 4, KickSample = 5, SnareSample = 6,
              HatSample = 7,
              BassHatSample = 8,   // the bass note again with a hat of noise on its attack
              BuzzHatSample = 9,   // the same for the envelope bass
              FinalSample = 10,    // the last chord: a tone that dies away
              StabSample = 11, PadSample = 12, ArpSample = 13;  // the chords in another style than the song's
constexpr int BellOrnament = 15;

// One cell of a channel, written as the format's bytes.
struct Cell {
    int note = -1;  // 0..95; -2 sound off; -1 none
    int sample = 0, volume = 0;
    int ornament = -1;
    int envelopeShape = 0;  // 1..14 with `envelopePeriod`; 15 = off
    int envelopePeriod = 0;
    int command = 0;
    std::vector<uint8_t> params;

    void Write(std::vector<uint8_t>& out) const {
        if (command) out.push_back(uint8_t(command));
        if (ornament >= 0) out.push_back(uint8_t(0x40 + ornament));
        if (envelopeShape >= 1 && envelopeShape <= 14) {
            out.push_back(uint8_t(0x10 + envelopeShape));
            out.push_back(uint8_t(envelopePeriod >> 8));
            out.push_back(uint8_t(envelopePeriod));
            out.push_back(uint8_t(sample * 2));
        } else if (envelopeShape == 15) {
            out.push_back(0x10);
            out.push_back(uint8_t(sample * 2));
        } else if (sample) {
            out.push_back(uint8_t(0xD0 + sample));
        }
        if (volume) out.push_back(uint8_t(0xC0 + volume));
        if (note >= 0) out.push_back(uint8_t(0x50 + note));
        else if (note == -2) out.push_back(0xC0);
        else out.push_back(0xD0);
        out.insert(out.end(), params.begin(), params.end());
    }
};

int ChipNote(int pitch) { return std::clamp(pitch - 24, 0, 95); }

std::vector<Pt3Tick> Ticks(std::initializer_list<int> amplitudes, bool tone = true) {
    std::vector<Pt3Tick> out;
    for (int a : amplitudes) {
        Pt3Tick t;
        t.Amplitude = uint8_t(a);
        t.ToneOn = tone;
        out.push_back(t);
    }
    return out;
}

// A sustain with a gentle vibrato, appended to `s`; the sample loops over it.
void AddVibrato(writers::Pt3Sample& s, int amplitude, int depth) {
    s.Loop = uint8_t(s.Ticks.size());
    const int shape[] = {0, 1, 2, 2, 1, 0, -1, -2, -2, -1};
    for (int v : shape) {
        Pt3Tick t;
        t.Amplitude = uint8_t(amplitude);
        t.ToneShift = int16_t(v * depth);
        s.Ticks.push_back(t);
    }
}

void Instruments(const SongSource& song, writers::Pt3Song& out) {
    writers::Pt3Sample lead;
    if (song.Lead == "pluck") {
        lead.Ticks = Ticks({15, 14, 13, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6});
        AddVibrato(lead, 6, 1);
    } else if (song.Lead == "bell") {
        lead.Ticks = Ticks({15, 14, 13, 12, 11, 11, 10, 10, 9});
        AddVibrato(lead, 9, 1);
    } else if (song.Lead == "soft") {
        lead.Ticks = Ticks({8, 10, 11, 12, 13, 13});
        AddVibrato(lead, 13, 2);
    } else if (song.Lead == "swell") {  // a slow rise, the vibrato widening as the note is held
        lead.Ticks = Ticks({6, 7, 8, 9, 10, 11, 12, 12, 13, 13});
        for (int depth = 1; depth <= 3; ++depth) {
            const int shape[] = {0, 1, 2, 1, 0, -1, -2, -1};
            for (int v : shape) {
                Pt3Tick t;
                t.Amplitude = 13;
                t.ToneShift = int16_t(v * depth);
                lead.Ticks.push_back(t);
            }
        }
        lead.Loop = uint8_t(lead.Ticks.size() - 8);
    } else if (song.Lead == "tri") {  // the hardware envelope as the waveform: a soft triangle in tune
        Pt3Tick t;
        t.EnvelopeOn = true;
        t.ToneOn = false;
        lead.Ticks = {t};
    } else {  // square, glide
        lead.Ticks = Ticks({15, 14, 14, 13, 13, 13, 12, 12});
        AddVibrato(lead, 12, 1);
    }
    if (song.Lead == "rasp")  // the tone gated by the noise throughout: a hoarse, bright lead
        for (Pt3Tick& t : lead.Ticks) t.NoiseOn = true;
    out.Samples[LeadSample] = lead;

    writers::Pt3Sample stab, pad, arp;
    stab.Ticks = Ticks({14, 13, 11, 9, 7, 5, 3, 1, 0});
    stab.Loop = uint8_t(stab.Ticks.size() - 1);
    pad.Ticks = Ticks({7, 9, 10, 11, 11, 11, 10, 10});
    pad.Loop = 3;
    arp.Ticks = Ticks({13, 12, 11, 11, 10});
    arp.Loop = 4;
    out.Samples[StabSample] = stab;
    out.Samples[PadSample] = pad;
    out.Samples[ArpSample] = arp;
    if (song.Lead == "tri") {  // the echo of an envelope lead: a plain tone
        writers::Pt3Sample echo;
        echo.Ticks = Ticks({13, 12, 12, 11});
        AddVibrato(echo, 11, 1);
        out.Samples[HarmonySample] = echo;
    } else {
        out.Samples[HarmonySample] = song.Harmony == "stab" ? stab : song.Harmony == "pad" ? pad : song.Harmony == "echo" ? lead : arp;
    }

    // The last chord: from full to silence within ten rows' ticks, so its bar of sixteen ends quiet.
    writers::Pt3Sample final;
    const int decay = std::min(60, 10 * song.Speed);
    for (int i = 0; i <= decay; ++i) final.Ticks.push_back(Ticks({14 - 14 * i / decay})[0]);
    final.Loop = uint8_t(decay);
    out.Samples[FinalSample] = final;

    writers::Pt3Sample bass;
    bass.Ticks = Ticks({15, 15, 14, 14, 13, 13, 12});
    bass.Loop = 6;
    out.Samples[BassSample] = bass;

    // A hat in the bass channel: noise on the note's first ticks. The kit's colour sets the noise's
    // period (a bright kit hisses, a dark one rustles: 0..8 added to the period); the song's colour
    // how loud the hats are (amplitude 7..15 at the attack).
    const int8_t hatNoise = int8_t(std::lround((1 - song.SnareColour) * 8));
    const int hatTop = 7 + int(std::lround(8 * song.Colour));
    writers::Pt3Sample bassHat = bass;
    for (int i = 0; i < 2; ++i) {
        bassHat.Ticks[size_t(i)].NoiseOn = true;
        bassHat.Ticks[size_t(i)].Offset = hatNoise;
        bassHat.Ticks[size_t(i)].Amplitude = uint8_t(std::min(15, hatTop - i));
    }
    out.Samples[BassHatSample] = bassHat;

    writers::Pt3Sample buzz;  // the hardware envelope shapes the sound, the tone keeps it in tune
    Pt3Tick b;
    b.EnvelopeOn = true;
    b.ToneOn = song.Bass != "round";  // the round bass is the envelope's triangle alone
    buzz.Ticks = {b};
    out.Samples[BuzzBassSample] = buzz;
    writers::Pt3Sample buzzHat;
    Pt3Tick bh = b;
    bh.NoiseOn = true;
    bh.Offset = hatNoise;
    buzzHat.Ticks = {bh, bh, b};
    buzzHat.Loop = 2;
    out.Samples[BuzzHatSample] = buzzHat;

    writers::Pt3Sample kick;
    // The kick falls in pitch and dies away at the song's own rate (a deep kit falls further).
    const int kickTicks = std::clamp(int(std::lround(100 / song.KickDecay)), 5, 18);
    const double fall = 1200 * 48 / song.KickHz;
    for (int i = 0; i <= kickTicks; ++i) {
        Pt3Tick t;
        const double x = double(i) / kickTicks;
        t.Amplitude = uint8_t(std::lround(15 * (1 - x * x)));
        t.ToneShift = int16_t(std::lround(fall * x * (2 - x) * 0.75));
        t.NoiseOn = i < 2;
        t.Offset = 2;
        kick.Ticks.push_back(t);
    }
    kick.Loop = uint8_t(kickTicks);
    out.Samples[KickSample] = kick;

    writers::Pt3Sample snare;
    const int snareAmp[] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    for (int i = 0; i < 16; ++i) {
        Pt3Tick t;
        t.Amplitude = uint8_t(snareAmp[i]);
        t.ToneOn = i < 3;
        t.ToneShift = int16_t(i * 60);
        t.NoiseOn = true;
        t.Offset = int8_t(std::lround((i < 3 ? 6 : 9) - 5 * song.SnareColour));
        snare.Ticks.push_back(t);
    }
    snare.Loop = 15;
    out.Samples[SnareSample] = snare;

    writers::Pt3Sample hat;
    for (int a : {hatTop - 2, hatTop - 5, hatTop - 8, hatTop - 11, 0}) {
        Pt3Tick t;
        t.Amplitude = uint8_t(std::max(0, a));
        t.ToneOn = false;
        t.NoiseOn = true;
        t.Offset = hatNoise;
        hat.Ticks.push_back(t);
    }
    hat.Loop = 4;
    out.Samples[HatSample] = hat;

    out.Ornaments[BellOrnament] = {2, {12, 12, 0}};
}

class Writer {
public:
    Writer(const SongSource& song, writers::Pt3Song& out, int volumeTrim) : song_(song), out_(out), volumeTrim_(volumeTrim) {}

    writers::Pt3Pattern Pattern(const Block& b);

private:
    int ChordOrnament(const Chord& c, const std::string& style) {
        std::vector<int8_t> offsets;
        const int repeat = style == "pad" ? 2 : 1;
        for (int t : c.Tones)
            for (int r = 0; r < repeat; ++r) offsets.push_back(int8_t(t));
        auto found = ornaments_.find(offsets);
        if (found != ornaments_.end()) return found->second;
        const int number = int(ornaments_.size()) + 1;
        if (number >= BellOrnament) throw std::runtime_error(song_.Path + ": too many chord shapes for one PT3");
        ornaments_[offsets] = number;
        out_.Ornaments[number] = {0, offsets};
        return number;
    }
    void Lead(const std::vector<Note>& notes, int sample, std::array<Cell, RowsPerBlock>& cells, int lastTone);
    void Envelope(Cell& c, int shape, int divisor) const {
        c.envelopeShape = shape;
        c.envelopePeriod = std::max(1, int(std::lround(Tone(c.note) / double(divisor))));
    }
    uint16_t Tone(int note) const { return NoteToTone(uint8_t(song_.NoteTable), note); }
    bool EnvelopeBass() const { return song_.Bass == "buzz" || song_.Bass == "round"; }

    const SongSource& song_;
    writers::Pt3Song& out_;
    std::map<std::vector<int8_t>, int> ornaments_;
    int volumeTrim_;
    int leadTone_ = 0;  // the last lead note, for portamento
    int rows_ = RowsPerBlock;  // the rows of the pattern being written
};

void Writer::Lead(const std::vector<Note>& notes, int sample, std::array<Cell, RowsPerBlock>& cells, int lastTone) {
    int previous = lastTone;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        Cell& c = cells[size_t(n.Row)];
        c.note = ChipNote(n.Pitch);
        c.sample = n.Last ? FinalSample : sample;
        c.volume = n.Volume;
        c.ornament = song_.Lead == "bell" && !n.Last ? BellOrnament : 0;
        // The envelope lead: a triangle (two envelope periods a cycle) at the note's pitch.
        if (sample == LeadSample && song_.Lead == "tri") {
            if (n.Last) c.envelopeShape = 15;
            else Envelope(c, 10, 32);
        }
        if (n.Glide && previous >= 0) {
            // Portamento: reach the new note in about six frames.
            const int distance = std::abs(int(Tone(previous)) - int(Tone(c.note)));
            const int step = std::max(1, distance / 6);
            c.command = 2;
            c.params = {1, 0, 0, uint8_t(step), uint8_t(step >> 8)};
        }
        previous = c.note;
        const int end = n.Row + n.Length;
        const int next = i + 1 < notes.size() ? notes[i + 1].Row : rows_;
        if (end < next && end < rows_ && cells[size_t(end)].note == -1) cells[size_t(end)].note = -2;
    }
}

writers::Pt3Pattern Writer::Pattern(const Block& b) {
    rows_ = b.Rows;
    std::array<std::array<Cell, RowsPerBlock>, 3> ch;
    Lead(b.Lead, LeadSample, ch[0], leadTone_);
    if (!b.Lead.empty()) leadTone_ = ChipNote(b.Lead.back().Pitch);

    constexpr size_t BassChannel = 1, HarmonyChannel = 2;
    const std::string& style = b.ChordStyle.empty() ? song_.Harmony : b.ChordStyle;
    if ((style == "echo" || b.Counter) && !b.Echo.empty()) {
        Lead(b.Echo, HarmonySample, ch[HarmonyChannel], -1);
        if (!b.Echo.empty() && b.Echo.front().Row > 0 && ch[HarmonyChannel][0].note == -1)
            ch[HarmonyChannel][0].note = -2;  // the chords from the block before stop
    }
    const int sample = style == song_.Harmony ? HarmonySample : style == "stab" ? StabSample : style == "pad" ? PadSample : ArpSample;
    for (const Note& n : b.Harmony) {
        if ((style == "echo" || b.Counter) && !b.Echo.empty() && !n.Last) continue;
        Cell& c = ch[HarmonyChannel][size_t(n.Row)];
        c.note = ChipNote(n.Pitch);
        c.sample = n.Last ? FinalSample : sample;
        c.volume = n.Volume;
        c.ornament = ChordOrnament(b.Chords[size_t(n.Chord)], n.Last ? "arp" : style);
        if (!n.Last && (b.Gate || style == "pad")) {
            c.command = 5;  // on/off: a tremolo of the sustained chord
            c.params = {uint8_t(b.Gate ? 3 : 6), uint8_t(b.Gate ? 3 : 1)};
        }
        const int end = n.Row + n.Length;
        if (end < rows_ && style == "stab" && ch[HarmonyChannel][size_t(end)].note == -1)
            ch[HarmonyChannel][size_t(end)].note = -2;
    }

    // The bass, with the drums cutting in; a bass note cut by a drum comes back after it.
    std::array<int, RowsPerBlock> bassAt;
    bassAt.fill(-1);
    for (size_t i = 0; i < b.Bass.size(); ++i)
        for (int r = b.Bass[i].Row; r < std::min(rows_, b.Bass[i].Row + b.Bass[i].Length); ++r) bassAt[size_t(r)] = int(i);
    std::array<bool, RowsPerBlock> drumAt{}, hatAt{};
    for (const Hit& h : b.Drums)
        if (h.Kind == Drum::Hat) hatAt[size_t(h.Row)] = true;
    for (const Hit& h : b.Drums) {
        if (h.Kind == Drum::Hat) continue;  // the hats ride on the bass notes, below
        Cell& c = ch[BassChannel][size_t(h.Row)];
        c.sample = h.Kind == Drum::Kick ? KickSample : SnareSample;
        c.note = h.Kind == Drum::Kick ? ChipNote(48) : ChipNote(60);
        c.volume = h.Volume;
        c.ornament = 0;
        if (EnvelopeBass()) c.envelopeShape = 15;
        drumAt[size_t(h.Row)] = true;
    }
    for (int r = 0; r < rows_; ++r) {
        const int i = bassAt[size_t(r)];
        if (drumAt[size_t(r)]) continue;
        Cell& c = ch[BassChannel][size_t(r)];
        const bool hat = hatAt[size_t(r)];
        if (i < 0) {
            if (!hat) continue;  // a hat alone where the bass rests
            c.sample = HatSample;
            c.note = ChipNote(72);
            c.volume = 10;
            c.ornament = 0;
            if (EnvelopeBass()) c.envelopeShape = 15;
            continue;
        }
        const Note& n = b.Bass[size_t(i)];
        const bool start = n.Row == r || (r > 0 && (drumAt[size_t(r - 1)] || (hatAt[size_t(r - 1)] && bassAt[size_t(r - 1)] < 0)));
        if (!start && !hat) continue;
        c.note = ChipNote(n.Pitch);
        c.volume = n.Volume;
        c.ornament = 0;
        if (n.Last) {
            c.sample = FinalSample;
            if (EnvelopeBass()) c.envelopeShape = 15;
        } else if (EnvelopeBass()) {
            c.sample = hat ? BuzzHatSample : BuzzBassSample;
            // buzz: a falling saw gated by the tone; round: a triangle alone, soft and deep
            if (song_.Bass == "round") Envelope(c, 10, 32);
            else Envelope(c, 8, 16);
        } else {
            c.sample = hat ? BassHatSample : BassSample;
        }
    }
    for (int r = 1; r < rows_; ++r)
        if (bassAt[size_t(r)] < 0 && bassAt[size_t(r - 1)] >= 0 && !drumAt[size_t(r)] && !hatAt[size_t(r)] && ch[BassChannel][size_t(r)].note == -1)
            ch[BassChannel][size_t(r)].note = -2;

    // A part resting for the whole block stops what still sounds from the block before.
    if (b.LeadRests && ch[0][0].note == -1) ch[0][0].note = -2;
    if (b.HarmonyRests && ch[HarmonyChannel][0].note == -1) ch[HarmonyChannel][0].note = -2;

    // Speed changes ride on the bass channel, whose cells carry no other command.
    for (const auto& [row, speed] : b.Speeds) {
        Cell& c = ch[BassChannel][size_t(row)];
        c.command = 9;
        c.params = {uint8_t(speed)};
    }
    const auto last = std::find_if(b.Lead.begin(), b.Lead.end(), [](const Note& n) { return n.Last; });
    if (last != b.Lead.end()) {  // the last note falls away a little as it dies
        Cell& c = ch[0][size_t(std::min(rows_ - 2, last->Row + 8))];
        if (c.command == 0 && c.note == -1 && song_.Lead != "tri") {
            c.command = 1;
            c.params = {4, 1, 0};
        }
        for (auto& channel : ch)
            if (channel[rows_ - 1].note == -1) channel[rows_ - 1].note = -2;
    }

    writers::Pt3Pattern p;
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < rows_; ++r) {
            Cell& c = ch[size_t(k)][size_t(r)];
            if (c.volume) c.volume = std::clamp(c.volume + volumeTrim_, 1, 15);
            c.Write(p.Channels[size_t(k)]);
        }
    p.Channels[0].push_back(0x00);
    return p;
}

}  // namespace

std::vector<uint8_t> RenderPt3(const SongSource& song, const Score& score, int volumeTrim) {
    writers::Pt3Song out;
    // Level 1 names the format with a version byte that is no digit: level 1 and no Turbo Sound question.
    static const char* const identifications[] = {"ProTracker 3.5", "ProTracker 3.x", "ProTracker 3.7"};
    out.Identification = identifications[song.Compat];
    out.Title = song.Title;
    out.Author = "Halvaren";
    out.NoteTable = uint8_t(song.NoteTable);
    out.Delay = uint8_t(song.Speed);
    Instruments(song, out);
    Writer writer(song, out, volumeTrim);
    std::vector<writers::Pt3Pattern> patterns;
    for (const Block& b : score.Blocks) {
        writers::Pt3Pattern p = writer.Pattern(b);
        auto same = std::find_if(patterns.begin(), patterns.end(), [&](const writers::Pt3Pattern& q) { return q.Channels == p.Channels; });
        if (same == patterns.end()) {
            patterns.push_back(p);
            same = patterns.end() - 1;
        }
        out.Positions.push_back(int(same - patterns.begin()));
    }
    if (patterns.size() > size_t(MaxPatterns)) throw std::runtime_error(song.Path + ": more different patterns than a PT3 holds");
    for (size_t i = 0; i < patterns.size(); ++i) out.Patterns[int(i)] = patterns[i];
    return writers::BuildPt3(out);
}

}  // namespace halvaren::compose
