#include "module_writers/pt3_writer.h"

#include <stdexcept>

namespace halvaren::writers {

std::array<uint8_t, 4> Pt3Tick::Bytes() const {
    uint8_t b0 = uint8_t((offset & 31) << 1);
    if (!envelopeOn) b0 |= 1;
    if (ampSlide) b0 |= 0x80;
    if (ampSlideUp) b0 |= 0x40;
    uint8_t b1 = amplitude & 15;
    if (!toneOn) b1 |= 0x10;
    if (offsetAccumulate) b1 |= 0x20;
    if (toneAccumulate) b1 |= 0x40;
    if (!noiseOn) b1 |= 0x80;
    const uint16_t w = uint16_t(toneShift);
    return {b0, b1, uint8_t(w), uint8_t(w >> 8)};
}

namespace {

void PutWord(std::vector<uint8_t>& out, size_t at, size_t value) {
    if (value > 0xFFFF) throw std::runtime_error("PT3 writer: offset beyond 64 KiB");
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? uint8_t(text[i]) : ' ';
}

}  // namespace

std::vector<uint8_t> BuildPt3(const Pt3Song& song) {
    std::vector<uint8_t> out(201, 0);
    PutText(out, 0, song.identification, 30);
    if (song.identification.size() < 30) PutText(out, song.identification.size(), " compilation of", 30 - song.identification.size());
    PutText(out, 30, song.title, 32);
    PutText(out, 62, " by ", 4);
    PutText(out, 66, song.author, 32);
    out[98] = song.patternCountN;
    out[99] = song.noteTable;
    out[100] = song.delay;
    out[101] = 0;
    out[102] = song.loop;
    for (int p : song.positions) out.push_back(uint8_t(p * 3));
    out.push_back(255);

    int patternCount = 0;
    for (const auto& [number, pattern] : song.patterns) patternCount = std::max(patternCount, number + 1);
    const size_t table = out.size();
    PutWord(out, 103, table);
    out.resize(table + size_t(patternCount) * 6, 0);
    for (const auto& [number, pattern] : song.patterns)
        for (int ch = 0; ch < 3; ++ch) {
            PutWord(out, table + size_t(number) * 6 + size_t(ch) * 2, out.size());
            out.insert(out.end(), pattern.channels[size_t(ch)].begin(), pattern.channels[size_t(ch)].end());
        }
    for (const auto& [number, sample] : song.samples) {
        PutWord(out, 105 + size_t(number) * 2, out.size());
        out.push_back(sample.loop);
        out.push_back(uint8_t(sample.lengthOverride >= 0 ? sample.lengthOverride : int(sample.ticks.size())));
        for (const auto& t : sample.ticks) {
            const auto b = t.Bytes();
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    for (const auto& [number, ornament] : song.ornaments) {
        PutWord(out, 169 + size_t(number) * 2, out.size());
        out.push_back(ornament.loop);
        out.push_back(uint8_t(ornament.offsets.size()));
        for (int8_t o : ornament.offsets) out.push_back(uint8_t(o));
    }
    return out;
}

std::vector<uint8_t> TurboSoundFooter(const std::string& tag1, uint16_t size1, const std::string& tag2, uint16_t size2) {
    std::vector<uint8_t> f(16);
    for (int i = 0; i < 4; ++i) {
        f[size_t(i)] = uint8_t(tag1[size_t(i)]);
        f[size_t(6 + i)] = uint8_t(tag2[size_t(i)]);
    }
    f[4] = uint8_t(size1);
    f[5] = uint8_t(size1 >> 8);
    f[10] = uint8_t(size2);
    f[11] = uint8_t(size2 >> 8);
    f[12] = '0';
    f[13] = '2';
    f[14] = 'T';
    f[15] = 'S';
    return f;
}

Pt3Song SimpleSong(std::vector<Pt3Pattern> patterns) {
    Pt3Song song;
    song.title = "Test song";
    song.author = "Halvaren tests";
    song.samples[1].ticks = {Pt3Tick{}};
    for (size_t i = 0; i < patterns.size(); ++i) {
        song.patterns[int(i)] = std::move(patterns[i]);
        song.positions.push_back(int(i));
    }
    return song;
}

namespace pt3 {
std::vector<uint8_t> Notes(std::initializer_list<int> notes) {
    std::vector<uint8_t> out;
    for (int n : notes) out.push_back(n < 0 ? Empty : Note(n));
    return out;
}
}  // namespace pt3

}  // namespace halvaren::writers
