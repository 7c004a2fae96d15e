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
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t width) {
    for (size_t i = 0; i < width && i < s.size(); ++i) b[at + i] = uint8_t(s[i]);
}

std::vector<uint8_t> PackPattern(const ItPattern& p) {
    std::vector<uint8_t> out;
    for (int row = 0; row < p.rows; ++row) {
        for (const ItCell& c : p.cells) {
            if (c.row != row) continue;
            uint8_t mask = 0;
            if (c.note >= 0) mask |= 1;
            if (c.sample > 0) mask |= 2;
            if (c.volume >= 0) mask |= 4;
            if (c.command > 0) mask |= 8;
            if (!mask) continue;
            out.push_back(uint8_t((c.channel + 1) | 0x80));
            out.push_back(mask);
            if (mask & 1) out.push_back(uint8_t(c.note));
            if (mask & 2) out.push_back(uint8_t(c.sample));
            if (mask & 4) out.push_back(uint8_t(c.volume));
            if (mask & 8) {
                out.push_back(uint8_t(c.command));
                out.push_back(uint8_t(c.param));
            }
        }
        out.push_back(0);  // end of row
    }
    return out;
}

}  // namespace

std::vector<uint8_t> BuildIt(const ItSong& song) {
    if (song.channels < 1 || song.channels > 64) throw std::runtime_error("IT writer: 1..64 channels");
    std::vector<int> orders = song.orders;
    orders.push_back(255);
    const size_t orderCount = orders.size(), sampleCount = song.samples.size(), patternCount = song.patterns.size();
    const size_t instrumentCount = song.instruments.size();
    std::vector<uint8_t> b(192 + orderCount + 4 * (instrumentCount + sampleCount + patternCount), 0);
    std::memcpy(b.data(), "IMPM", 4);
    PutText(b, 4, song.title, 25);
    Put16(b, 30, 0x1004);  // row highlights
    Put16(b, 32, uint32_t(orderCount));
    Put16(b, 34, uint32_t(instrumentCount));
    Put16(b, 36, uint32_t(sampleCount));
    Put16(b, 38, uint32_t(patternCount));
    Put16(b, 40, 0x0214);  // made with
    Put16(b, 42, 0x0214);  // compatible with
    Put16(b, 44, instrumentCount ? 0x000D : 0x0009);  // stereo, linear slides, instrument or sample mode
    b[48] = uint8_t(std::clamp(song.globalVolume, 0, 128));  // global volume
    b[49] = uint8_t(std::clamp(song.mixingVolume, 0, 128));  // mixing volume
    b[50] = uint8_t(song.speed);
    b[51] = uint8_t(song.tempo);
    b[52] = 128;           // separation
    for (int ch = 0; ch < 64; ++ch) {
        const int pan = size_t(ch) < song.pans.size() ? song.pans[size_t(ch)] : 32;
        b[64 + size_t(ch)] = uint8_t(ch < song.channels ? pan : 32 + 128);  // unused channels off
        b[128 + size_t(ch)] = 64;
    }
    for (size_t i = 0; i < orderCount; ++i) b[192 + i] = uint8_t(orders[i]);
    const size_t instrumentTable = 192 + orderCount, sampleTable = instrumentTable + 4 * instrumentCount,
                 patternTable = sampleTable + 4 * sampleCount;

    for (size_t i = 0; i < instrumentCount; ++i) {
        const ItInstrument& ins = song.instruments[i];
        const size_t at = b.size();
        Put32(b, instrumentTable + 4 * i, uint32_t(at));
        b.resize(at + 554, 0);
        std::memcpy(&b[at], "IMPI", 4);
        b[at + 17] = uint8_t(ins.newNoteAction);
        Put16(b, at + 20, uint32_t(ins.fadeOut));
        b[at + 24] = 128;       // global volume
        b[at + 25] = 32 + 128;  // default pan, unused
        PutText(b, at + 32, ins.name, 25);
        b[at + 60] = 0xFF;      // no MIDI channel
        b[at + 61] = 0xFF;
        Put16(b, at + 62, 0xFFFF);
        for (int note = 0; note < 120; ++note) {
            b[at + 64 + size_t(2 * note)] = uint8_t(note);
            b[at + 65 + size_t(2 * note)] = uint8_t(ins.sample);
        }
        const ItEnvelope& env = ins.volume;
        const size_t e = at + 304;
        if (env.nodes.size() > 25) throw std::runtime_error("IT writer: 25 envelope nodes at most");
        b[e] = uint8_t((env.nodes.empty() ? 0 : 1) | (env.sustain >= 0 ? 4 : 0));
        b[e + 1] = uint8_t(env.nodes.size());
        b[e + 4] = b[e + 5] = uint8_t(std::max(env.sustain, 0));
        for (size_t n = 0; n < env.nodes.size(); ++n) {
            b[e + 6 + 3 * n] = uint8_t(env.nodes[n].second);
            Put16(b, e + 7 + 3 * n, uint32_t(env.nodes[n].first));
        }
    }

    for (size_t i = 0; i < sampleCount; ++i) {
        const ItSample& s = song.samples[i];
        const size_t at = b.size();
        Put32(b, sampleTable + 4 * i, uint32_t(at));
        b.resize(at + 80, 0);
        std::memcpy(&b[at], "IMPS", 4);
        b[at + 17] = 64;                          // global volume
        const bool wide = !s.data16.empty();
        const size_t length = wide ? s.data16.size() : s.data.size();
        b[at + 18] = uint8_t(1 | (wide ? 2 : 0) | (s.loop ? 0x10 : 0));  // has data, 16-bit, looped
        b[at + 19] = s.volume;
        PutText(b, at + 20, s.name, 25);
        b[at + 46] = 1;                           // signed data
        Put32(b, at + 48, uint32_t(length));
        Put32(b, at + 52, s.loopStart);
        Put32(b, at + 56, uint32_t(length));
        Put32(b, at + 60, s.c5Speed);
        Put32(b, at + 72, uint32_t(b.size()));
        if (wide) {
            for (int16_t v : s.data16) {
                b.push_back(uint8_t(uint16_t(v)));
                b.push_back(uint8_t(uint16_t(v) >> 8));
            }
        } else {
            for (int8_t v : s.data) b.push_back(uint8_t(v));
        }
    }
    for (size_t i = 0; i < patternCount; ++i) {
        const auto packed = PackPattern(song.patterns[i]);
        const size_t at = b.size();
        Put32(b, patternTable + 4 * i, uint32_t(at));
        b.resize(at + 8, 0);
        Put16(b, at, uint32_t(packed.size()));
        Put16(b, at + 2, uint32_t(song.patterns[i].rows));
        b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
}

std::vector<int8_t> SquareCycle(int length, int amplitude) {
    std::vector<int8_t> d(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) d[size_t(i)] = int8_t(i < length / 2 ? amplitude : -amplitude);
    return d;
}

ItSong SimpleItSong(int orders, int rows, int speed) {
    ItSong s;
    s.speed = speed;
    ItSample square;
    square.name = "square";
    square.data = SquareCycle();
    s.samples.push_back(square);
    ItPattern p;
    p.rows = rows;
    for (int row = 0; row < rows; row += 2) p.cells.push_back({row, 0, 48 + (row / 2) % 12, 1, 48, 0, 0});
    s.patterns.push_back(p);
    for (int i = 0; i < orders; ++i) s.orders.push_back(0);
    return s;
}

double SongSeconds(const ItSong& song) {
    int rows = 0;
    for (int order : song.orders) rows += song.patterns[size_t(order)].rows;
    return rows * song.speed * 2.5 / song.tempo;
}

}  // namespace halvaren::writers
