/*
 * Checks what a fresh module and a fresh pattern hold, and what CopyModule carries over. The copy
 * test fills some slots, copies, then changes the source, so shared storage would show up both as
 * an equal address and as a change leaking into the copy.
 */
#include <gtest/gtest.h>

#include "module/module.h"

using namespace halvaren;

TEST(Module, CreateModuleHasItsDefaults) {
    ModulePtr m = std::make_unique<Module>();
    EXPECT_EQ(m->NoteTable, 2);
    EXPECT_EQ(m->StartDelay, 3);
    EXPECT_EQ(m->PositionCount, 0);
    EXPECT_EQ(m->CompatLevel, 1);
    EXPECT_TRUE(m->Title.empty());
    for (const auto& p : m->Patterns) EXPECT_EQ(p, nullptr);
}

TEST(Module, NewPatternIsSixtyFourEmptyRows) {
    std::unique_ptr<ModulePattern> p;
    NewPattern(p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Length, 64);
    for (const auto& row : p->Rows) {
        EXPECT_EQ(row.RowNoise, 0);
        EXPECT_EQ(row.RowEnvelopePeriod, 0);
        for (const auto& c : row.Cells) {
            EXPECT_EQ(c.Note, NoteNone);
            // OR-ing the fields gives 0 only if each of them is 0. Note is checked apart, because
            // 0 is a playable note and an empty cell holds NoteNone.
            EXPECT_EQ(c.Sample | c.Ornament | c.VolumeLevel | c.Envelope | uint8_t(c.Command) | c.CommandDelay | c.CommandParam, 0);
        }
    }
}

TEST(Module, CopyOwnsItsSamplesAndOrnamentsButNoPatterns) {
    ModulePtr m = std::make_unique<Module>();
    m->Title = "Song";
    m->StartDelay = 5;
    m->Positions[0] = 7;
    m->PositionCount = 1;
    m->Samples[3] = std::make_unique<ModuleSample>();
    m->Samples[3]->Length = 2;
    m->Ornaments[4] = std::make_unique<ModuleOrnament>();
    NewPattern(m->Patterns[7]);

    ModulePtr copy = CopyModule(*m);
    EXPECT_EQ(copy->Title, "Song");
    EXPECT_EQ(copy->StartDelay, 5);
    EXPECT_EQ(copy->Positions[0], 7);
    ASSERT_NE(copy->Samples[3], nullptr);
    EXPECT_NE(copy->Samples[3].get(), m->Samples[3].get());
    EXPECT_EQ(copy->Samples[3]->Length, 2);
    ASSERT_NE(copy->Ornaments[4], nullptr);
    EXPECT_NE(copy->Ornaments[4].get(), m->Ornaments[4].get());
    // Slot 7 is filled in the source yet null here, so whoever needs the notes must bring the
    // patterns over separately.
    EXPECT_EQ(copy->Patterns[7], nullptr);

    m->Samples[3]->Length = 9;  // the copy is independent
    EXPECT_EQ(copy->Samples[3]->Length, 2);
}
