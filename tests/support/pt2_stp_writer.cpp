/*
 * Lays out PT2 and STP files in a growing byte vector: the header first, then the position list
 * and zeroed tables, then streams, samples and ornaments at the end. Each offset word is filled in
 * just before its data are appended, when the vector's size is the data's start. Tables must
 * therefore be reserved before anything they point to.
 */
#include "support/pt2_stp_writer.h"

#include <stdexcept>

namespace halvaren::test {

namespace {

// The two bytes must already exist in `out`; an offset that does not fit 16 bits throws and is not
// cut.
void PutWord(std::vector<uint8_t>& out, size_t at, size_t value) {
    if (value > 0xFFFF) throw std::runtime_error("module writer: offset beyond 64 KiB");
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

// The highest number plus one, not the count: patterns 0 and 3 give 4 entries, and the words of 1
// and 2 stay zero.
int PatternCount(const std::map<int, writers::Pt3Pattern>& patterns) {
    int n = 0;
    for (const auto& [number, p] : patterns) n = std::max(n, number + 1);
    return n;
}

// Writes a pattern table of three words per pattern at `table`, then the streams behind `out`.
void WritePatterns(std::vector<uint8_t>& out, size_t table, const std::map<int, writers::Pt3Pattern>& patterns) {
    for (const auto& [number, pattern] : patterns)
        for (int ch = 0; ch < 3; ++ch) {
            PutWord(out, table + size_t(number) * 6 + size_t(ch) * 2, out.size());
            out.insert(out.end(), pattern.Channels[size_t(ch)].begin(), pattern.Channels[size_t(ch)].end());
        }
}

// PT2 stores length before loop, STP the reverse. An override changes only the length byte, so it
// can disagree with the offsets that follow.
void WriteOrnament(std::vector<uint8_t>& out, const RawOrnament& o, bool lengthFirst) {
    const uint8_t length = uint8_t(o.LengthOverride >= 0 ? o.LengthOverride : int(o.Offsets.size()));
    out.push_back(lengthFirst ? length : o.Loop);
    out.push_back(lengthFirst ? o.Loop : length);
    for (int8_t v : o.Offsets) out.push_back(uint8_t(v));
}

}  // namespace

// The shift is stored as a sign bit (4 for zero or more) and a 12-bit magnitude, while bits 1 and
// 2 switch noise and tone off. Pt2Tick(12, -300) gives 0x01, 0xC1, 0x2C, as 300 is 0x12C.
std::array<uint8_t, 3> Pt2Tick(int amplitude, int toneShift, bool toneOn, bool noiseOn, int noiseOffset) {
    uint8_t b0 = uint8_t((noiseOffset & 31) << 3);
    if (!noiseOn) b0 |= 1;
    if (!toneOn) b0 |= 2;
    if (toneShift >= 0) b0 |= 4;
    const int magnitude = toneShift < 0 ? -toneShift : toneShift;
    return {b0, uint8_t(amplitude << 4 | (magnitude >> 8 & 15)), uint8_t(magnitude)};
}

std::vector<uint8_t> BuildPt2(const Pt2Song& song) {
    std::vector<uint8_t> out(131, 0);
    out[0] = song.Delay;
    out[2] = song.Loop;
    for (size_t i = 0; i < 30; ++i) out[101 + i] = i < song.Title.size() ? uint8_t(song.Title[i]) : ' ';
    for (int p : song.Positions) out.push_back(uint8_t(p));
    out.push_back(0xFF);
    const size_t table = out.size();
    PutWord(out, 99, table);
    out.resize(table + size_t(PatternCount(song.Patterns)) * 6, 0);
    WritePatterns(out, table, song.Patterns);
    for (const auto& [number, s] : song.Samples) {
        // Sample words run from 3 and ornament words from 67, so sample 31 ends at byte 66 and
        // ornament 15 at 98, right before the table word at 99.
        PutWord(out, 3 + size_t(number) * 2, out.size());
        out.push_back(uint8_t(s.LengthOverride >= 0 ? s.LengthOverride : int(s.Ticks.size())));
        out.push_back(s.Loop);
        for (const auto& t : s.Ticks) out.insert(out.end(), t.begin(), t.end());
    }
    for (const auto& [number, o] : song.Ornaments) {
        PutWord(out, 67 + size_t(number) * 2, out.size());
        WriteOrnament(out, o, true);
    }
    return out;
}

// The shift is a 16-bit two's complement word here, low byte first: -2 becomes 0xFE, 0xFF.
std::array<uint8_t, 4> StpTick(int amplitude, int toneShift, bool toneOn, bool noiseOn, bool envelopeOn, int offset) {
    uint8_t b0 = uint8_t(amplitude & 15);
    if (!toneOn) b0 |= 0x10;
    if (!noiseOn) b0 |= 0x80;
    const uint8_t b1 = uint8_t((offset & 31) << 1 | (envelopeOn ? 1 : 0));
    const uint16_t w = uint16_t(toneShift);
    return {b0, b1, uint8_t(w), uint8_t(w >> 8)};
}

std::vector<uint8_t> BuildStp(const StpSong& song) {
    std::vector<uint8_t> out(63, ' ');
    out[0] = song.Delay;
    // Both texts must hold at least 28 characters, since exactly 28 are copied.
    const std::string id = song.Identified ? "KSA SOFTWARE COMPILATION OF " : "SOME OTHER TRACKER FILE.....";
    for (size_t i = 0; i < 28; ++i) out[10 + i] = uint8_t(id[i]);
    for (size_t i = 0; i < 25; ++i) out[38 + i] = i < song.Title.size() ? uint8_t(song.Title[i]) : ' ';

    PutWord(out, 1, out.size());
    out.push_back(uint8_t(song.Positions.size()));
    out.push_back(song.Loop);
    for (const auto& [pattern, transposition] : song.Positions) {
        // The list holds byte distances into the pattern table, so pattern 2 is written as 12. The
        // largest index that fits the byte is 42, as 252.
        out.push_back(uint8_t(pattern * 6));
        out.push_back(uint8_t(transposition));
    }
    const size_t table = out.size();
    PutWord(out, 3, table);
    out.resize(table + size_t(PatternCount(song.Patterns)) * 6, 0);
    const size_t ornaments = out.size();
    PutWord(out, 5, ornaments);
    // Sixteen words, indexed by ornament number; the sample table below has fifteen, starting with
    // sample 1, hence the `number - 1`.
    out.resize(ornaments + 32, 0);
    const size_t samples = out.size();
    PutWord(out, 7, samples);
    out.resize(samples + 30, 0);
    WritePatterns(out, table, song.Patterns);
    for (const auto& [number, s] : song.Samples) {
        PutWord(out, samples + size_t(number - 1) * 2, out.size());
        out.push_back(s.Loop);
        out.push_back(uint8_t(s.Ticks.size()));
        for (const auto& t : s.Ticks) out.insert(out.end(), t.begin(), t.end());
    }
    for (const auto& [number, o] : song.Ornaments) {
        PutWord(out, ornaments + size_t(number) * 2, out.size());
        WriteOrnament(out, o, false);
    }
    return out;
}

}  // namespace halvaren::test
