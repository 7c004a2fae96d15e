/*
 * Checks the frame counts that are worked out from a song's rows and speeds, without playing it,
 * and then holds them against the player. The first tests change speeds and pattern lengths step
 * by step on one two-pattern song and spell out each sum. The later ones play the song, to compare
 * the frame shown during playback and the state after a seek with a run from the start.
 */
#include <gtest/gtest.h>

#include "chip/ay_chip.h"
#include "module/player.h"
#include "module/song_length.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// Two empty patterns of 64 rows at the default speed of 3: 128 * 3 = 384 frames.
ModulePtr TwoPatternSong() {
    ModulePtr m = std::make_unique<Module>();
    NewPattern(m->Patterns[0]);
    NewPattern(m->Patterns[1]);
    m->Positions[0] = 0;
    m->Positions[1] = 1;
    m->PositionCount = 2;
    return m;
}

void Speed(Module& m, int pattern, int row, int channel, int speed) {
    PatternCell& c = m.Patterns[size_t(pattern)]->Rows[size_t(row)].Cells[size_t(channel)];
    c.Command = CellCommand::Speed;
    c.CommandParam = uint8_t(speed);
}

// An output that is running and records how the seek holds it.

}  // namespace

TEST(SongLength, CountsRowsBySpeed) {
    ModulePtr m = TwoPatternSong();
    EXPECT_EQ(ModuleLength(*m), 384);

    Speed(*m, 0, 10, 0, 6);
    // A speed holds from its own row on and into the next pattern: rows 0 to 9 take 3 frames, rows
    // 10 to 63 take 6, and so do all 64 rows after them, 738 in all.
    EXPECT_EQ(ModuleLength(*m), 10 * 3 + 54 * 6 + 64 * 6);

    Speed(*m, 1, 0, 0, 4);
    Speed(*m, 1, 0, 2, 5);  // the last channel wins
    Speed(*m, 1, 1, 1, 0);  // parameter 0 changes nothing
    EXPECT_EQ(ModuleLength(*m), 10 * 3 + 54 * 6 + 64 * 5);

    m->Patterns[1]->Length = 0;
    EXPECT_EQ(ModuleLength(*m), 10 * 3 + 54 * 6);

    m->Patterns[1].reset();  // an absent pattern counts 64 rows
    // The speed commands went with the pattern, so the 6 from the first pattern applies again.
    EXPECT_EQ(ModuleLength(*m), 10 * 3 + 54 * 6 + 64 * 6);
}

TEST(SongLength, SpeedZeroCountsAsThePlayerPlaysIt) {
    ModulePtr m = TwoPatternSong();
    m->StartDelay = 0;
    m->Patterns[0]->Length = 2;
    m->Patterns[1]->Length = 1;
    // A speed of 0 lasts 256 frames per row, and there are three rows.
    EXPECT_EQ(ModuleLength(*m), 3 * 256);

    SetUpEngine();
    StartSong(*m);
    int frames = 0;
    while (PlayFrame() != FrameResult::SongEnded) ++frames;
    EXPECT_EQ(frames, 3 * 256);
}

TEST(SongLength, PositionsAndRows) {
    ModulePtr m = TwoPatternSong();
    Speed(*m, 0, 10, 0, 6);
    // Set to a wrong value to show that the call overwrites it with the speed in force where the
    // position begins.
    uint8_t delay = 99;
    EXPECT_EQ(FramesBeforePosition(*m, 0, delay), 0);
    EXPECT_EQ(delay, 3);
    EXPECT_EQ(FramesBeforePosition(*m, 1, delay), 10 * 3 + 54 * 6);
    EXPECT_EQ(delay, 6);
    // Ten rows at 3 and rows 10 and 11 at 6 make 42. The last argument is a count of rows, so row
    // 12 is not included.
    EXPECT_EQ(FramesInPattern(*m, 0, 3, 12), 10 * 3 + 2 * 6);
    EXPECT_EQ(FramesInPattern(*m, 0, 3, 0), 0);
    EXPECT_EQ(FramesInPattern(*m, 0, 3, 100), 10 * 3 + 90 * 6);  // not limited to the pattern's length
    m->Patterns[1].reset();
    EXPECT_EQ(FramesInPattern(*m, 1, 5, 7), 35);
}

TEST(SongLength, PositionDisplayFollowsPlayback) {
    ModulePtr m = TwoPatternSong();
    Speed(*m, 0, 3, 1, 2);
    SetUpEngine();
    StartSong(*m);
    // The display is the frame at which the row being played ends.
    for (int frame = 1; frame <= ModuleLength(*m); ++frame) {
        PlayFrame();
        const int shown = CurrentFrame(*m, Engine().ChipStates[1]);
        EXPECT_GE(shown, frame);
        // The slowest row lasts 3 frames, so its end is at most 2 frames ahead: at frame 1 the
        // display already shows 3.
        EXPECT_LT(shown - frame, 3);
    }
    Engine().ChipStates[1].Position = 1;
    Engine().ChipStates[1].Row = 0;
    uint8_t d;
    EXPECT_EQ(CurrentFrame(*m, Engine().ChipStates[1]), FramesBeforePosition(*m, 1, d));
}

TEST(SongLength, SeekReplaysToTheFrame) {
    ModulePtr m = TwoPatternSong();
    // A different note on each row makes the tone register tell which row a seek reached.
    for (int row = 0; row < 64; ++row) m->Patterns[0]->Rows[size_t(row)].Cells[0].Note = uint8_t(row);
    m->Samples[1] = std::make_unique<ModuleSample>();
    m->Samples[1]->Length = 1;
    m->Samples[1]->Ticks[0].Amplitude = 15;
    ChipEngine& e = SetUpEngine();

    // Registers of every frame, played from the start.
    StartSong(*m);
    std::vector<uint16_t> tones;
    while (PlayFrame() != FrameResult::SongEnded) tones.push_back(Engine().Chips[1].Regs.ToneA);

    for (int frame : {1, 2, 77, 200}) {
        StartSong(*m);
        e.SeekToFrame(frame);
        EXPECT_EQ(e.ChipStates[1].FrameCounter, frame);
        // The list starts with frame 1, hence the index frame - 1. Frame 77 falls on row 25; frame
        // 200 lies in the second pattern, past the first one's 192 frames.
        EXPECT_EQ(e.Chips[1].Regs.ToneA, tones[size_t(frame - 1)]) << frame;
        EXPECT_TRUE(e.Render.FramePending);
        EXPECT_FALSE(e.Render.ChipEnded[1]);
    }

    // No StartSong comes before this, so seeking backwards has to rewind the song by itself.
    e.SeekToFrame(0);
    EXPECT_EQ(e.ChipStates[1].FrameCounter, 0);
    EXPECT_FALSE(e.Render.FramePending);
    EXPECT_EQ(e.ChipStates[1].Position, 0);

    // Far beyond the 384 frames: the seek stops at the song's end with the channel silenced.
    e.SeekToFrame(100000);
    EXPECT_TRUE(e.Render.ChipEnded[1]);
    EXPECT_EQ(e.Chips[1].Regs.AmplitudeA, 0);
}
