// The real PT3 files under the shared fixtures: they import with the header their sources describe,
// render to their end, and the rendered length agrees with the counted length.
#include <gtest/gtest.h>

#include <filesystem>

#include "module/module_loader.h"
#include "module/song_length.h"
#include "support/engine_session.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// One fixture file with the header values its import must give. Positions is the length of the
// position list and Compat the level taken from the identification.
struct Expected {
    const char* File;
    const char* Title;
    const char* Author;
    int NoteTable, Positions, Loop, Compat;
};

// Header values as the fixtures' source list reads them off the files.
const Expected Fixtures[] = {
    {"four_elements.pt3", " FOUR ELEMENTS...", " DjDENSON @ mail.ru  date:040801", 1, 46, 0, 0},
    {"music.pt3", "'fresh juice' (ammy)  in ltl rmx", "n1k-o:   gift>vooha   5.feb.2oo3", 2, 6, 2, 0},
    {"thunder.pt3", "thunderbunder-thunderbladeremix", "em00k2012", 0, 25, 0, 0},
    {"3-steps.pt3", "3 steps to heaven", "emk21 + siri converter", 4, 10, 0, 0},
    {"hits1.pt3", "", "", 2, 5, 0, 0},
    {"rob1.pt3", "Playground Panic attract theme", "rob uttley - robsoft - 2024", 2, 12, 0, 1},
    {"rob2.pt3", "PlaygroundPanic-game-theme", "rob-uttley-robsoft-2024", 2, 24, 0, 1},
    {"rob3.pt3", "PlaygroundPanic-GameOver", "rob-uttley-robsoft-2024", 2, 8, 7, 1},
    {"rob3_64ca507.pt3", "", "", 2, 8, 0, 0},
    {"rob4.pt3", "PlaygroundPanic - level complete", "rob uttley - robsoft - 2024", 1, 15, 1, 1},
    {"rob4_root.pt3", "", "", 2, 1, 0, 2},
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter, so a
// failure names the file instead of dumping the struct's bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.File; }

std::string FixturePath(const char* name) { return FixturesDir() + "/chip/" + name; }

}  // namespace

// Carries no state; it exists to give the tests their parameter.
class RealPt3 : public ::testing::TestWithParam<Expected> {};

TEST_P(RealPt3, ImportsAndRendersToItsEnd) {
    const Expected& e = GetParam();
    const std::string path = FixturePath(e.File);
    // A missing file skips its test, so a checkout without the fixtures does not fail.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no fixture " << path;

    SetUpEngine();
    ModulePtr m = std::make_unique<Module>();
    const LoadResult loaded = LoadModule(path, *m);
    ASSERT_TRUE(loaded.Imported);
    EXPECT_EQ(loaded.Type, ModuleType::PT3);
    // These are all songs for one chip, so no second module may be reported.
    EXPECT_EQ(loaded.SecondType, ModuleType::None);
    EXPECT_EQ(m->Title, e.Title);
    EXPECT_EQ(m->Author, e.Author);
    EXPECT_EQ(m->NoteTable, e.NoteTable);
    EXPECT_EQ(m->PositionCount, e.Positions);
    EXPECT_EQ(m->LoopPosition, e.Loop);
    EXPECT_EQ(m->CompatLevel, e.Compat);

    Engine().Routine = RenderRoutine::Fast;  // the literal routine's equal: checked on these files elsewhere
    StartSong(*m);
    const Rendered r = RenderSong();
    // One set of registers is recorded per frame, so their number must equal the frames counted
    // from rows and speeds.
    EXPECT_EQ(long(r.Registers.size()), ModuleLength(*m));
    bool sound = false;
    // One sample other than zero is enough: this only rules out a silent render.
    for (int16_t v : r.Pcm) sound |= v != 0;
    EXPECT_TRUE(sound);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealPt3, ::testing::ValuesIn(Fixtures),
                         [](const auto& info) {
                             std::string n = info.param.File;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and each must be unique: "3-steps.pt3" becomes
                             // "3_steps_pt3". The cast matters because isalnum is undefined for
                             // negative char values.
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
