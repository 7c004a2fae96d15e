/*
 * Checks how PT2 song data becomes a Module. A test describes a song as a Pt2Song, BuildPt2 turns
 * it into file bytes, and an import helper decodes them into the module that is then compared. The
 * unchecked helper serves songs that a load would refuse, such as one with no positions. The last
 * test takes the longer path: it writes a file, loads it through LoadModule and renders the song.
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

// The single 0x70 is an event without a note, which is enough for channels B and C when A ends the
// pattern after one row.
Pt3Pattern Streams(std::vector<uint8_t> a, std::vector<uint8_t> b = {0x70}, std::vector<uint8_t> c = {0x70}) {
    Pt3Pattern p;
    p.Channels = {std::move(a), std::move(b), std::move(c)};
    return p;
}

// B and C get 64 empty events by default, so neither runs out of data before A's end code,
// whatever number of rows up to 64 a test writes.
Pt2Song OnePattern(std::vector<uint8_t> a, std::vector<uint8_t> b = std::vector<uint8_t>(64, 0x70),
                   std::vector<uint8_t> c = std::vector<uint8_t>(64, 0x70)) {
    Pt2Song s;
    s.Title = "Two";
    s.Samples[1].Ticks = {Pt2Tick(15, 0)};
    s.Patterns[0] = Streams(std::move(a), std::move(b), std::move(c));
    s.Positions = {0};
    return s;
}

// The pattern must exist: slots that the import left null are dereferenced unchecked.
const PatternCell& CellOf(const Module& m, int pattern, int row, int channel) {
    return m.Patterns[size_t(pattern)]->Rows[size_t(row)].Cells[size_t(channel)];
}

}  // namespace

TEST(Pt2Import, Header) {
    Pt2Song s = OnePattern({0x80, 0x00});
    s.Delay = 5;
    s.Loop = 9;  // kept whatever the position count (a load refuses it: past the one position)
    s.Title = "A pt2 song";
    ModulePtr m = std::make_unique<Module>();
    // Old values are put in first to show that importing into a used module clears them: the level
    // goes to 0 and the author to empty.
    m->CompatLevel = 2;
    m->Author = "old";
    ImportBytesUnchecked(ModuleType::PT2, BuildPt2(s), *m);
    EXPECT_EQ(m->Title, "A pt2 song");
    EXPECT_TRUE(m->Author.empty());
    EXPECT_EQ(m->CompatLevel, 0);
    EXPECT_EQ(m->NoteTable, 1);
    EXPECT_EQ(m->StartDelay, 5);
    EXPECT_EQ(m->LoopPosition, 9);
    EXPECT_EQ(m->PositionCount, 1);
}

TEST(Pt2Import, SampleTicks) {
    Pt2Song s = OnePattern({0x80, 0x00});
    // In byte 0, bit 0 turns noise off, bit 1 turns tone off, bit 2 makes the tone shift positive,
    // and the top five bits are the noise offset. Byte 1 holds the amplitude in its high nibble
    // and the top of the shift in its low one, and byte 2 holds the rest: 0xF1, 0x23 is amplitude
    // 15 and shift 0x123. The offset is signed, so 0xF8 gives 31, read as -1.
    s.Samples[2].Ticks = {{0x04, 0xF1, 0x23}, {0x00, 0xF1, 0x23}, {0xF8, 0x30, 0x00}, {0xF9, 0x30, 0x00}, {0x02, 0x00, 0x00}};
    s.Samples[3].Ticks.assign(3, Pt2Tick(1, 0));
    s.Samples[3].LengthOverride = 0;  // 0 becomes 64
    s.Samples[4].Ticks.assign(3, Pt2Tick(1, 0));
    s.Samples[4].LengthOverride = 70;  // above 64 becomes 64
    s.Samples[5].Ticks.assign(3, Pt2Tick(1, 0));
    s.Samples[5].Loop = 3;  // at or beyond the length: length - 1
    ModulePtr m = ImportBytes(ModuleType::PT2, BuildPt2(s));

    const auto& t = m->Samples[2]->Ticks;
    EXPECT_EQ(t[0].ToneShift, 0x123);
    EXPECT_EQ(t[0].Amplitude, 15);
    EXPECT_TRUE(t[0].ToneOn);
    EXPECT_TRUE(t[0].NoiseOn);
    EXPECT_EQ(t[0].Offset, 0);
    EXPECT_TRUE(t[0].EnvelopeOn);
    EXPECT_FALSE(t[0].ToneAccumulate || t[0].AmpSlide || t[0].OffsetAccumulate);
    EXPECT_EQ(t[1].ToneShift, -0x123);
    EXPECT_EQ(t[2].Offset, -1);  // field 0x1F with noise on
    EXPECT_EQ(t[2].Amplitude, 3);
    EXPECT_EQ(t[3].Offset, 0);  // noise off: no offset
    EXPECT_FALSE(t[3].NoiseOn);
    EXPECT_FALSE(t[4].ToneOn);
    EXPECT_EQ(m->Samples[3]->Length, 64);
    EXPECT_EQ(m->Samples[4]->Length, 64);
    EXPECT_EQ(m->Samples[5]->Loop, 2);
    EXPECT_EQ(m->Samples[6], nullptr);
}

TEST(Pt2Import, Ornaments) {
    Pt2Song s = OnePattern({0x80, 0x00});
    // The first value is the loop and the list gives the offsets, whose count is the length unless
    // LengthOverride replaces it.
    s.Ornaments[1] = {1, {0, 4, 7}};
    s.Ornaments[2] = {0, {1, 2}};
    s.Ornaments[2].LengthOverride = 0;  // 0 becomes 255
    s.Ornaments[3] = {5, {1, 2, 3}};    // loop beyond the length: length - 1
    ModulePtr m = ImportBytes(ModuleType::PT2, BuildPt2(s));
    EXPECT_EQ(m->Ornaments[0], nullptr);
    EXPECT_EQ(m->Ornaments[1]->Length, 3);
    EXPECT_EQ(m->Ornaments[1]->Loop, 1);
    EXPECT_EQ(m->Ornaments[1]->Offsets[2], 7);
    EXPECT_EQ(m->Ornaments[2]->Length, 255);
    EXPECT_EQ(m->Ornaments[2]->Offsets[1], 2);
    EXPECT_EQ(m->Ornaments[3]->Loop, 2);
    EXPECT_EQ(m->Ornaments[4], nullptr);
}

TEST(Pt2Import, Positions) {
    Pt2Song s = OnePattern({0x80, 0x00});
    s.Patterns[3] = Streams({0x81, 0x00});
    s.Positions = {0, 3, 0, 3, 0, 0};
    ModulePtr m = ImportBytes(ModuleType::PT2, BuildPt2(s));
    EXPECT_EQ(m->PositionCount, 6);
    EXPECT_EQ(m->Positions[1], 3);
    EXPECT_EQ(m->Positions[5], 0);
    EXPECT_EQ(CellOf(*m, 3, 0, 0).Note, 1);
    // Pattern 1 is neither written nor named by a position, so its slot stays null.
    EXPECT_EQ(m->Patterns[1], nullptr);

    s.Positions = {};
    EXPECT_EQ(ImportBytesUnchecked(ModuleType::PT2, BuildPt2(s))->PositionCount, 0);
    s.Positions = {0, 100, 0};  // no pattern 100 in the module's table: the list ends there
    // The 0 after the bad entry is dropped too: the list is cut there, not closed up around the
    // gap.
    EXPECT_EQ(ImportBytes(ModuleType::PT2, BuildPt2(s))->PositionCount, 1);
}

TEST(Pt2Import, EventCodes) {
    // Notes run from 0x80 (0) to 0xDF (95), 0xE0 is sound-off and 0xE3 picks sample 3. The low
    // nibble is the value in 0x1A (volume 10), 0x63 (ornament 3) and 0x7A (envelope shape 10).
    // After 0x7A comes the period, low byte first, so 0x34, 0x12 is 0x1234, while 0x7F has no
    // period bytes.
    const struct {
        std::vector<uint8_t> Bytes;
        // The values are note, sample, ornament, volume, envelope, command, command delay and
        // parameter. Slide steps are signed bytes: 0x07 is SlideUp by 7, and 0xF9 is -7, so
        // SlideDown by 7. Portamento keeps only the size, 0xFB giving 5, and the two bytes after
        // it leave no trace in the cell.
        PatternCell Cell;
        uint16_t EnvelopePeriod;
        uint8_t Noise;
    } cases[] = {
        {{0x05, 0x11, 0x80}, {0, 0, 0, 0, 0, CellCommand::None, 0, 0}, 0, 0x11},
        {{0x0C, 0x85}, {5, 0, 0, 0, 0, CellCommand::SlideUp, 0, 0}, 0, 0},
        {{0x0D, 0xFB, 0x12, 0x34, 0x85}, {5, 0, 0, 0, 0, CellCommand::Portamento, 1, 5}, 0, 0},
        {{0x0E, 0x07, 0x85}, {5, 0, 0, 0, 0, CellCommand::SlideUp, 1, 7}, 0, 0},
        {{0x0E, 0xF9, 0x85}, {5, 0, 0, 0, 0, CellCommand::SlideDown, 1, 7}, 0, 0},
        {{0x0F, 0x06, 0x85}, {5, 0, 0, 0, 0, CellCommand::Speed, 0, 6}, 0, 0},
        {{0x1A, 0xE3, 0xE0}, {NoteSoundOff, 3, 0, 10, 0, CellCommand::None, 0, 0}, 0, 0},
        {{0x63, 0x85}, {5, 0, 3, 0, 15, CellCommand::None, 0, 0}, 0, 0},
        // an ornament after an envelope code keeps the shape; an envelope code after an ornament
        // uses the remembered ornament
        {{0x63, 0x7A, 0x34, 0x12, 0x85}, {5, 0, 3, 0, 10, CellCommand::None, 0, 0}, 0x1234, 0},
        {{0x7A, 0x00, 0x01, 0x64, 0x85}, {5, 0, 4, 0, 10, CellCommand::None, 0, 0}, 0x0100, 0},
        {{0x62, 0x7F, 0x70}, {NoteNone, 0, 2, 0, 15, CellCommand::None, 0, 0}, 0, 0},
        {{0xDF}, {95, 0, 0, 0, 0, CellCommand::None, 0, 0}, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto a = cases[i].Bytes;
        // Ends the pattern at row 1, so the event under test is its only row.
        a.push_back(0x00);
        ModulePtr m = ImportBytes(ModuleType::PT2, BuildPt2(OnePattern(a)));
        ExpectCell(CellOf(*m, 0, 0, 0), cases[i].Cell, "case " + std::to_string(i));
        EXPECT_EQ(m->Patterns[0]->Rows[0].RowEnvelopePeriod, cases[i].EnvelopePeriod) << "case " << i;
        EXPECT_EQ(m->Patterns[0]->Rows[0].RowNoise, cases[i].Noise) << "case " << i;
        EXPECT_EQ(m->Patterns[0]->Length, 1) << "case " << i;
    }
}

TEST(Pt2Import, RowsSkipsNoiseAndTheEnd) {
    // A: note, then skip 2 (an event every third row) with notes; 0x00 inside an event is a noise code.
    // B: 0x00 is always a noise code.
    ModulePtr m = ImportBytes(ModuleType::PT2, BuildPt2(OnePattern({0x80, 0x22, 0x81, 0x1F, 0x00, 0x07, 0x82, 0x00},
                                                          {0x00, 0x03, 0x90, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70})));
    const ModulePattern& p = *m->Patterns[0];
    // 0x22 makes the events that follow three rows apart: note 1 on row 1, note 2 on row 4, and
    // the next read on row 7, where 0x00 opens an event and so means the end. B carries exactly
    // seven events, for rows 0 to 6.
    EXPECT_EQ(p.Length, 7);  // rows 0, 1, 4 carry events; the end code waits on row 7
    EXPECT_EQ(CellOf(*m, 0, 0, 0).Note, 0);
    EXPECT_EQ(CellOf(*m, 0, 1, 0).Note, 1);
    EXPECT_EQ(CellOf(*m, 0, 2, 0).Note, NoteNone);
    EXPECT_EQ(CellOf(*m, 0, 4, 0).Note, 2);
    EXPECT_EQ(CellOf(*m, 0, 0, 1).Note, 16);
    // Noise lasts until the next noise code on either channel: B's 3 covers rows 0 to 3, and A's 7
    // the rows from 4 on.
    EXPECT_EQ(p.Rows[0].RowNoise, 3);
    EXPECT_EQ(p.Rows[3].RowNoise, 3);
    EXPECT_EQ(p.Rows[4].RowNoise, 7);
    EXPECT_EQ(p.Rows[6].RowNoise, 7);

    // As the very first byte of A, 0x00 ends the pattern at once, and the note behind it is never
    // stored.
    ModulePtr e = ImportBytesUnchecked(ModuleType::PT2, BuildPt2(OnePattern({0x00, 0x80})));
    EXPECT_EQ(e->Patterns[0]->Length, 0);
    EXPECT_EQ(CellOf(*e, 0, 0, 0).Note, NoteNone);
}

TEST(Pt2Import, LoadsAndRendersThroughTheDispatch) {
    TempDir dir;
    Pt2Song s = OnePattern({0x1F, 0x80 + 40, 0x70, 0x80 + 43, 0x70, 0x00});
    s.Positions = {0, 0};
    WriteFile(dir.Path("song.pt2"), BuildPt2(s));
    SetUpEngine();
    ModulePtr m = std::make_unique<Module>();
    const LoadResult loaded = LoadModule(dir.Path("song.pt2"), *m);
    EXPECT_TRUE(loaded.Imported);
    EXPECT_EQ(loaded.Type, ModuleType::PT2);
    StartSong(*m);
    const Rendered r = RenderSong();
    // Two positions of four rows make eight rows, and 24 frames are three for each row.
    EXPECT_EQ(r.Registers.size(), 24u);
    // Register 0 is the low byte of tone A and register 1 the high byte. Table 1 is the one the
    // import selects.
    EXPECT_EQ(r.Registers[0][0] | r.Registers[0][1] << 8, NoteToTone(1, 40));
}
