/*
 * Builds one small undamaged song per format with the module writers, then makes each damaged file
 * either from its bytes, by cutting them short or overwriting one offset word, or from a changed
 * copy of the song description. Cut points inside the tables and patterns are read out of the
 * finished file through Word and Layout, so they follow wherever the writers put things. The Add
 * functions append to one list, pairing the bytes with the text expected from the check, or with
 * an empty text when the file still has to play.
 */
#include "support/damaged_modules.h"

#include "module_writers/pt3_writer.h"
#include "support/pt2_stp_writer.h"

namespace halvaren::test {

namespace {

using writers::Pt3Pattern;
using FileBytes = std::vector<uint8_t>;

// Low byte first: the bytes 0x34, 0x12 read as 0x1234. Both `at` and `at + 1` must lie inside `b`.
size_t Word(const FileBytes& b, size_t at) { return size_t(b[at] | b[at + 1] << 8); }

// Keeps the low 16 bits of `value`, so 0xF000 is stored as 0x00, 0xF0. It overwrites and never
// grows the file, so offsets read earlier stay valid.
void PutWord(FileBytes& b, size_t at, size_t value) {
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}

// `size` must not exceed the length of `b`, or the end iterator would lie outside it.
FileBytes Cut(const FileBytes& b, size_t size) { return FileBytes(b.begin(), b.begin() + long(size)); }

// Takes the file by value, so the undamaged bytes stay intact for the next entry.
FileBytes WithWord(FileBytes b, size_t at, size_t value) {
    PutWord(b, at, value);
    return b;
}

// Where the pattern table entry of a pattern lies and where its channels start.
struct Layout {
    // Only a reference: the file must outlive the Layout, and the offsets are read from it anew at
    // each call.
    const FileBytes& Bytes;
    size_t Table;
    // A pattern's entry is three words, one per channel, so Entry(1, 1) is Table + 6 + 2 = Table +
    // 8.
    size_t Entry(int pattern, int channel) const { return Table + 6 * size_t(pattern) + 2 * size_t(channel); }
    size_t Start(int pattern, int channel) const { return Word(Bytes, Entry(pattern, channel)); }
};

// Every base song plays pattern 1 and then pattern 0; the writers put pattern 0's streams first, so a
// cut inside pattern 1 leaves every channel of pattern 0 inside the file. Each channel's first cell is
// two bytes or more, so a cut can fall inside it.
constexpr size_t FarAway = 0xF000;

void AddPt3(std::vector<DamagedModule>& out) {
    using namespace writers::pt3;
    writers::Pt3Song s;
    s.Title = "Damage";
    s.Loop = 1;
    s.Samples[1].Ticks = {writers::Pt3Tick{}, writers::Pt3Tick{}};
    s.Ornaments[1] = {0, {0, 3, 7}};
    Pt3Pattern p0, p1;
    p0.Channels = {{{Sample(1), Note(20), Note(22), End}, {Volume(9), Note(10), Empty}, {Volume(15), Note(30), Empty}}};
    p1.Channels = {{{Sample(1), Note(24), Empty, End}, {Ornament(1), Note(12), Empty}, {Volume(12), Note(36), Empty}}};
    s.Patterns[0] = p0;
    s.Patterns[1] = p1;
    s.Positions = {1, 0};
    // The file as written; the cuts and overwritten offsets below work on copies of it.
    const FileBytes whole = writers::BuildPt3(s);
    // The word at 103 holds the offset of the pattern table. The sample offsets start at 105 and
    // the ornament offsets at 169, one word per number, so `+ 2` picks number 1.
    const Layout at{whole, Word(whole, 103)};
    const size_t sample = Word(whole, 105 + 2), ornament = Word(whole, 169 + 2);

    writers::Pt3Song empty = s, loop = s, noRows = s, turbo = s;
    empty.Positions.clear();
    // The two positions have indices 0 and 1, so 2 is the smallest loop value past the list.
    loop.Loop = 2;
    // End as the first code of channel A leaves a pattern without a row. Both patterns need it,
    // since both are in the position list and one with rows would be enough to play.
    noRows.Patterns[0].Channels[0] = {End};
    noRows.Patterns[1].Channels[0] = {End};
    turbo.Identification = "ProTracker 3.7";
    turbo.PatternCountN = 150;  // pattern 1 becomes 150 - 1 - 1 = 148: no pattern number

    // The cut at Entry(1, 1) keeps channel A's word of pattern 1 and loses those of B and C. The
    // cut at Start(1, 1) + 1 leaves one byte of channel B, so C's start is already outside; the
    // one at Start(1, 2) + 1 keeps C's volume code but loses its note. Damage to a sample or
    // ornament carries no text, because such a file must still play.
    out.insert(out.end(), {
        {"pt3_whole.pt3", whole, ""},
        {"pt3_header.pt3", Cut(whole, 100), "the file ends after 100 bytes, inside the 201-byte header"},
        {"pt3_positions.pt3", Cut(whole, 202), "the position list runs past the end of the file"},
        {"pt3_pattern_table.pt3", Cut(whole, at.Entry(1, 1)),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"pt3_pattern_data.pt3", Cut(whole, at.Start(0, 0)), "pattern 1 of channel A starts past the end of the file"},
        {"pt3_inside_pattern.pt3", Cut(whole, at.Start(1, 1) + 1),
         "pattern 1 of channel C starts past the end of the file"},
        {"pt3_first_row.pt3", Cut(whole, at.Start(1, 2) + 1),
         "the first row of pattern 1 runs past the end of the file on channel C"},
        {"pt3_sample_cut.pt3", Cut(whole, sample + 3), ""},
        {"pt3_ornament_cut.pt3", Cut(whole, ornament + 3), ""},
        {"pt3_table_offset.pt3", WithWord(whole, 103, FarAway),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"pt3_channel_offset.pt3", WithWord(whole, at.Entry(0, 2), FarAway),
         "pattern 0 of channel C starts past the end of the file"},
        {"pt3_sample_offset.pt3", WithWord(whole, 105 + 2, FarAway), ""},
        {"pt3_ornament_offset.pt3", WithWord(whole, 169 + 2, FarAway), ""},
        {"pt3_empty_list.pt3", writers::BuildPt3(empty), "the position list is empty"},
        {"pt3_loop.pt3", writers::BuildPt3(loop), "the loop position 2 lies past the end of the 2 positions"},
        {"pt3_no_rows.pt3", writers::BuildPt3(noRows), "no pattern of the position list has a row"},
        {"pt3_turbo_sound.pt3", writers::BuildPt3(turbo),
         "the first position names pattern 1, which the Turbo Sound numbering of 150 patterns does not hold"},
    });
}

void AddPt2(std::vector<DamagedModule>& out) {
    Pt2Song s;
    s.Title = "Damage";
    s.Loop = 1;
    s.Samples[1].Ticks = {Pt2Tick(15, 0), Pt2Tick(12, 0)};
    s.Ornaments[1] = {0, {0, 12}};
    Pt3Pattern p0, p1;
    // The song of AddPt3 in raw codes: 0x80 + n stands where that one has Note(n), 0x70 where it
    // has Empty and 0x00 where it has End.
    p0.Channels = {{{0xE1, 0x80 + 20, 0x80 + 22, 0x00}, {0x19, 0x80 + 10, 0x70}, {0x1F, 0x80 + 30, 0x70}}};
    p1.Channels = {{{0xE1, 0x80 + 24, 0x70, 0x00}, {0x61, 0x80 + 12, 0x70}, {0x1C, 0x80 + 36, 0x70}}};
    s.Patterns[0] = p0;
    s.Patterns[1] = p1;
    s.Positions = {1, 0};
    const FileBytes whole = BuildPt2(s);
    // BuildPt2 stores the pattern table offset at 99 and the sample offsets from 3 on, one word
    // per number.
    const Layout at{whole, Word(whole, 99)};
    const size_t sample = Word(whole, 3 + 2);

    Pt2Song empty = s, loop = s, noRows = s;
    empty.Positions.clear();
    loop.Loop = 2;
    noRows.Patterns[0].Channels[0] = {0x00};
    noRows.Patterns[1].Channels[0] = {0x00};

    // With this song the position list takes bytes 131 to 133, the table starts at 134 and the
    // streams at 146. Cutting at 132 therefore keeps one position and loses the end mark. Channel
    // B of pattern 1 starts at 160 and C at 163, so a cut at 161 puts C outside, and one at 164
    // splits C's first cell. The sample starts at 166; its cut at 169 keeps length, loop and one
    // byte of the first tick.
    out.insert(out.end(), {
        {"pt2_whole.pt2", whole, ""},
        {"pt2_header.pt2", Cut(whole, 100), "the file ends after 100 bytes, inside the 131-byte header"},
        {"pt2_positions.pt2", Cut(whole, 132), "the position list runs past the end of the file"},
        {"pt2_pattern_table.pt2", Cut(whole, at.Entry(1, 1)),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"pt2_pattern_data.pt2", Cut(whole, at.Start(0, 0)), "pattern 1 of channel A starts past the end of the file"},
        {"pt2_inside_pattern.pt2", Cut(whole, at.Start(1, 1) + 1),
         "pattern 1 of channel C starts past the end of the file"},
        {"pt2_first_row.pt2", Cut(whole, at.Start(1, 2) + 1),
         "the first row of pattern 1 runs past the end of the file on channel C"},
        {"pt2_sample_cut.pt2", Cut(whole, sample + 3), ""},
        {"pt2_table_offset.pt2", WithWord(whole, 99, FarAway),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"pt2_channel_offset.pt2", WithWord(whole, at.Entry(0, 2), FarAway),
         "pattern 0 of channel C starts past the end of the file"},
        {"pt2_sample_offset.pt2", WithWord(whole, 3 + 2, FarAway), ""},
        {"pt2_empty_list.pt2", BuildPt2(empty), "the position list is empty"},
        {"pt2_loop.pt2", BuildPt2(loop), "the loop position 2 lies past the end of the 2 positions"},
        {"pt2_no_rows.pt2", BuildPt2(noRows), "no pattern of the position list has a row"},
    });
}

void AddStp(std::vector<DamagedModule>& out) {
    StpSong s;
    s.Title = "Damage";
    s.Loop = 1;
    s.Samples[1].Ticks = {StpTick(15), StpTick(12)};
    s.Ornaments[1] = {0, {0, 12}};
    Pt3Pattern p0, p1;
    p0.Channels = {{{0x61, 0x01 + 20, 0x01 + 22, 0x00}, {0xF7, 0x01 + 10, 0xE0}, {0xF1, 0x01 + 30, 0xE0}}};
    p1.Channels = {{{0x61, 0x01 + 24, 0xE0, 0x00}, {0x71, 0x01 + 12, 0xE0}, {0xF4, 0x01 + 36, 0xE0}}};
    s.Patterns[0] = p0;
    s.Patterns[1] = p1;
    // Each pair is a pattern index and a transposition; pattern 1 is again played first.
    s.Positions = {{1, 0}, {0, 0}};
    const FileBytes whole = BuildStp(s);
    // Unlike in PT2, the position list is itself reached through an offset, so that word can be
    // damaged too.
    const size_t positions = Word(whole, 1), ornaments = Word(whole, 5), samples = Word(whole, 7);
    const Layout at{whole, Word(whole, 3)};
    // The sample table has no entry for number 0, so its first word belongs to sample 1.
    const size_t sample = Word(whole, samples);

    StpSong empty = s, loop = s, noRows = s;
    empty.Positions.clear();
    loop.Loop = 2;
    noRows.Patterns[0].Channels[0] = {0x00};
    noRows.Patterns[1].Channels[0] = {0x00};

    // BuildStp puts the positions at 63, the pattern table at 69, the ornament table at 81, the
    // sample table at 113 and the streams at 143. Cuts ten bytes into either of the last two
    // tables, at 91 and 123, thus lose all the streams, and the expected text names channel A of
    // pattern 1, not the table. The position cut at 66 keeps the count, the loop and half of the
    // first pair.
    out.insert(out.end(), {
        {"stp_whole.stp", whole, ""},
        // The loader takes no file of 16 bytes or less, so a cut inside the 10 bytes of offsets never
        // reaches the check; a cut inside the title leaves the position list behind the end.
        {"stp_title.stp", Cut(whole, 40), "the position list starts past the end of the file"},
        {"stp_positions.stp", Cut(whole, positions + 3), "the position list runs past the end of the file"},
        {"stp_pattern_table.stp", Cut(whole, at.Entry(1, 1)),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"stp_ornament_table.stp", Cut(whole, ornaments + 10), "pattern 1 of channel A starts past the end of the file"},
        {"stp_sample_table.stp", Cut(whole, samples + 10), "pattern 1 of channel A starts past the end of the file"},
        {"stp_inside_pattern.stp", Cut(whole, at.Start(1, 1) + 1),
         "pattern 1 of channel C starts past the end of the file"},
        {"stp_first_row.stp", Cut(whole, at.Start(1, 2) + 1),
         "the first row of pattern 1 runs past the end of the file on channel C"},
        {"stp_sample_cut.stp", Cut(whole, sample + 3), ""},
        {"stp_table_offset.stp", WithWord(whole, 3, FarAway),
         "the pattern table entry of pattern 1 lies past the end of the file"},
        {"stp_channel_offset.stp", WithWord(whole, at.Entry(0, 2), FarAway),
         "pattern 0 of channel C starts past the end of the file"},
        {"stp_positions_offset.stp", WithWord(whole, 1, FarAway), "the position list starts past the end of the file"},
        {"stp_sample_table_offset.stp", WithWord(whole, 7, FarAway), ""},
        {"stp_ornament_table_offset.stp", WithWord(whole, 5, FarAway), ""},
        {"stp_empty_list.stp", BuildStp(empty), "the position list is empty"},
        {"stp_loop.stp", BuildStp(loop), "the loop position 2 lies past the end of the 2 positions"},
        {"stp_no_rows.stp", BuildStp(noRows), "no pattern of the position list has a row"},
    });
}

}  // namespace

// Builds everything afresh on each call, so a caller may change its copy freely.
std::vector<DamagedModule> DamagedModules() {
    std::vector<DamagedModule> out;
    AddPt3(out);
    AddPt2(out);
    AddStp(out);
    return out;
}

}  // namespace halvaren::test
