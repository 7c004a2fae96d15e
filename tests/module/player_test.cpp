/*
 * Plays small songs built in memory and compares chip state and register values frame by frame. A
 * test fills a Song, calls Start once the song is complete, then calls PlayFrame and reads the
 * result through Chip1 and Regs. The engine is shared by the tests, so Start sets it up again
 * before the song begins. Timing follows the row delay: with a delay of 3, rows begin on frames 1,
 * 4 and 7, and several tests raise the delay to keep an effect inside one row.
 */
#include <gtest/gtest.h>

#include "chip/ay_chip.h"
#include "module/player.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// A module built in code: one sample (steady tone, amplitude 15), patterns added by the test.
struct Song {
    // Tests that change nothing rely on the Module defaults: note table 2, three frames a row and
    // compatibility level 1. That is why expected tones are written as NoteToTone(2, ...).
    ModulePtr M = std::make_unique<Module>();
    Song() {
        M->Samples[1] = std::make_unique<ModuleSample>();
        M->Samples[1]->Length = 1;
        M->Samples[1]->Ticks[0].Amplitude = 15;
        M->Samples[1]->Ticks[0].ToneOn = true;
    }
    // Must come before Cell for the same number, as Cell dereferences the slot unchecked. A length
    // of 0 is allowed and gives a pattern with no row to play.
    ModulePattern& Pattern(int number, int length) {
        NewPattern(M->Patterns[size_t(number)]);
        M->Patterns[size_t(number)]->Length = length;
        return *M->Patterns[size_t(number)];
    }
    // The count goes back to 0 first, so a second call replaces the list. After {0, 1} and then
    // {0} the count is 1, and the old entry in slot 1 stays in the array but is no longer counted.
    void Positions(std::initializer_list<int> ps) {
        M->PositionCount = 0;
        for (int p : ps) M->Positions[size_t(M->PositionCount++)] = p;
    }
    // Channels 0, 1 and 2 are A, B and C. The indexes are not checked, and the reference points
    // into the module, so writing through it edits the song.
    PatternCell& Cell(int pattern, int row, int channel) {
        return M->Patterns[size_t(pattern)]->Rows[size_t(row)].Cells[size_t(channel)];
    }
    // The engine must be set up before the song is started. Calling this again within a test plays
    // the edited song from its beginning.
    void Start() {
        SetUpEngine();
        StartSong(*M);
    }
};

// This and Regs must use the same index, or a test would compare the state of one chip with the
// registers of another.
ChipState& Chip1() { return Engine().ChipStates[1]; }
const AYRegisters& Regs() { return Engine().Chips[1].Regs; }

}  // namespace

TEST(Player, NoPositionsEndsAtOnceAndComputesNothing) {
    Song s;
    s.Start();
    EXPECT_EQ(PlayFrame(), FrameResult::SongEnded);
    // A counter still at 0 shows that the call returned before any frame was counted.
    EXPECT_EQ(Chip1().FrameCounter, 0);
}

TEST(Player, EmptyFirstPatternMovesOn) {
    Song s;
    s.Pattern(0, 0);
    s.Pattern(1, 4);
    s.Positions({0, 1});
    s.Start();
    // Position 0 has no rows, so a single call reports its end and also plays a row of position 1.
    // Row holds the next row to play, hence 1 and not 0.
    EXPECT_EQ(PlayFrame(), FrameResult::PatternEnded);
    EXPECT_EQ(Chip1().Position, 1);
    EXPECT_EQ(Chip1().Row, 1);  // the first row of the next position was played

    // The same empty pattern with no position after it ends the song instead of moving on.
    s.Positions({0});
    s.Start();
    EXPECT_EQ(PlayFrame(), FrameResult::SongEnded);
}

TEST(Player, RowsBeginEveryDelayFrames) {
    Song s;
    s.Pattern(0, 3);
    s.Positions({0});
    s.Start();
    // Three rows of three frames make nine calls with sound, and the end is reported only by the
    // tenth. The last row therefore gets its full length.
    const FrameResult expected[] = {FrameResult::RowStarted, FrameResult::Computed, FrameResult::Computed,
                                    FrameResult::RowStarted, FrameResult::Computed, FrameResult::Computed,
                                    FrameResult::RowStarted, FrameResult::Computed, FrameResult::Computed,
                                    FrameResult::SongEnded};
    for (FrameResult e : expected) EXPECT_EQ(PlayFrame(), e);
}

TEST(Player, SpeedCommands) {
    Song s;
    s.Pattern(0, 4);
    s.Positions({0});
    s.Cell(0, 0, 0).Command = CellCommand::Speed;  // parameter 0: no change
    s.Cell(0, 1, 0).Command = CellCommand::Speed;
    s.Cell(0, 1, 0).CommandParam = 4;
    s.Cell(0, 1, 2).Command = CellCommand::Speed;
    s.Cell(0, 1, 2).CommandParam = 2;  // the last channel wins
    s.Start();
    PlayFrame();
    EXPECT_EQ(Chip1().Delay, 3);
    // Row 1 starts on the fourth frame, since row 0 left the delay at 3. Channel A then asks for 4
    // and channel C for 2.
    for (int i = 0; i < 3; ++i) PlayFrame();
    EXPECT_EQ(Chip1().Delay, 2);
}

TEST(Player, NoteSampleAndSoundOff) {
    Song s;
    s.Pattern(0, 3);
    s.Positions({0});
    // A full copy of sample 1, amplitude 15 included, so the silence checked at the end has to
    // come from the sound-off and not from a quiet sample.
    s.M->Samples[5] = std::make_unique<ModuleSample>(*s.M->Samples[1]);
    s.Cell(0, 0, 0).Note = 12;
    s.Cell(0, 1, 0).Sample = 5;  // note 255: sample unchanged
    s.Cell(0, 2, 0).Note = NoteSoundOff;
    s.Cell(0, 2, 0).Sample = 5;
    s.Start();
    PlayFrame();
    EXPECT_EQ(Regs().ToneA, NoteToTone(2, 12));
    EXPECT_EQ(Regs().AmplitudeA, 15);
    for (int i = 0; i < 3; ++i) PlayFrame();
    EXPECT_EQ(Chip1().ChannelSettings[0].Sample, 1);
    for (int i = 0; i < 3; ++i) PlayFrame();
    // A sound-off counts as a note here: the cell's sample number is taken over although the
    // channel falls silent. On the row before, the same number without a note was ignored.
    EXPECT_EQ(Chip1().ChannelSettings[0].Sample, 5);
    EXPECT_EQ(Regs().AmplitudeA, 0);
    EXPECT_FALSE(Chip1().Channels[0].Sounding);
}

TEST(Player, RestartBringsBackTheChannelDefaults) {
    Song s;
    s.Pattern(0, 2);
    s.Positions({0});
    PatternCell& c = s.Cell(0, 0, 1);
    c.Note = 20;
    c.Sample = 5;
    c.Ornament = 2;
    c.VolumeLevel = 9;
    c.Envelope = 3;
    s.Start();
    PlayFrame();
    // A reference into the chip state, so it would show new values after the restart. The numbers
    // are stored as the cell gives them, even though this test puts nothing into sample slot 5 or
    // ornament slot 2.
    const CellSettings& set = Chip1().ChannelSettings[1];
    EXPECT_TRUE(set.EnvelopeActive);
    EXPECT_EQ(set.Ornament, 2);
    EXPECT_EQ(set.Sample, 5);
    EXPECT_EQ(set.VolumeLevel, 9);
    Engine().Restart();
    for (const CellSettings& d : Chip1().ChannelSettings) {
        EXPECT_FALSE(d.EnvelopeActive);
        EXPECT_EQ(d.Ornament, 0);
        // Sample 1 is the default, which is why the other tests can play a note without naming a
        // sample as long as Song fills slot 1.
        EXPECT_EQ(d.Sample, 1);
        EXPECT_EQ(d.VolumeLevel, 15);
    }
}

TEST(Player, ToneTableChoice) {
    // The results are tone periods, so a smaller number is a higher pitch. Note 95 is the top
    // note, where table 1 is down to 15.
    EXPECT_EQ(NoteToTone(0, 0), 3106);
    EXPECT_EQ(NoteToTone(1, 95), 15);
    EXPECT_EQ(NoteToTone(2, 48), 209);
    EXPECT_EQ(NoteToTone(3, 0), 3290);
    EXPECT_EQ(NoteToTone(7, 0), 3290);  // above 3 plays table 3
}

TEST(Player, VolumeTable) {
    // Each row is two inputs and the result, which fits their product divided by 15 and rounded to
    // nearest: 1x7 gives 0.47 and so 0, 1x8 gives 0.53 and so 1, 7x7 gives 3.27 and so 3.
    const int cases[][3] = {{15, 15, 15}, {8, 15, 8}, {1, 7, 0}, {1, 8, 1}, {0, 15, 0}, {15, 0, 0}, {7, 7, 3}};
    for (const auto& c : cases) EXPECT_EQ(VolumeTable(uint8_t(c[0]), uint8_t(c[1])), c[2]) << c[0] << "x" << c[1];
}

TEST(Player, OrnamentOffsetsClampTheNote) {
    // The sum is held to 0..95, but 90 + 40 plays note 0 and not 95. That fits a sum kept in a
    // signed byte: 130 wraps to -126, which is then raised to 0. An offset of 10 gives 100, still
    // fits the byte and stops at 95.
    const struct {
        int Note, Offset, Played;
    } cases[] = {{90, 10, 95}, {2, -5, 0}, {90, 40, 0}, {40, 3, 43}};
    for (const auto& c : cases) {
        Song s;
        s.Pattern(0, 1);
        s.Positions({0});
        s.M->Ornaments[1] = std::make_unique<ModuleOrnament>();
        s.M->Ornaments[1]->Length = 1;
        s.M->Ornaments[1]->Offsets[0] = int8_t(c.Offset);
        s.Cell(0, 0, 0).Note = uint8_t(c.Note);
        s.Cell(0, 0, 0).Ornament = 1;
        s.Start();
        PlayFrame();
        EXPECT_EQ(Regs().ToneA, NoteToTone(2, c.Played)) << c.Note << "+" << c.Offset;
    }
}

TEST(Player, AbsentSampleIsSilentWithoutMixerBits) {
    Song s;
    s.Pattern(0, 1);
    s.Positions({0});
    s.M->Samples[1]->Ticks[0].ToneOn = false;
    s.Cell(0, 0, 0).Note = 20;
    s.Cell(0, 0, 0).Sample = 9;  // absent
    s.Cell(0, 0, 1).Note = 20;   // sample 1: tone off, noise off
    s.Start();
    PlayFrame();
    EXPECT_EQ(Regs().AmplitudeA, 0);
    // A set mixer bit turns a source off: 0x02 is tone B and 0x10 is noise B. Channel A's absent
    // sample leaves 0x01 and 0x08 clear, so its silence comes from amplitude 0 alone.
    EXPECT_EQ(Regs().Mixer, 0x02 | 0x10);  // only channel B sets its bits
}

TEST(Player, SlideWithDelayZeroDependsOnCompatLevel) {
    for (int level = 0; level <= 2; ++level) {
        Song s;
        s.M->CompatLevel = level;
        s.Pattern(0, 1);
        s.Positions({0});
        s.M->StartDelay = 5;
        s.Cell(0, 0, 0).Note = 30;
        s.Cell(0, 0, 0).Command = CellCommand::SlideUp;
        s.Cell(0, 0, 0).CommandParam = 7;
        s.Start();
        for (int i = 0; i < 4; ++i) PlayFrame();
        // Four frames stay inside the first row, which lasts five. At level 2 a command delay of 0
        // still gives one step of 7 and no repeat, while levels 0 and 1 do not move the tone at
        // all.
        const int expected = NoteToTone(2, 30) + (level == 2 ? 7 : 0);
        EXPECT_EQ(Regs().ToneA, expected) << "level " << level;
    }
}

TEST(Player, SlideStepsEveryDelayFrames) {
    Song s;
    s.Pattern(0, 1);
    s.Positions({0});
    s.M->StartDelay = 8;
    s.Cell(0, 0, 0).Note = 30;
    s.Cell(0, 0, 0).Command = CellCommand::SlideDown;
    s.Cell(0, 0, 0).CommandDelay = 2;
    s.Cell(0, 0, 0).CommandParam = 3;
    s.Start();
    const int base = NoteToTone(2, 30);
    // A step changes the offset after the frame's tone is worked out, so with a delay of 2 the
    // first two frames are unchanged and the third is the first to show -3. SlideDown lowers the
    // period, which raises the pitch.
    const int expected[] = {0, 0, -3, -3, -6, -6};
    for (int e : expected) {
        PlayFrame();
        EXPECT_EQ(Regs().ToneA, base + e);
    }
}

TEST(Player, PortamentoReachesTheNewNote) {
    Song s;
    s.Pattern(0, 2);
    s.Positions({0});
    // Long enough for the whole portamento to finish inside row 1.
    s.M->StartDelay = 40;
    s.Cell(0, 0, 0).Note = 24;
    s.Cell(0, 1, 0).Note = 25;
    s.Cell(0, 1, 0).Command = CellCommand::Portamento;
    s.Cell(0, 1, 0).CommandDelay = 1;
    s.Cell(0, 1, 0).CommandParam = 10;
    s.Start();
    for (int i = 0; i < 40; ++i) PlayFrame();
    const int from = NoteToTone(2, 24), to = NoteToTone(2, 25);  // 836 → 789: a downward slide
    // The first frame of row 1 still sounds the old note, because the first step shows only in the
    // following frame.
    PlayFrame();
    EXPECT_EQ(Regs().ToneA, from);
    std::vector<int> seen;
    for (int i = 0; i < 8; ++i) {
        PlayFrame();
        seen.push_back(Regs().ToneA);
    }
    // The parameter is a positive 10, yet the tone falls: the direction comes from the two notes.
    // The frames give 826, 816, 806, 796 and then 789.
    EXPECT_EQ(seen[0], from - 10);
    EXPECT_EQ(seen[3], from - 40);
    EXPECT_EQ(seen[4], to);  // -50 passes the distance of -47: lands on the note
    EXPECT_EQ(seen[7], to);
}

TEST(Player, PortamentoWithoutNoteDependsOnCompatLevel) {
    for (int level = 0; level <= 1; ++level) {
        Song s;
        s.M->CompatLevel = level;
        s.Pattern(0, 3);
        s.Positions({0});
        s.M->StartDelay = 4;
        s.Cell(0, 0, 0).Note = 30;
        s.Cell(0, 0, 0).Command = CellCommand::SlideUp;
        s.Cell(0, 0, 0).CommandDelay = 1;
        s.Cell(0, 0, 0).CommandParam = 5;
        s.Cell(0, 1, 0).Command = CellCommand::Portamento;  // no note: back to the channel's note
        s.Cell(0, 1, 0).CommandDelay = 1;
        s.Cell(0, 1, 0).CommandParam = 5;
        s.Start();
        for (int i = 0; i < 4; ++i) PlayFrame();  // slide reaches +20 (applied +15 in the 4th frame)
        const int base = NoteToTone(2, 30);
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i) {
            PlayFrame();
            seen.push_back(Regs().ToneA - base);
        }
        // Both levels enter row 1 at +20, the offset left by four steps of 5. Level 1 then steps
        // back by 5 a frame towards the channel's own note. Level 0 ignores a portamento that has
        // no note, so the earlier SlideUp keeps adding 5.
        if (level == 0) EXPECT_EQ(seen, (std::vector<int>{20, 25, 30, 35})) << "the slide runs on";
        else EXPECT_EQ(seen, (std::vector<int>{20, 15, 10, 5}));
    }
}

TEST(Player, EnvelopeCellRestartsTheEnvelopeAndCancelsItsSlide) {
    Song s;
    s.Pattern(0, 2);
    s.Positions({0});
    s.M->StartDelay = 3;
    s.M->Samples[1]->Ticks[0].EnvelopeOn = true;
    s.Cell(0, 0, 0).Note = 10;
    s.Cell(0, 0, 0).Envelope = 8;
    s.Cell(0, 0, 0).Command = CellCommand::EnvSlideUp;
    s.Cell(0, 0, 0).CommandDelay = 1;
    s.Cell(0, 0, 0).CommandParam = 2;
    s.M->Patterns[0]->Rows[0].RowEnvelopePeriod = 100;
    s.Cell(0, 1, 0).Envelope = 10;
    s.M->Patterns[0]->Rows[1].RowEnvelopePeriod = 50;
    s.Start();
    // The slide adds 2 a frame through row 0. Row 1 sets the period to 50 on the fourth frame, and
    // the fifth would read 52 if the slide were still running.
    const int expected[] = {100, 102, 104, 50, 50};
    for (int e : expected) {
        PlayFrame();
        EXPECT_EQ(Regs().EnvelopePeriod, e);
    }
    EXPECT_EQ(Regs().EnvelopeShape, 10);
    // The 16 is the envelope bit of the amplitude register, added on top of the sample's 15.
    EXPECT_EQ(Regs().AmplitudeA, 15 + 16);
}

TEST(Player, OnOffEffect) {
    Song s;
    s.Pattern(0, 1);
    s.Positions({0});
    s.M->StartDelay = 20;
    s.Cell(0, 0, 0).Note = 10;
    s.Cell(0, 0, 0).Command = CellCommand::OnOff;
    s.Cell(0, 0, 0).CommandParam = 0x21;  // 2 frames on, 1 off
    s.Start();
    std::vector<int> amps;
    // Seven frames cover two full cycles of three and the start of a third, all inside one row of
    // 20 frames.
    for (int i = 0; i < 7; ++i) {
        PlayFrame();
        amps.push_back(Regs().AmplitudeA);
    }
    EXPECT_EQ(amps, (std::vector<int>{15, 15, 0, 15, 15, 0, 15}));
}

TEST(Player, SampleTicksShapeToneNoiseAndAmplitude) {
    Song s;
    s.Pattern(0, 1);
    s.Positions({0});
    s.M->StartDelay = 10;
    auto& smp = *s.M->Samples[1];
    smp.Length = 2;
    // Tick 0 plays once, then tick 1 repeats, so its accumulating values grow by one step on each
    // frame.
    smp.Loop = 1;
    smp.Ticks[0] = {};
    smp.Ticks[0].Amplitude = 10;
    smp.Ticks[0].ToneShift = 4;
    smp.Ticks[0].ToneOn = true;
    smp.Ticks[1].Amplitude = 10;
    smp.Ticks[1].AmpSlide = true;  // down one step each time it plays
    smp.Ticks[1].ToneShift = 1;
    smp.Ticks[1].ToneAccumulate = true;
    smp.Ticks[1].NoiseOn = true;
    smp.Ticks[1].Offset = 3;
    smp.Ticks[1].OffsetAccumulate = true;
    s.Cell(0, 0, 0).Note = 40;
    s.M->Patterns[0]->Rows[0].RowNoise = 2;
    s.Start();
    const int base = NoteToTone(2, 40);
    PlayFrame();
    EXPECT_EQ(Regs().ToneA, base + 4);
    EXPECT_EQ(Regs().AmplitudeA, 10);
    // The mask keeps channel A's tone bit (0x01) and noise bit (0x08), as the other channels share
    // this register.
    EXPECT_EQ(Regs().Mixer & 0x09, 0x08);  // tone on, noise off for A
    const struct {
        // Tone counts 1, 2, 3 without the 4 from tick 0, which did not accumulate. Amplitude drops
        // from 10 before its first use. Noise is the row's 2 plus 3 more each time: 5, 8, 11.
        int Tone, Amp, Noise;
    } loop[] = {{1, 9, 5}, {2, 8, 8}, {3, 7, 11}};
    for (const auto& e : loop) {
        PlayFrame();
        EXPECT_EQ(Regs().ToneA, base + e.Tone);
        EXPECT_EQ(Regs().AmplitudeA, e.Amp);
        EXPECT_EQ(Regs().Noise, e.Noise);
        EXPECT_EQ(Regs().Mixer & 0x09, 0x01);  // tone off, noise on
    }
}
