// The composer's arrangement of song texts written here: the form follows the material, a melody
// never returns unchanged, a bridge is written when the text has none, and the dynamics scale only
// the quiet passages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

#include "compose/arrangement.h"
#include "support/temp_dir.h"

using namespace halvaren::compose;
using halvaren::test::TempDir;

namespace {

SongSource Song(const TempDir& dir, const std::string& sections, int speed = 6, int tempo = 125, unsigned seed = 7) {
    const std::string path = dir.Path("song.song");
    std::ofstream(path) << "title Test\nfile test\nformats pt3\nkey A minor\nspeed " << speed << "\ntempo " << tempo
                        << "\nseed " << seed << "\n"
                        << sections;
    return ReadSongSource(path);
}

const char* const kThin = "section A Am F C G\nsection B Dm Am E E\n";
const char* const kRich =
    "section A Am F C G Am F Dm E\nsection B Dm Am E E F G Am Am\nsection C F G C Am Dm G E E\n";

double Seconds(const SongSource& s, const Score& score) { return score.rows() * s.speed * 2.5 / s.tempo; }

std::vector<std::tuple<int, int, int>> Line(const std::vector<Note>& notes) {
    std::vector<std::tuple<int, int, int>> out;
    for (const Note& n : notes) out.emplace_back(n.row, n.pitch, n.length);
    return out;
}

}  // namespace

// Few short sections make a short song, more and longer ones a longer song; fast or slow, a song
// lasts from about 45 s to 170 s.
TEST(Arrangement, ThinMaterialMakesAShorterSong) {
    TempDir dir;
    struct Case {
        int speed, tempo;
    } cases[] = {{6, 125}, {3, 150}, {8, 122}, {4, 122}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " tempo " << c.tempo);
        const SongSource thin = Song(dir, kThin, c.speed, c.tempo), rich = Song(dir, kRich, c.speed, c.tempo);
        const Score thinScore = Arrange(thin), richScore = Arrange(rich);
        EXPECT_LT(thinScore.blocks.size(), richScore.blocks.size());
        for (const auto& [s, score] : {std::pair{thin, thinScore}, std::pair{rich, richScore}}) {
            EXPECT_GE(Seconds(s, score), 45);
            EXPECT_LE(Seconds(s, score), 170);
        }
    }
}

// Whenever the lead plays, it plays a line not heard in any block before.
TEST(Arrangement, EveryReturnOfAMelodyIsAnother) {
    TempDir dir;
    for (unsigned seed : {1u, 7u, 42u, 191u, 977u})
        for (const char* sections : {kThin, kRich}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed);
            const Score score = Arrange(Song(dir, sections, 6, 125, seed));
            std::set<std::vector<std::tuple<int, int, int>>> heard;
            int sung = 0;
            for (const Block& b : score.blocks) {
                if (b.lead.empty()) continue;
                ++sung;
                EXPECT_TRUE(heard.insert(Line(b.lead)).second) << "block of section " << b.section << ", instance " << b.instance;
            }
            EXPECT_GE(sung, int(score.blocks.size()) / 2);
        }
}

// A text of two sections gets a bridge of the composer's own that starts on a chord neither section
// starts on; a text with a third section plays that as its bridge.
TEST(Arrangement, ABridgeOfItsOwnWhenTheTextHasNone) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const Score score = Arrange(Song(dir, kThin, 6, 125, seed));
        int bridge = 0;
        for (const Block& b : score.blocks)
            if (b.section == "bridge" && bridge++ == 0) {
                EXPECT_TRUE(b.chords[0].root != 9 && b.chords[0].root != 2) << "seed " << seed << " starts on " << b.chords[0].root;
            }
        EXPECT_GE(bridge, 1) << "seed " << seed;
    }
    const Score rich = Arrange(Song(dir, kRich));
    EXPECT_TRUE(std::any_of(rich.blocks.begin(), rich.blocks.end(), [](const Block& b) { return b.section == "C"; }));
    EXPECT_TRUE(std::none_of(rich.blocks.begin(), rich.blocks.end(), [](const Block& b) { return b.section == "bridge"; }));
}

// Deeper dynamics leave the notes alone, lower the quiet passages and keep the last return as loud.
TEST(Arrangement, DynamicsDeepenOnlyTheQuietPassages) {
    TempDir dir;
    const SongSource s = Song(dir, kThin);
    const Score flat = Arrange(s, 1.0), deep = Arrange(s, 2.0);
    ASSERT_EQ(flat.blocks.size(), deep.blocks.size());
    int lowered = 0, kept = 0;
    for (size_t i = 0; i < flat.blocks.size(); ++i) {
        const Block &a = flat.blocks[i], &b = deep.blocks[i];
        ASSERT_EQ(a.bass.size(), b.bass.size());
        for (size_t k = 0; k < a.bass.size(); ++k) {
            EXPECT_EQ(a.bass[k].pitch, b.bass[k].pitch);
            EXPECT_LE(b.bass[k].volume, a.bass[k].volume);
        }
        EXPECT_EQ(Line(a.lead), Line(b.lead));
        if (!a.bass.empty()) {
            lowered += b.bass[0].volume < a.bass[0].volume;
            kept += b.bass[0].volume == a.bass[0].volume;
        }
    }
    EXPECT_GE(lowered, 4);  // intro, first pass, bridge, breakdown, build-up
    EXPECT_GE(kept, 3);     // the last return and its last section twice
}

// The form is the composer's: a text that still writes one is refused, naming the file and line.
TEST(Arrangement, AFormLineIsRefused) {
    TempDir dir;
    try {
        Song(dir, std::string(kThin) + "form I A B A O\n");
        FAIL() << "a form line was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("song.song:10: unknown key \"form\""), std::string::npos) << e.what();
    }
}
