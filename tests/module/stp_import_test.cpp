/*
 * Builds STP files from an StpSong and checks what the importer makes of them, from the header to
 * the rendered registers. Unlike a plain list of patterns, an STP position is a pattern together
 * with a transposition, and the importer writes out a separate module pattern for each different
 * pair. Decoding therefore follows the position list, and some state, such as a running glissando,
 * passes from one pattern to the next in that order. The last test sends a file through LoadModule
 * and the player as a whole.
 */
#include <gtest/gtest.h>

#include "module/module_file.h"
#include "module/module_loader.h"
#include "module/player.h"
#include "support/cell_expect.h"
#include "support/engine_session.h"
#include "support/pt2_stp_writer.h"
#include "support/temp_dir.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;

namespace {

// Channels B and C default to 64 empty cells (0xE0), so a test can spell out channel A alone and
// let its 0x00 end the pattern.
Pt3Pattern Streams(std::vector<uint8_t> a, std::vector<uint8_t> b = std::vector<uint8_t>(64, 0xE0),
                   std::vector<uint8_t> c = std::vector<uint8_t>(64, 0xE0)) {
    Pt3Pattern p;
    p.Channels = {std::move(a), std::move(b), std::move(c)};
    return p;
}

// Plays pattern 0 once without transposition, so file pattern 0 is also module pattern 0.
StpSong OnePattern(std::vector<uint8_t> a) {
    StpSong s;
    s.Title = "Stp";
    s.Patterns[0] = Streams(std::move(a));
    s.Positions = {{0, 0}};
    return s;
}

const PatternCell& CellOf(const Module& m, int pattern, int row, int channel) {
    return m.Patterns[size_t(pattern)]->Rows[size_t(row)].Cells[size_t(channel)];
}

}  // namespace

// The importer sets note table 1 and an empty author, but leaves the compatibility level as it
// finds it.
TEST(StpImport, HeaderAndIdentification) {
    StpSong s = OnePattern({0x01, 0x00});
    s.Delay = 6;
    // Exactly 25 characters, the full width of the field, so there is no padding to trim.
    s.Title = "Twenty-five chars title!!";
    ModulePtr m = std::make_unique<Module>();
    m->CompatLevel = 2;  // kept
    ImportBytes(ModuleType::STP, BuildStp(s), *m);
    EXPECT_EQ(m->Title, "Twenty-five chars title!!");
    EXPECT_EQ(m->CompatLevel, 2);
    EXPECT_EQ(m->NoteTable, 1);
    EXPECT_EQ(m->StartDelay, 6);
    EXPECT_TRUE(m->Author.empty());

    auto bytes = BuildStp(s);
    bytes[37] = '_';  // the identification's trailing blank differs
    // An old title makes the difference visible: without the exact identification the import must
    // clear the title, not leave the previous song's.
    m->Title = "old";
    ImportBytes(ModuleType::STP, bytes, *m);
    EXPECT_TRUE(m->Title.empty());
}

// Module patterns are numbered in the order in which new pairs appear: (2, 0) becomes 0, (2, 2)
// becomes 1, and the repeated (2, 0) uses 0 again. The file's own number 2 is not kept.
TEST(StpImport, PairsOfPatternAndTransposition) {
    StpSong s;
    s.Patterns[2] = Streams({0x05, 0x5E, 0x5F, 0x00});
    s.Positions = {{2, 0}, {2, 2}, {2, 0}};
    ModulePtr m = ImportBytes(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(m->PositionCount, 3);
    EXPECT_EQ(m->Positions[0], 0);
    EXPECT_EQ(m->Positions[1], 1);
    EXPECT_EQ(m->Positions[2], 0);
    // A note byte is the note plus 1, so 0x05 is note 4, and the transposition of 2 makes it 6 in
    // the second pattern.
    EXPECT_EQ(CellOf(*m, 0, 0, 0).Note, 4);
    EXPECT_EQ(CellOf(*m, 1, 0, 0).Note, 6);
    EXPECT_EQ(CellOf(*m, 1, 1, 0).Note, 95);  // 93 + 2
    EXPECT_EQ(CellOf(*m, 1, 2, 0).Note, 95);  // 94 + 2 is above 95
    EXPECT_EQ(m->Patterns[2], nullptr);

    // The sum is kept in one byte and then limited to 95. Note 1 + 255 wraps round to 0, so 255
    // acts as one semitone down, but note 0 + 255 stays 255 and is cut to 95.
    s.Positions = {{2, 255}};
    s.Patterns[2] = Streams({0x02, 0x01, 0x00});
    ModulePtr t = ImportBytes(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(CellOf(*t, 0, 0, 0).Note, 0);
    EXPECT_EQ(CellOf(*t, 0, 1, 0).Note, 95);
}

TEST(StpImport, LoopPositionLimit) {
    StpSong s = OnePattern({0x01, 0x00});
    s.Positions = {{0, 0}, {0, 1}};
    s.Loop = 2;
    // A loop past the list is pulled back to the last position, here from 2 to 1.
    EXPECT_EQ(ImportBytesUnchecked(ModuleType::STP, BuildStp(s))->LoopPosition, 1);
    s.Loop = 1;
    EXPECT_EQ(ImportBytes(ModuleType::STP, BuildStp(s))->LoopPosition, 1);
    s.Positions.clear();
    ModulePtr none = ImportBytesUnchecked(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(none->PositionCount, 0);
    // With no positions the last one is 0 - 1, so the limit yields -1.
    EXPECT_EQ(none->LoopPosition, -1);
}

TEST(StpImport, MoreThanEightyFivePairsEndTheList) {
    StpSong s = OnePattern({0x01, 0x00});
    s.Positions.clear();
    // Ninety different transpositions of one pattern make ninety different pairs, and each needs a
    // module pattern of its own.
    for (int t = 0; t < 90; ++t) s.Positions.push_back({0, t});
    ModulePtr m = ImportBytes(ModuleType::STP, BuildStp(s));
    // The list is cut at the first pair that finds no free pattern; the pairs before it stay
    // usable.
    EXPECT_EQ(m->PositionCount, 85);
    EXPECT_EQ(m->Positions[84], 84);
}

TEST(StpImport, OnlyUsedSamplesAndOrnaments) {
    // 0x62 picks sample 2, 0x73 ornament 3, and 0x11 is the note. Nothing else in the tables is
    // used by this song.
    StpSong s = OnePattern({0x62, 0x73, 0x11, 0x00});
    s.Samples[1].Ticks = {StpTick(1)};
    // The second tick has the envelope on and the first the noise, so each keeps its offset. The
    // third has neither, and its 5 must be dropped.
    s.Samples[2] = {1, {StpTick(9, -5, false, true, false, -3), StpTick(4, 7, true, false, true, 5), StpTick(2, 0, true, false, false, 5)}};
    s.Samples[3] = {0xFF, std::vector<std::array<uint8_t, 4>>(10, StpTick(15))};
    s.Ornaments[3] = {1, {0, 12}};
    s.Ornaments[4] = {0, {5}};
    ModulePtr m = ImportBytes(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(m->Samples[1], nullptr);
    ASSERT_NE(m->Samples[2], nullptr);
    EXPECT_EQ(m->Samples[2]->Length, 3);
    EXPECT_EQ(m->Samples[2]->Loop, 1);
    const auto& t = m->Samples[2]->Ticks;
    EXPECT_EQ(t[0].Amplitude, 9);
    EXPECT_EQ(t[0].ToneShift, -5);
    EXPECT_FALSE(t[0].ToneOn);
    EXPECT_TRUE(t[0].NoiseOn);
    EXPECT_FALSE(t[0].EnvelopeOn);
    EXPECT_EQ(t[0].Offset, -3);
    EXPECT_TRUE(t[1].EnvelopeOn);
    EXPECT_FALSE(t[1].NoiseOn);
    EXPECT_EQ(t[1].Offset, 5);
    EXPECT_EQ(t[2].Offset, 0);  // neither envelope nor noise: no offset
    EXPECT_EQ(m->Samples[3], nullptr);  // in the table, used by nobody
    EXPECT_EQ(m->Ornaments[4], nullptr);
    ASSERT_NE(m->Ornaments[3], nullptr);
    EXPECT_EQ(m->Ornaments[3]->Length, 2);
    EXPECT_EQ(m->Ornaments[3]->Offsets[1], 12);

    // The same song now plays sample 3, which was left out above, so use in a pattern is what
    // decides.
    s.Patterns[0] = Streams({0x63, 0x11, 0x00});
    ModulePtr n = ImportBytes(ModuleType::STP, BuildStp(s));
    ASSERT_NE(n->Samples[3], nullptr);
    EXPECT_EQ(n->Samples[3]->Length, 11);  // the loop byte 0xFF adds a silent tick
    // The loop points at the added silent tick, so the sample sounds once through its ten ticks
    // and then stays quiet.
    EXPECT_EQ(n->Samples[3]->Loop, 10);
    EXPECT_EQ(n->Samples[3]->Ticks[10].Amplitude, 0);
    EXPECT_FALSE(n->Samples[3]->Ticks[10].ToneOn);
    EXPECT_EQ(n->Samples[3]->Ticks[9].Amplitude, 15);
}

// Each case is one row of channel A. In the first, 0x61 picks sample 1, 0xF3 sets volume 13 and
// 0x0D is note 12. An envelope code is followed by a one-byte period, and 0xF0 by a signed step:
// 0xFD is -3, stored as SlideDown with delay 1 and parameter 3.
TEST(StpImport, EventCodes) {
    const struct {
        std::vector<uint8_t> Bytes;
        PatternCell Cell;
        uint16_t EnvelopePeriod;
    } cases[] = {
        {{0x61, 0xF3, 0x0D}, {12, 1, 0, 13, 0, CellCommand::None, 0, 0}, 0},
        {{0x75, 0xD0}, {NoteSoundOff, 0, 5, 0, 15, CellCommand::None, 0, 0}, 0},
        {{0xC4, 0x20, 0x01}, {0, 0, 0, 0, 4, CellCommand::None, 0, 0}, 0x20},
        {{0xCF, 0x40, 0x01}, {0, 0, 0, 0, 7, CellCommand::None, 0, 0}, 0x40},
        {{0x72, 0xC0, 0xE5}, {NoteNone, 0, 0, 0, 15, CellCommand::None, 0, 0}, 0},
        {{0x80, 0x00, 0x02}, {1, 0, 0, 0, 0, CellCommand::None, 0, 0}, 0},  // 0x00 inside an event is skipped
        {{0xF0, 0xFD, 0x02}, {1, 0, 0, 0, 0, CellCommand::SlideDown, 1, 3}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto a = cases[i].Bytes;
        // A zero ends the pattern only where a new row would begin. The length of 1 below shows
        // that the case's codes used up exactly their own bytes.
        a.push_back(0x00);
        ModulePtr m = ImportBytes(ModuleType::STP, BuildStp(OnePattern(a)));
        ExpectCell(CellOf(*m, 0, 0, 0), cases[i].Cell, "case " + std::to_string(i));
        EXPECT_EQ(m->Patterns[0]->Rows[0].RowEnvelopePeriod, cases[i].EnvelopePeriod) << "case " << i;
        EXPECT_EQ(m->Patterns[0]->Length, 1) << "case " << i;
    }
}

TEST(StpImport, GlissandoRunsUntilSomethingChanges) {
    // Row 0: glissando +3 with a note; rows 1-2: plain notes repeat it; row 3: an ornament and an empty
    // end write the stopping slide; row 4: a plain note has no slide any more.
    ModulePtr m =
        ImportBytes(ModuleType::STP, BuildStp(OnePattern({0xF0, 0x03, 0x10, 0x11, 0x12, 0x71, 0xE0, 0x13, 0x00})));
    const struct {
        CellCommand Command;
        uint8_t Delay, Param;
    } expected[] = {{CellCommand::SlideUp, 1, 3},
                    {CellCommand::SlideUp, 1, 3},
                    {CellCommand::SlideUp, 1, 3},
                    {CellCommand::SlideUp, 0, 0},
                    {CellCommand::None, 0, 0}};
    // Rows 1 and 2 hold nothing but a note and still show the slide of row 0. Row 3 has the
    // stopping form, SlideUp with delay 0 and step 0.
    for (int row = 0; row < 5; ++row) {
        const PatternCell& c = CellOf(*m, 0, row, 0);
        EXPECT_EQ(c.Command, expected[row].Command) << row;
        EXPECT_EQ(c.CommandDelay, expected[row].Delay) << row;
        EXPECT_EQ(c.CommandParam, expected[row].Param) << row;
    }

    // A change code before a note clears the glissando without a stopping command.
    ModulePtr n = ImportBytes(ModuleType::STP, BuildStp(OnePattern({0xF0, 0xFE, 0x10, 0xC0, 0x11, 0x12, 0x00})));
    EXPECT_EQ(CellOf(*n, 0, 0, 0).Command, CellCommand::SlideDown);
    // 0xC0 stands before the note on row 1, so that row already has no command, and row 2 shows
    // that the slide does not come back.
    EXPECT_EQ(CellOf(*n, 0, 1, 0).Command, CellCommand::None);
    EXPECT_EQ(CellOf(*n, 0, 2, 0).Command, CellCommand::None);
}

// The slide of +2 is still running when pattern 0 ends, and pattern 1, decoded next, takes it over
// although its stream has only a note.
TEST(StpImport, GlissandoCarriesIntoTheNextDecodedPattern) {
    StpSong s;
    s.Patterns[0] = Streams({0xF0, 0x02, 0x10, 0x00});
    s.Patterns[1] = Streams({0x20, 0x00});
    s.Positions = {{0, 0}, {1, 0}};
    ModulePtr m = ImportBytes(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(CellOf(*m, 1, 0, 0).Command, CellCommand::SlideUp);
    EXPECT_EQ(CellOf(*m, 1, 0, 0).CommandParam, 2);

    s.Positions = {{0, 0}, {0, 0}, {1, 0}};  // a reused pair clears it first
    ModulePtr n = ImportBytes(ModuleType::STP, BuildStp(s));
    EXPECT_EQ(CellOf(*n, 1, 0, 0).Command, CellCommand::None);
}

TEST(StpImport, LoadsAndRendersThroughTheDispatch) {
    TempDir dir;
    // Two rows at speed 3 are 6 frames, and two positions make the 12 frames expected below.
    StpSong s = OnePattern({0x61, 0x20, 0xE0, 0x00});
    s.Samples[1].Ticks = {StpTick(15)};
    s.Positions = {{0, 0}, {0, 12}};
    WriteFile(dir.Path("song.stp"), BuildStp(s));
    SetUpEngine();
    ModulePtr m = std::make_unique<Module>();
    const LoadResult loaded = LoadModule(dir.Path("song.stp"), *m);
    EXPECT_TRUE(loaded.Imported);
    EXPECT_EQ(loaded.Type, ModuleType::STP);
    StartSong(*m);
    const Rendered r = RenderSong();
    EXPECT_EQ(r.Registers.size(), 12u);
    // Registers 0 and 1 are channel A's tone period, low byte first. 0x20 is note 31, and the
    // second position begins at frame 6, where the transposition of 12 makes it 43.
    EXPECT_EQ(r.Registers[0][0] | r.Registers[0][1] << 8, NoteToTone(1, 31));
    EXPECT_EQ(r.Registers[6][0] | r.Registers[6][1] << 8, NoteToTone(1, 43));
    EXPECT_EQ(r.Registers[0][8], 15);
}
