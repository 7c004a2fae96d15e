/*
 * Builds small PT3 files byte by byte from a Pt3Song, imports them and compares the module that
 * comes out with the song that went in. Most tests take the same path: SimpleSong supplies the
 * base, the test changes patterns, header or tables, BuildPt3 turns it into bytes, and an import
 * helper hands back the module, with a second one where the file is for two chips. Songs whose
 * header or offsets are deliberately out of range go through ImportBytesUnchecked, so that the
 * importer itself meets the bad values.
 */
#include <gtest/gtest.h>

#include "module/pt3_import.h"
#include "module_writers/pt3_writer.h"
#include "support/cell_expect.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

// The three streams are encoded bytes, in the order channel A, B, C. A's stream decides how many
// rows the pattern has, so B and C need bytes for as many rows as A but no end mark.
Pt3Pattern Channels(std::vector<uint8_t> a, std::vector<uint8_t> b, std::vector<uint8_t> c) {
    Pt3Pattern p;
    p.Channels = {std::move(a), std::move(b), std::move(c)};
    return p;
}

// A pattern whose channel A is the given bytes and whose B and C are empty cells.
Pt3Pattern ChannelA(std::vector<uint8_t> a) { return Channels(std::move(a), std::vector<uint8_t>(64, Empty), std::vector<uint8_t>(64, Empty)); }

// The pattern pointer is followed without a test, so the pattern must have been imported. Patterns
// that the file does not use are null; check those through m.Patterns instead.
const PatternCell& CellOf(const Module& m, int pattern, int row, int channel) {
    return m.Patterns[size_t(pattern)]->Rows[size_t(row)].Cells[size_t(channel)];
}

// Stands in for the user at the yes/no question: it counts how often the importer asks and replies
// with Answer.
struct QuestionCounter {
    int Asked = 0;
    bool Answer = false;
    YesNoQuestion Ask() {
        // The callback holds a pointer to this counter, so the counter must outlive the import.
        // Answer is read when the question is asked, not when Ask is called.
        return [this](const std::string& q) {
            EXPECT_EQ(q, TurboSoundQuestionText);
            ++Asked;
            return Answer;
        };
    }
};

}  // namespace

// The digit after "3." picks the level: 0 and 5 give level 0, 6 gives 1, 7 and 9 give 2. A
// character that is no digit, as in "3.x", gives 1, and so does the second identification text.
TEST(Pt3Import, CompatLevelFromTheIdentification) {
    const struct {
        std::string Id;
        int Level;
    } cases[] = {{"ProTracker 3.0", 0}, {"ProTracker 3.5", 0}, {"ProTracker 3.6", 1}, {"ProTracker 3.7", 2},
                 {"ProTracker 3.9", 2}, {"ProTracker 3.x", 1}, {{Pt3SecondIdentification.begin(), Pt3SecondIdentification.end()}, 1}, {"Some Tracker 3.5", 0}};
    for (const auto& c : cases) {
        Pt3Song s = SimpleSong({ChannelA({Note(0), End})});
        s.Identification = c.Id;
        EXPECT_EQ(ImportPt3Bytes(BuildPt3(s))->CompatLevel, c.Level) << c.Id;
    }
}

// The blanks that pad the title at its end must go, while the two blanks that lead the author's
// name must stay.
TEST(Pt3Import, HeaderFields) {
    Pt3Song s = SimpleSong({ChannelA({Note(0), End})});
    s.Title = "Seventh";  // padded with 25 blanks by the writer
    s.Author = "  Lead";
    s.NoteTable = 7;
    s.Delay = 4;
    s.Loop = 1;  // past the one position: a load refuses it
    ModulePtr m = ImportBytesUnchecked(ModuleType::PT3, BuildPt3(s));
    EXPECT_EQ(m->Title, "Seventh");
    EXPECT_EQ(m->Author, "  Lead");
    EXPECT_EQ(m->NoteTable, 7);
    EXPECT_EQ(m->StartDelay, 4);
    EXPECT_EQ(m->LoopPosition, 1);
}

// A position byte in the file is the pattern number times 3, so pattern 5 is written as 15 and
// must be divided back. Naming the pattern twice gives two positions but still one pattern.
TEST(Pt3Import, PositionList) {
    Pt3Song s = SimpleSong({});
    s.Patterns[5] = ChannelA({Note(1), End});
    s.Positions = {5, 5};
    ModulePtr m = ImportPt3Bytes(BuildPt3(s));
    EXPECT_EQ(m->PositionCount, 2);
    EXPECT_EQ(m->Positions[0], 5);  // position byte 15
    EXPECT_EQ(m->Positions[1], 5);
    ASSERT_NE(m->Patterns[5], nullptr);
    EXPECT_EQ(m->Patterns[5]->Length, 1);
    // Slots of patterns that the song does not have stay null rather than holding empty patterns.
    for (int p = 0; p < MaxPatterns; ++p) {
        if (p == 5) continue;
        EXPECT_EQ(m->Patterns[size_t(p)], nullptr) << p;
    }

    // An empty list is a count of zero, not an error, at the level of the importer.
    s.Positions.clear();
    EXPECT_EQ(ImportBytesUnchecked(ModuleType::PT3, BuildPt3(s))->PositionCount, 0);
}

TEST(Pt3Import, PatternEndAndLength) {
    // Row 0: note 0 on A; row 1: an empty A cell; then the end.
    ModulePtr m = ImportPt3Bytes(BuildPt3(SimpleSong({ChannelA({0x50, 0xD0, 0x00})})));
    // The zero byte stands where row 2 would begin, so two rows are counted and the end mark is
    // not a row itself.
    const ModulePattern& p = *m->Patterns[0];
    EXPECT_EQ(p.Length, 2);
    EXPECT_EQ(CellOf(*m, 0, 0, 0).Note, 0);
    EXPECT_EQ(CellOf(*m, 0, 1, 0).Note, NoteNone);

    // A zero as the very first byte gives a pattern that exists but has no rows. The 0x50 behind
    // it must not be decoded, so row 0 keeps NoteNone.
    ModulePtr e = ImportBytesUnchecked(ModuleType::PT3, BuildPt3(SimpleSong({ChannelA({0x00, 0x50})})));
    EXPECT_EQ(e->Patterns[0]->Length, 0);
    EXPECT_EQ(CellOf(*e, 0, 0, 0).Note, NoteNone);
}

// 0xB1 with 4 makes each later cell of channel B last four rows, so three notes fill twelve rows:
// note 1 on row 0, note 2 on row 4, note 3 on row 8. The rows between are empty.
TEST(Pt3Import, SkipValueSpacesTheCells) {
    std::vector<uint8_t> a(12, Empty), b = {0xB1, 0x04, Note(1), Note(2), Note(3)};
    // Only channel A carries the end mark; its twelve empty cells set the length that B's spacing
    // is measured against.
    a.push_back(End);
    ModulePtr m = ImportPt3Bytes(BuildPt3(SimpleSong({Channels(a, b, std::vector<uint8_t>(12, Empty))})));
    EXPECT_EQ(m->Patterns[0]->Length, 12);
    for (int row = 0; row < 12; ++row) {
        const uint8_t expected = row % 4 == 0 ? uint8_t(1 + row / 4) : NoteNone;
        EXPECT_EQ(CellOf(*m, 0, row, 1).Note, expected) << row;
    }
}

// Each case is the bytes of one cell and what they decode to. A command's parameters come after
// the byte that closes the cell: in the first case 0x01 announces the command, 0x52 is note 2,
// then come delay 3 and the step 0xFFFE, low byte first. That is -2, stored as SlideDown with
// delay 3 and parameter 2, because the sign moves into the command.
TEST(Pt3Import, CellCodes) {
    const struct {
        std::vector<uint8_t> Bytes;
        PatternCell Cell;
        uint16_t EnvelopePeriod;
        uint8_t Noise;
    } cases[] = {
        // command 1 with a negative step: a slide down
        {{0x01, 0x52, 0x03, 0xFE, 0xFF}, {2, 0, 0, 0, 0, CellCommand::SlideDown, 3, 2}, 0, 0},
        {{0x01, 0x52, 0x03, 0x05, 0x00}, {2, 0, 0, 0, 0, CellCommand::SlideUp, 3, 5}, 0, 0},
        // portamento: delay, two ignored bytes, step magnitude
        {{0x02, 0x53, 0x01, 0x77, 0x77, 0xF0, 0xFF}, {3, 0, 0, 0, 0, CellCommand::Portamento, 1, 16}, 0, 0},
        {{0x03, 0x50, 0x09}, {0, 0, 0, 0, 0, CellCommand::SamplePos, 0, 9}, 0, 0},
        {{0x04, 0x50, 0x02}, {0, 0, 0, 0, 0, CellCommand::OrnamentPos, 0, 2}, 0, 0},
        {{0x05, 0x50, 0x03, 0x02}, {0, 0, 0, 0, 0, CellCommand::OnOff, 0, 0x32}, 0, 0},
        {{0x08, 0x50, 0x02, 0xFD, 0xFF}, {0, 0, 0, 0, 0, CellCommand::EnvSlideDown, 2, 3}, 0, 0},
        {{0x09, 0x50, 0x06}, {0, 0, 0, 0, 0, CellCommand::Speed, 0, 6}, 0, 0},
        // several commands: the last one counts
        {{0x03, 0x09, 0x50, 0x06}, {0, 0, 0, 0, 0, CellCommand::Speed, 0, 6}, 0, 0},
        // ornament 0 with a note: envelope off
        {{0x40, 0x52}, {2, 0, 0, 0, 15, CellCommand::None, 0, 0}, 0, 0},
        // an envelope set before 0x40 stays; the ornament becomes 0
        {{0x43, 0xB4, 0x01, 0x02, 0x40, 0x52}, {2, 0, 0, 0, 3, CellCommand::None, 0, 0}, 0x0102, 0},
        {{0x10, 0x08, 0x50}, {0, 4, 0, 0, 15, CellCommand::None, 0, 0}, 0, 0},
        {{0x42, 0x1A, 0x12, 0x34, 0x0A, 0x50}, {0, 5, 2, 0, 10, CellCommand::None, 0, 0}, 0x1234, 0},
        {{0x25, 0xC7, 0xD9, 0xC0}, {NoteSoundOff, 9, 0, 7, 0, CellCommand::None, 0, 0}, 0, 5},
        {{0xF3, 0x06, 0x5F}, {15, 3, 3, 0, 15, CellCommand::None, 0, 0}, 0, 0},
        {{0xB0, 0x06, 0x07, 0xD0}, {NoteNone, 0, 0, 0, 15, CellCommand::None, 0, 0}, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto a = cases[i].Bytes;
        // The end mark sits directly behind the cell. If a code took one byte too many or too few,
        // the mark would be swallowed or come late, and the length of 1 checked below would fail.
        a.push_back(End);
        ModulePtr m = ImportPt3Bytes(BuildPt3(SimpleSong({ChannelA(a)})));
        ExpectCell(CellOf(*m, 0, 0, 0), cases[i].Cell, "case " + std::to_string(i));
        // Envelope period and noise belong to the row, not to the channel's cell, so they are
        // compared apart from it.
        EXPECT_EQ(m->Patterns[0]->Rows[0].RowEnvelopePeriod, cases[i].EnvelopePeriod) << "case " << i;
        EXPECT_EQ(m->Patterns[0]->Rows[0].RowNoise, cases[i].Noise) << "case " << i;
        EXPECT_EQ(m->Patterns[0]->Length, 1) << "case " << i;
    }
}

// Noise 3 and ornament 4 are set on row 0 only. Row 1 closes with a new 0xB0 and must pick the
// ornament up again, and row 2, a bare note, must still show the noise.
TEST(Pt3Import, CurrentOrnamentAndNoiseCarryThroughThePattern) {
    ModulePtr m = ImportPt3Bytes(BuildPt3(SimpleSong({ChannelA({0x23, 0x44, 0xB0, 0x50, 0xB0, 0x51, 0x52, End})})));
    EXPECT_EQ(CellOf(*m, 0, 1, 0).Ornament, 4);  // B0 on row 1 uses the current ornament
    EXPECT_EQ(m->Patterns[0]->Rows[2].RowNoise, 3);
}

// No cell names sample 2 or ornament 1; they are imported because the file's tables hold them, not
// because a pattern plays them.
TEST(Pt3Import, SamplesAndOrnaments) {
    Pt3Song s = SimpleSong({ChannelA({Note(0), End})});
    Pt3Tick t;
    t.Amplitude = 9;
    // Negative on purpose, as is the offset below, so that a lost sign shows. The flags are set
    // opposite to those of a default tick.
    t.ToneShift = -300;
    t.ToneOn = false;
    t.NoiseOn = true;
    t.EnvelopeOn = true;
    t.ToneAccumulate = true;
    t.OffsetAccumulate = true;
    t.AmpSlide = true;
    t.AmpSlideUp = true;
    t.Offset = -16;
    // The first number is the loop tick, the list after it the ticks: a plain one, then the one
    // with everything changed.
    s.Samples[2] = {1, {Pt3Tick{}, t}};
    s.Samples[31].Ticks.assign(100, Pt3Tick{});  // longer than the table: clamped
    s.Ornaments[1] = {2, {0, 12, -12}};
    ModulePtr m = ImportPt3Bytes(BuildPt3(s));

    ASSERT_NE(m->Samples[2], nullptr);
    EXPECT_EQ(m->Samples[2]->Length, 2);
    EXPECT_EQ(m->Samples[2]->Loop, 1);
    const SampleTick& k = m->Samples[2]->Ticks[1];
    EXPECT_EQ(k.Amplitude, 9);
    EXPECT_EQ(k.ToneShift, -300);
    EXPECT_FALSE(k.ToneOn);
    EXPECT_TRUE(k.NoiseOn);
    EXPECT_TRUE(k.EnvelopeOn);
    EXPECT_TRUE(k.ToneAccumulate);
    EXPECT_TRUE(k.OffsetAccumulate);
    EXPECT_TRUE(k.AmpSlide);
    EXPECT_TRUE(k.AmpSlideUp);
    EXPECT_EQ(k.Offset, -16);
    // The plain tick right before the changed one shows that flags are read for each tick and do
    // not spill over to its neighbour.
    const SampleTick& plain = m->Samples[2]->Ticks[0];
    EXPECT_TRUE(plain.ToneOn);
    EXPECT_FALSE(plain.NoiseOn);
    EXPECT_FALSE(plain.EnvelopeOn);
    EXPECT_EQ(plain.Offset, 0);

    // 100 ticks were written, and the length is cut to the 64 that a sample can hold.
    EXPECT_EQ(m->Samples[31]->Length, 64);
    // Neither sample 3 nor ornament 0 was given a body, so both stay null.
    EXPECT_EQ(m->Samples[3], nullptr);
    EXPECT_EQ(m->Ornaments[0], nullptr);
    ASSERT_NE(m->Ornaments[1], nullptr);
    EXPECT_EQ(m->Ornaments[1]->Length, 3);
    EXPECT_EQ(m->Ornaments[1]->Loop, 2);
    EXPECT_EQ(m->Ornaments[1]->Offsets[2], -12);
}

// Imports a second song into a module that already holds one. Sample 7 and ornament 3 exist only
// in the first song, so finding them afterwards would mean that the import merely added to the
// module.
TEST(Pt3Import, ImportReplacesThePreviousSong) {
    Pt3Song first = SimpleSong({ChannelA({Note(0), End})});
    first.Samples[7].Ticks = {Pt3Tick{}};
    first.Ornaments[3] = {0, {1}};
    auto module = ImportPt3Bytes(BuildPt3(first));
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    const auto second = BuildPt3(SimpleSong({ChannelA({Note(5), End})}));
    std::copy(second.begin(), second.end(), buffer->begin());
    ModulePtr extra;
    // Called directly, because the helper used elsewhere hands back a module of its own, and here
    // the old one has to be filled again. The size is that of the file, not of the buffer.
    ImportPT3(*buffer, int32_t(second.size()), *module, extra);
    EXPECT_EQ(module->Samples[7], nullptr);
    EXPECT_EQ(module->Ornaments[3], nullptr);
    EXPECT_EQ(CellOf(*module, 0, 0, 0).Note, 5);
    // A song for one chip must leave the second module unset.
    EXPECT_EQ(extra, nullptr);
}

namespace {

// Patterns p (for the first chip) and 63 - p (for the second) of a version 3.7 Turbo Sound file.
Pt3Song TurboSoundSong(uint8_t n) {
    // The parameter n goes into the header and decides how the file is read: 32 gives a one-chip
    // song, while 64 pairs pattern p with 63 - p, here 1 with 62.
    Pt3Song s = SimpleSong({});
    s.Identification = "ProTracker 3.7";
    s.PatternCountN = n;
    // Channel B sets speed 5 on row 0. In the pattern below, channel C sets speed 7 on row 1. Each
    // pattern thus has one speed change that the other lacks.
    s.Patterns[1] = Channels({Note(10), Note(11), End}, {0x09, Note(1), 0x05, Empty}, {Empty, Empty});
    s.Patterns[62] = Channels({Note(20), Note(21), Note(22), End}, {Empty, Empty, Empty}, {Empty, 0x09, Empty, 0x07, Empty});
    s.Positions = {1};
    return s;
}

}  // namespace

TEST(Pt3Import, TurboSoundInTheHeader) {
    // With 32 in the header the same patterns load as one song and the position keeps its number.
    ModulePtr one = ImportPt3Bytes(BuildPt3(TurboSoundSong(32)));
    EXPECT_EQ(one->Positions[0], 1);

    ModulePtr second;
    ModulePtr m = ImportPt3Bytes(BuildPt3(TurboSoundSong(64)), &second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m->PositionCount, 1);
    EXPECT_EQ(second->PositionCount, 1);
    // 64 - 1 - 1 = 62. Both modules use this number, though their contents come from two different
    // patterns of the file.
    EXPECT_EQ(m->Positions[0], 62);
    EXPECT_EQ(second->Positions[0], 62);
    ASSERT_NE(m->Patterns[62], nullptr);
    ASSERT_NE(second->Patterns[62], nullptr);
    EXPECT_EQ(CellOf(*m, 62, 0, 0).Note, 10);       // the file's pattern 1
    EXPECT_EQ(CellOf(*second, 62, 0, 0).Note, 20);  // the file's pattern 62
    // Both modules play the same sample data but each must have its own object.
    EXPECT_NE(second->Samples[1].get(), m->Samples[1].get());

    // Speed exchange: row 0's speed 5 (first module, channel B) lands in the second module's last free
    // channel; row 1's speed 7 (second module) lands in the first module's channel C.
    EXPECT_EQ(CellOf(*second, 62, 0, 2).Command, CellCommand::Speed);
    // After the exchange both modules change speed on the same row, which keeps the two chips in
    // step.
    EXPECT_EQ(CellOf(*second, 62, 0, 2).CommandParam, 5);
    EXPECT_EQ(CellOf(*m, 62, 1, 2).Command, CellCommand::Speed);
    EXPECT_EQ(CellOf(*m, 62, 1, 2).CommandParam, 7);
}

TEST(Pt3Import, TurboSoundPatternNumbersOutsideTheTableEndThePositionList) {
    Pt3Song s = TurboSoundSong(64);
    s.Patterns[61] = ChannelA({Note(0), End});
    s.Positions = {1, 2, 1};  // with N 64: 62, 61, then 63 - 1 - 1 = 62 again
    s.PatternCountN = 64;
    ModulePtr second;
    ModulePtr m = ImportPt3Bytes(BuildPt3(s), &second);
    EXPECT_EQ(m->PositionCount, 3);

    s.PatternCountN = 150;  // 150 - 1 - 1 = 148 is no pattern number: the list ends at once
    m = ImportBytesUnchecked(ModuleType::PT3, BuildPt3(s), &second);
    EXPECT_EQ(m->PositionCount, 0);
    // The second module is still delivered, with a list as empty as the first one's.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PositionCount, 0);
}

// A 3.6 header alone does not say whether the song is for two chips, so the importer asks, but
// only if the pattern numbers allow such a pairing.
TEST(Pt3Import, Version36AsksOnlyWhenPlausible) {
    QuestionCounter question;
    Pt3Song s = SimpleSong({ChannelA({Note(0), End})});
    s.Identification = "ProTracker 3.6";
    ImportPt3Bytes(BuildPt3(s), nullptr, question.Ask());  // position names pattern 0, below 24
    EXPECT_EQ(question.Asked, 0);

    // Patterns 24 (first chip) and 23 (second chip, 47 - 24) with data offsets past 100.
    s.Patterns.clear();
    s.Patterns[24] = ChannelA({Note(1), End});
    s.Patterns[23] = ChannelA({Note(2), End});
    s.Positions = {24};
    // The same bytes are imported twice below, so the answer alone makes the difference.
    const auto bytes = BuildPt3(s);
    ModulePtr second;
    ModulePtr m = ImportPt3Bytes(bytes, &second, question.Ask());
    EXPECT_EQ(question.Asked, 1);
    EXPECT_EQ(second, nullptr);  // answered No
    EXPECT_EQ(m->Positions[0], 24);

    question.Answer = true;
    m = ImportPt3Bytes(bytes, &second, question.Ask());
    // With Yes, file pattern 24 goes to the first module and 23 to the second, both stored under
    // 23.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m->Positions[0], 23);  // 48 - 24 - 1
    EXPECT_EQ(CellOf(*m, 23, 0, 0).Note, 1);
    EXPECT_EQ(CellOf(*second, 23, 0, 0).Note, 2);
}

TEST(Pt3Import, StreamsRunningOffTheBufferStayInside) {
    // Channel B points near the end of the buffer and never ends a cell: the decoder must stop there.
    Pt3Song s = SimpleSong({ChannelA({Note(0), Note(1), End})});
    auto bytes = BuildPt3(s);
    // Bytes 103 and 104 hold the offset of the pattern table, low byte first. An entry has three
    // two-byte offsets, so those of pattern 0's channel B are at table + 2 and table + 3, changed
    // below to 0xFFF0.
    const int table = bytes[103] | bytes[104] << 8;
    bytes[size_t(table + 2)] = 0xF0;
    bytes[size_t(table + 3)] = 0xFF;
    // Samples and ornaments pointing past the data read zeros.
    bytes[105 + 2 * 5] = 0xFF;
    // The sample offsets start at byte 105, two bytes each, so sample 5 now points at 0xFFFF.
    bytes[105 + 2 * 5 + 1] = 0xFF;
    ModulePtr m = ImportBytesUnchecked(ModuleType::PT3, bytes);
    // Channel A still ends after two rows, and the runaway channel B must not change that.
    EXPECT_EQ(m->Patterns[0]->Length, 2);
    ASSERT_NE(m->Samples[5], nullptr);
    // The sample's length is read as zero, which gives a sample without ticks rather than a null
    // one.
    EXPECT_EQ(m->Samples[5]->Length, 0);
}
