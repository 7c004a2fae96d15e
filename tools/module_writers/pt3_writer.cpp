/*
 * Lays out a PT3 module in one growing byte vector: a 201-byte header, the position list, a
 * pattern pointer table, then channel streams, samples and ornaments. Pointers are absolute 16-bit
 * offsets, each stored just before its block is appended, so the append order decides the
 * addresses. Numbers absent from the maps keep a zero pointer. Beside this stand a builder for a
 * 16-byte Turbo Sound footer and helpers for small test songs.
 */
#include "module_writers/pt3_writer.h"

#include <stdexcept>

namespace halvaren::writers {

std::array<uint8_t, 4> Pt3Tick::Bytes() const {
    // The mask keeps a negative offset as five-bit two's complement: -1 becomes 31, stored as
    // 0x3E. The envelope, tone and noise bits are inverted, set meaning off, so a default tick
    // gives 01 8F 00 00.
    uint8_t b0 = uint8_t((Offset & 31) << 1);
    if (!EnvelopeOn) b0 |= 1;
    if (AmpSlide) b0 |= 0x80;
    if (AmpSlideUp) b0 |= 0x40;
    uint8_t b1 = Amplitude & 15;
    if (!ToneOn) b1 |= 0x10;
    if (OffsetAccumulate) b1 |= 0x20;
    if (ToneAccumulate) b1 |= 0x40;
    if (!NoiseOn) b1 |= 0x80;
    const uint16_t w = uint16_t(ToneShift);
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
    PutText(out, 0, song.Identification, 30);
    // The default identification has 14 characters, so this fills bytes 14..29: 15 characters of
    // text and one space.
    if (song.Identification.size() < 30) PutText(out, song.Identification.size(), " compilation of", 30 - song.Identification.size());
    PutText(out, 30, song.Title, 32);
    PutText(out, 62, " by ", 4);
    PutText(out, 66, song.Author, 32);
    out[98] = song.PatternCountN;
    out[99] = song.NoteTable;
    out[100] = song.Delay;
    out[101] = 0;
    out[102] = song.Loop;
    // Pattern numbers up to 84 stay below the 255 that ends the list: 84 × 3 = 252.
    for (int p : song.Positions) out.push_back(uint8_t(p * 3));
    out.push_back(255);

    int patternCount = 0;
    // The highest number sizes the table, not the count: patterns 0 and 4 need five entries, 30
    // bytes.
    for (const auto& [number, pattern] : song.Patterns) patternCount = std::max(patternCount, number + 1);
    const size_t table = out.size();
    PutWord(out, 103, table);
    out.resize(table + size_t(patternCount) * 6, 0);
    for (const auto& [number, pattern] : song.Patterns)
        for (int ch = 0; ch < 3; ++ch) {
            // The size before the insert is the stream's start. Pattern 1, channel 2 has its
            // pointer at table + 10.
            PutWord(out, table + size_t(number) * 6 + size_t(ch) * 2, out.size());
            out.insert(out.end(), pattern.Channels[size_t(ch)].begin(), pattern.Channels[size_t(ch)].end());
        }
    for (const auto& [number, sample] : song.Samples) {
        PutWord(out, 105 + size_t(number) * 2, out.size());
        out.push_back(sample.Loop);
        out.push_back(uint8_t(sample.LengthOverride >= 0 ? sample.LengthOverride : int(sample.Ticks.size())));
        for (const auto& t : sample.Ticks) {
            const auto b = t.Bytes();
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    for (const auto& [number, ornament] : song.Ornaments) {
        // Sample pointers fill bytes 105..168 and ornament pointers 169..200, two bytes per
        // number, so ornament 15 takes the header's last two bytes.
        PutWord(out, 169 + size_t(number) * 2, out.size());
        out.push_back(ornament.Loop);
        out.push_back(uint8_t(ornament.Offsets.size()));
        for (int8_t o : ornament.Offsets) out.push_back(uint8_t(o));
    }
    return out;
}

// Both tags need at least four characters, as they are indexed without a length check.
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
    song.Title = "Test song";
    song.Author = "Halvaren tests";
    song.Samples[1].Ticks = {Pt3Tick{}};
    for (size_t i = 0; i < patterns.size(); ++i) {
        song.Patterns[int(i)] = std::move(patterns[i]);
        song.Positions.push_back(int(i));
    }
    return song;
}

namespace pt3 {
// Any negative number makes an empty cell: {0, -1} gives 50 D0. No end byte is added, so the
// caller appends End where the stream needs one.
std::vector<uint8_t> Notes(std::initializer_list<int> notes) {
    std::vector<uint8_t> out;
    for (int n : notes) out.push_back(n < 0 ? Empty : Note(n));
    return out;
}
}  // namespace pt3

}  // namespace halvaren::writers
