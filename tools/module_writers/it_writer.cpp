/*
 * Serializes an ItSong into the bytes of an IT module, held in one growing buffer. The header, the
 * order list and three tables of file offsets are laid out first; then instruments, samples and
 * patterns are appended in turn, and each writes its own start into its table slot. The Put
 * helpers only overwrite bytes that exist, so the buffer must be resized before a block is filled.
 * The last functions make a plain test song and compute how long it plays.
 */
#include "module_writers/it_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace halvaren::writers {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low byte first, as IT files need: 0x12345678 is stored as 78 56 34 12. Put16 drops the bits
// above 16, so v can be passed whole for the low half.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
// Cuts long text and writes no terminator. Callers pass 25 for fields of 26 bytes, so the last
// byte stays zero from the buffer's fill.
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t width) {
    for (size_t i = 0; i < width && i < s.size(); ++i) b[at + i] = uint8_t(s[i]);
}

// Scans all cells again for each row, so they need not be sorted by row; cells of one row keep
// their list order. A cell whose Row is outside 0..Rows-1 is not written.
std::vector<uint8_t> PackPattern(const ItPattern& p) {
    std::vector<uint8_t> out;
    for (int row = 0; row < p.Rows; ++row) {
        for (const ItCell& c : p.Cells) {
            if (c.Row != row) continue;
            uint8_t mask = 0;
            if (c.Note >= 0) mask |= 1;
            if (c.Sample > 0) mask |= 2;
            if (c.Volume >= 0) mask |= 4;
            if (c.Command > 0) mask |= 8;
            if (!mask) continue;
            // Channels are stored from 1 because a 0 byte ends the row. The high bit announces
            // that a mask byte follows. Channel 0 with note 48, sample 1 and volume 48 becomes
            // 0x81, 0x07, 48, 1, 48.
            out.push_back(uint8_t((c.Channel + 1) | 0x80));
            out.push_back(mask);
            if (mask & 1) out.push_back(uint8_t(c.Note));
            if (mask & 2) out.push_back(uint8_t(c.Sample));
            if (mask & 4) out.push_back(uint8_t(c.Volume));
            if (mask & 8) {
                out.push_back(uint8_t(c.Command));
                out.push_back(uint8_t(c.Param));
            }
        }
        out.push_back(0);  // end of row
    }
    return out;
}

}  // namespace

std::vector<uint8_t> BuildIt(const ItSong& song) {
    if (song.Channels < 1 || song.Channels > 64) throw std::runtime_error("IT writer: 1..64 channels");
    std::vector<int> orders = song.Orders;
    orders.push_back(255);
    const size_t orderCount = orders.size(), sampleCount = song.Samples.size(), patternCount = song.Patterns.size();
    const size_t instrumentCount = song.Instruments.size();
    // The first 192 bytes are 64 of header, 64 channel pans and 64 channel volumes. With two
    // orders plus the end mark, no instruments, one sample and one pattern, the size is 192 + 3 +
    // 4 * 2 = 203, which is where the first sample header then starts.
    std::vector<uint8_t> b(192 + orderCount + 4 * (instrumentCount + sampleCount + patternCount), 0);
    std::memcpy(b.data(), "IMPM", 4);
    PutText(b, 4, song.Title, 25);
    Put16(b, 30, 0x1004);  // row highlights
    Put16(b, 32, uint32_t(orderCount));
    Put16(b, 34, uint32_t(instrumentCount));
    Put16(b, 36, uint32_t(sampleCount));
    Put16(b, 38, uint32_t(patternCount));
    Put16(b, 40, 0x0214);  // made with
    Put16(b, 42, 0x0214);  // compatible with
    Put16(b, 44, instrumentCount ? 0x000D : 0x0009);  // stereo, linear slides, instrument or sample mode
    b[48] = uint8_t(std::clamp(song.GlobalVolume, 0, 128));  // global volume
    b[49] = uint8_t(std::clamp(song.MixingVolume, 0, 128));  // mixing volume
    b[50] = uint8_t(song.Speed);
    b[51] = uint8_t(song.Tempo);
    b[52] = 128;           // separation
    for (int ch = 0; ch < 64; ++ch) {
        const int pan = size_t(ch) < song.Pans.size() ? song.Pans[size_t(ch)] : 32;
        b[64 + size_t(ch)] = uint8_t(ch < song.Channels ? pan : 32 + 128);  // unused channels off
        b[128 + size_t(ch)] = 64;
    }
    for (size_t i = 0; i < orderCount; ++i) b[192 + i] = uint8_t(orders[i]);
    const size_t instrumentTable = 192 + orderCount, sampleTable = instrumentTable + 4 * instrumentCount,
                 patternTable = sampleTable + 4 * sampleCount;

    for (size_t i = 0; i < instrumentCount; ++i) {
        const ItInstrument& ins = song.Instruments[i];
        const size_t at = b.size();
        Put32(b, instrumentTable + 4 * i, uint32_t(at));
        // Resizing can move the buffer, so addresses into it are taken only afterwards. The zero
        // fill leaves the panning and pitch envelopes switched off.
        b.resize(at + 554, 0);
        std::memcpy(&b[at], "IMPI", 4);
        b[at + 17] = uint8_t(ins.NewNoteAction);
        Put16(b, at + 20, uint32_t(ins.FadeOut));
        b[at + 24] = 128;       // global volume
        b[at + 25] = 32 + 128;  // default pan, unused
        PutText(b, at + 32, ins.Name, 25);
        b[at + 60] = 0xFF;      // no MIDI channel
        b[at + 61] = 0xFF;
        Put16(b, at + 62, 0xFFFF);
        // Each key maps to itself and to the one sample. The 120 pairs fill bytes 64 to 303, right
        // up to the volume envelope at 304.
        for (int note = 0; note < 120; ++note) {
            b[at + 64 + size_t(2 * note)] = uint8_t(note);
            b[at + 65 + size_t(2 * note)] = uint8_t(ins.Sample);
        }
        const ItEnvelope& env = ins.Volume;
        const size_t e = at + 304;
        // 25 nodes of 3 bytes use bytes 6 to 80 of the envelope; one more would run into the next
        // envelope.
        if (env.Nodes.size() > 25) throw std::runtime_error("IT writer: 25 envelope nodes at most");
        b[e] = uint8_t((env.Nodes.empty() ? 0 : 1) | (env.Sustain >= 0 ? 4 : 0));
        b[e + 1] = uint8_t(env.Nodes.size());
        // Sustain start and end are the same node, so the level holds there. The max keeps -1 from
        // being stored as 255.
        b[e + 4] = b[e + 5] = uint8_t(std::max(env.Sustain, 0));
        for (size_t n = 0; n < env.Nodes.size(); ++n) {
            // The file puts the level before the tick, the reverse of the pair in Nodes.
            b[e + 6 + 3 * n] = uint8_t(env.Nodes[n].second);
            Put16(b, e + 7 + 3 * n, uint32_t(env.Nodes[n].first));
        }
    }

    for (size_t i = 0; i < sampleCount; ++i) {
        const ItSample& s = song.Samples[i];
        const size_t at = b.size();
        Put32(b, sampleTable + 4 * i, uint32_t(at));
        b.resize(at + 80, 0);
        std::memcpy(&b[at], "IMPS", 4);
        b[at + 17] = 64;                          // global volume
        const bool wide = !s.Data16.empty();
        // Counted in samples, not bytes: 1000 values of 16 bits give 1000 here but take 2000
        // bytes. The loop end below uses the same count, as it is the position just past the last
        // sample.
        const size_t length = wide ? s.Data16.size() : s.Data.size();
        b[at + 18] = uint8_t(1 | (wide ? 2 : 0) | (s.Loop ? 0x10 : 0));  // has data, 16-bit, looped
        b[at + 19] = s.Volume;
        PutText(b, at + 20, s.Name, 25);
        b[at + 46] = 1;                           // signed data
        Put32(b, at + 48, uint32_t(length));
        Put32(b, at + 52, s.LoopStart);
        Put32(b, at + 56, uint32_t(length));
        Put32(b, at + 60, s.C5Speed);
        // The buffer already includes the 80 byte header, so its size is where this sample's data
        // begins.
        Put32(b, at + 72, uint32_t(b.size()));
        if (wide) {
            for (int16_t v : s.Data16) {
                b.push_back(uint8_t(uint16_t(v)));
                b.push_back(uint8_t(uint16_t(v) >> 8));
            }
        } else {
            for (int8_t v : s.Data) b.push_back(uint8_t(v));
        }
    }
    for (size_t i = 0; i < patternCount; ++i) {
        const auto packed = PackPattern(song.Patterns[i]);
        const size_t at = b.size();
        Put32(b, patternTable + 4 * i, uint32_t(at));
        b.resize(at + 8, 0);
        // The stored length covers the packed rows only, without the 8 byte header.
        Put16(b, at, uint32_t(packed.size()));
        Put16(b, at + 2, uint32_t(song.Patterns[i].Rows));
        b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
}

// With an odd length the low half is longer: 5 samples give 2 high and 3 low. The amplitude must
// fit a signed byte.
std::vector<int8_t> SquareCycle(int length, int amplitude) {
    std::vector<int8_t> d(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) d[size_t(i)] = int8_t(i < length / 2 ? amplitude : -amplitude);
    return d;
}

ItSong SimpleItSong(int orders, int rows, int speed) {
    ItSong s;
    s.Speed = speed;
    ItSample square;
    square.Name = "square";
    square.Data = SquareCycle();
    s.Samples.push_back(square);
    ItPattern p;
    p.Rows = rows;
    // The notes climb by semitones from 48 and start over after twelve: row 0 plays 48, row 22
    // plays 59, row 24 plays 48 again.
    for (int row = 0; row < rows; row += 2) p.Cells.push_back({row, 0, 48 + (row / 2) % 12, 1, 48, 0, 0});
    s.Patterns.push_back(p);
    for (int i = 0; i < orders; ++i) s.Orders.push_back(0);
    return s;
}

// Each order must be the number of an existing pattern. Two orders of 64 rows at speed 6 and tempo
// 125 last 128 * 6 * 2.5 / 125 = 15.36 seconds.
double SongSeconds(const ItSong& song) {
    int rows = 0;
    for (int order : song.Orders) rows += song.Patterns[size_t(order)].Rows;
    return rows * song.Speed * 2.5 / song.Tempo;
}

}  // namespace halvaren::writers
