// The composer's arrangement of song texts written here: the form follows the material or the text's
// form line, the theme returns in every pass of A while what goes with it changes, a bridge is written
// when the text has none, the dynamics scale only the quiet passages, and every song ends on its tonic.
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

// The lead's first two bars as (row, pitch above the first note): the theme's opening in any key.
std::vector<std::pair<int, int>> Opening(const Block& b) {
    std::vector<std::pair<int, int>> out;
    for (const Note& n : b.Lead)
        if (n.Row < 2 * RowsPerBar) out.emplace_back(n.Row, n.Pitch - b.Lead.front().Pitch);
    return out;
}

std::vector<std::tuple<int, int, int>> Part(const std::vector<Note>& notes);

const char* const Thin = "section A Am F C G\nsection B Dm Am E E\n";
const char* const Rich =
    "section A Am F C G Am F Dm E\nsection B Dm Am E E F G Am Am\nsection C F G C Am Dm G E E\n";

double Seconds(const SongSource& s, const Score& score) { return score.Rows() * s.Speed * 2.5 / s.Tempo; }

std::vector<std::tuple<int, int, int>> Part(const std::vector<Note>& notes) {
    std::vector<std::tuple<int, int, int>> out;
    for (const Note& n : notes) out.emplace_back(n.Row, n.Pitch, n.Volume);
    return out;
}

std::vector<std::tuple<int, int, int>> Line(const std::vector<Note>& notes) {
    std::vector<std::tuple<int, int, int>> out;
    for (const Note& n : notes) out.emplace_back(n.Row, n.Pitch, n.Length);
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
        const SongSource thin = Song(dir, Thin, c.speed, c.tempo), rich = Song(dir, Rich, c.speed, c.tempo);
        const Score thinScore = Arrange(thin), richScore = Arrange(rich);
        EXPECT_LT(thinScore.Blocks.size(), richScore.Blocks.size());
        for (const auto& [s, score] : {std::pair{thin, thinScore}, std::pair{rich, richScore}}) {
            EXPECT_GE(Seconds(s, score), 45);
            EXPECT_LE(Seconds(s, score), 170);
        }
    }
}

// Every pass of A that the lead plays opens with the theme's first two bars (in whatever key), the
// last one too; the last pass of A holds the song's highest lead note; and no two passes of A sound
// alike: the echo, the chords or the endings of the phrases change.
TEST(Arrangement, TheThemeReturnsInEveryPassOfAWithAnotherAccompaniment) {
    TempDir dir;
    const std::string formed = std::string(Rich) + "form hook A- B A B C A~ A^ A+ B+ A+ tag\n";
    for (unsigned seed : {1u, 7u, 42u, 191u, 977u})
        for (const std::string& sections : {std::string(Thin), std::string(Rich), formed}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << sections);
            const Score score = Arrange(Song(dir, sections, 6, 125, seed));
            std::vector<std::pair<int, int>> theme;
            std::set<std::vector<std::vector<std::tuple<int, int, int>>>> heard;
            int passes = 0, lastA = -1, highest = 0, highestAt = -1;
            for (size_t k = 0; k < score.Blocks.size(); ++k) {
                const Block& b = score.Blocks[k];
                for (const Note& n : b.Lead)
                    if (n.Pitch > highest) highest = n.Pitch, highestAt = int(k);
                const int blocksOfA = sections == Thin ? 1 : 2;
                if (b.Section != "A" || b.Instance % blocksOfA != 0 || b.Lead.empty()) continue;
                if (theme.empty()) theme = Opening(b);
                EXPECT_EQ(Opening(b), theme) << "pass of A from block " << k;
                EXPECT_TRUE(heard.insert({Part(b.Lead), Part(b.Echo), Part(b.Harmony), Part(b.Bass)}).second) << "block " << k;
                ++passes;
                lastA = int(k);
            }
            EXPECT_GE(passes, 3);
            // The highest note comes in the last pass of A (its second block for an eight-bar A).
            EXPECT_TRUE(highestAt == lastA || highestAt == lastA + 1) << "highest note in block " << highestAt << ", last A at " << lastA;
        }
}

// B opens with A's motif upside down: the rhythm of A's first bar, its intervals turned over.
TEST(Arrangement, BAnswersTheMotifOfA) {
    TempDir dir;
    for (unsigned seed : {3u, 8u, 21u}) {
        const Score score = Arrange(Song(dir, std::string(Rich) + "form A B\n", 6, 125, seed));
        const Block *a = nullptr, *b = nullptr;
        for (const Block& block : score.Blocks) {
            if (!a && block.Section == "A") a = &block;
            if (!b && block.Section == "B") b = &block;
        }
        ASSERT_TRUE(a && b);
        auto firstBar = [](const Block& x) {
            std::vector<std::pair<int, int>> out;
            for (const Note& n : x.Lead)
                if (n.Row < RowsPerBar) out.emplace_back(n.Row, n.Pitch - x.Lead.front().Pitch);
            return out;
        };
        const auto motif = firstBar(*a), answer = firstBar(*b);
        ASSERT_EQ(motif.size(), answer.size()) << "seed " << seed;
        int turned = 0;
        for (size_t i = 0; i < motif.size(); ++i) {
            EXPECT_EQ(motif[i].first, answer[i].first);
            // Snapped to the scale, an interval turned over may differ by a semitone.
            EXPECT_LE(std::abs(motif[i].second + answer[i].second), 1) << "seed " << seed << ", note " << i;
            turned += motif[i].second != 0;
        }
        EXPECT_GT(turned, 0) << "a motif of one pitch";
    }
}

// A text of two sections gets a bridge of the composer's own that starts on a chord neither section
// starts on; a text with a third section plays that as its bridge.
TEST(Arrangement, ABridgeOfItsOwnWhenTheTextHasNone) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const Score score = Arrange(Song(dir, Thin, 6, 125, seed));
        int bridge = 0;
        for (const Block& b : score.Blocks)
            if (b.Section == "bridge" && bridge++ == 0) {
                EXPECT_TRUE(b.Chords[0].Root != 9 && b.Chords[0].Root != 2) << "seed " << seed << " starts on " << b.Chords[0].Root;
            }
        EXPECT_GE(bridge, 1) << "seed " << seed;
    }
    const Score rich = Arrange(Song(dir, Rich));
    EXPECT_TRUE(std::any_of(rich.Blocks.begin(), rich.Blocks.end(), [](const Block& b) { return b.Section == "C"; }));
    EXPECT_TRUE(std::none_of(rich.Blocks.begin(), rich.Blocks.end(), [](const Block& b) { return b.Section == "bridge"; }));
}

// Deeper dynamics leave the notes alone, lower the quiet passages and keep the last return as loud.
TEST(Arrangement, DynamicsDeepenOnlyTheQuietPassages) {
    TempDir dir;
    const SongSource s = Song(dir, Thin);
    const Score flat = Arrange(s, 1.0), deep = Arrange(s, 2.0);
    ASSERT_EQ(flat.Blocks.size(), deep.Blocks.size());
    int lowered = 0;
    std::vector<std::string> kept;
    for (size_t i = 0; i < flat.Blocks.size(); ++i) {
        const Block &a = flat.Blocks[i], &b = deep.Blocks[i];
        ASSERT_EQ(a.Bass.size(), b.Bass.size());
        for (size_t k = 0; k < a.Bass.size(); ++k) {
            EXPECT_EQ(a.Bass[k].Pitch, b.Bass[k].Pitch);
            EXPECT_LE(b.Bass[k].Volume, a.Bass[k].Volume);
        }
        EXPECT_EQ(Line(a.Lead), Line(b.Lead));
        if (!a.Bass.empty()) {
            lowered += b.Bass[0].Volume < a.Bass[0].Volume;
            if (b.Bass[0].Volume == a.Bass[0].Volume) kept.push_back(a.Section);
        }
    }
    EXPECT_GE(lowered, 4);  // intro, first pass, bridge, breakdown, build-up
    // Only the last return keeps its level: every other pass, the other full ones too, sits below it.
    EXPECT_EQ(kept, std::vector<std::string>{"A"});
}

// A form line sets the passes in order: the opening, the sections (a composer's bridge where it says
// "bridge") and the ending; a word that is no section of the text, or an opening or ending out of
// place, is refused, naming the file and line.
TEST(Arrangement, AFormLineSetsThePasses) {
    TempDir dir;
    const Score score = Arrange(Song(dir, std::string(Thin) + "form drums A B bridge A+ cold\n"));
    std::vector<std::string> order;
    for (const Block& b : score.Blocks)
        if (order.empty() || order.back() != b.Section || b.Instance == 0) order.push_back(b.Section);
    EXPECT_EQ(order, (std::vector<std::string>{"drums", "A", "B", "bridge", "A", "cold"}));
    struct Bad {
        const char* form;
        const char* message;
    } bad[] = {
        {"form A B C\n", "song.song:10: form: \"C\" is no section"},
        {"form A intro B\n", "song.song:10: form: \"intro\" stands first"},
        {"form A rit B\n", "song.song:10: form: \"rit\" stands last"},
        {"form B bridge\n", "song.song:10: form: the song plays section A"},
        {"form\n", "song.song:10: form: the passes"},
    };
    for (const Bad& k : bad) {
        try {
            Song(dir, std::string(Thin) + k.form);
            ADD_FAILURE() << k.form << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
}

// Bars of two chords and slash chords: the chords change at the half bar, and the bass plays the
// note after the slash (over a pedal it stays on the key's root).
TEST(Arrangement, HalfBarChordsAndSlashBasses) {
    TempDir dir;
    const SongSource s = Song(dir, "bass walk\nsection A Am/G Dm+E7 Am E\nsection B F G Am Am\nform A\n");
    ASSERT_EQ(s.Sections.at("A").size(), 8u);
    EXPECT_EQ(s.Sections.at("A")[0].Bass, 7);
    EXPECT_EQ(s.Sections.at("A")[0].Root, 9);
    EXPECT_EQ(s.Sections.at("A")[2].Name, "Dm");
    EXPECT_EQ(s.Sections.at("A")[3].Name, "E7");
    const Score score = Arrange(s);
    const Block& a = score.Blocks.front();
    ASSERT_EQ(a.Chords.size(), 8u);
    auto bassAt = [&](int row) {
        for (const Note& n : a.Bass)
            if (n.Row == row) return n.Pitch % 12;
        return -1;
    };
    EXPECT_EQ(bassAt(0), 7);                 // Am over G
    EXPECT_EQ(bassAt(RowsPerBar), 2);        // Dm
    EXPECT_EQ(bassAt(RowsPerBar + 8), 4);    // E7 from the half bar
    bool secondHalfChord = false;
    for (const Note& n : a.Harmony) secondHalfChord = secondHalfChord || (n.Row >= RowsPerBar + 8 && n.Row < 2 * RowsPerBar && a.Chords[size_t(n.Chord)].Name == "E7");
    EXPECT_TRUE(secondHalfChord);
    for (const char* wrong : {"section A Am F C\n", "section A Am/H F C G\n", "section A Am+ F C G\n"}) {
        EXPECT_THROW(Song(dir, wrong), std::runtime_error) << wrong;
    }
}

// Every ending closes on the tonic, in lead, chords and bass, as notes that die away; the endings
// that slow down set longer rows; a swung song alternates long and short rows throughout.
TEST(Arrangement, EndingsCloseOnTheTonicAndSwingAlternatesRows) {
    TempDir dir;
    for (const char* ending : {"cold", "tag", "rit", "fade"}) {
        SCOPED_TRACE(ending);
        const Score score = Arrange(Song(dir, std::string(Thin) + "form A B A+ " + ending + "\n"));
        const Block& last = score.Blocks.back();
        EXPECT_EQ(last.Section, ending);
        for (const std::vector<Note>* part : {&last.Lead, &last.Harmony, &last.Bass}) {
            ASSERT_FALSE(part->empty());
            EXPECT_TRUE(part->back().Last);
            // A minor's tonic, or B's after the last return's key change.
            EXPECT_EQ(part->back().Pitch % 12, last.Chords[7].Root);
            EXPECT_TRUE(last.Chords[7].Root == 9 || last.Chords[7].Root == 11) << last.Chords[7].Root;
        }
        int slowest = 6;
        for (const auto& [row, speed] : last.Speeds) slowest = std::max(slowest, speed);
        EXPECT_EQ(slowest > 6, std::string(ending) != "cold");
    }
    const Score swung = Arrange(Song(dir, std::string(Thin) + "feel swing\nform A B A+ rit\n"));
    for (const Block& b : swung.Blocks) {
        ASSERT_EQ(b.Speeds.size(), size_t(RowsPerBlock));
        for (int r = 0; r + 1 < RowsPerBlock; r += 2) EXPECT_EQ(b.Speeds[size_t(r)].second, b.Speeds[size_t(r + 1)].second + 2) << b.Section;
    }
}

// The last return stands above every pass before it, the full ones too: its lead and bass are at
// least as loud as anywhere else and louder than in an earlier full pass of A, an octave double rides
// on it (on the chip in place of the chords), and its drums hit more often than in any other block.
TEST(Arrangement, TheLastReturnIsLouderAndFuller) {
    TempDir dir;
    const struct {
        const char* form;
        size_t earlierFull;  // which block of A is an earlier full pass
    } cases[] = {{"form intro A+ B A~ B A+ B tag\n", 0}, {"form A- B+ A+ B A+ cold\n", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const Score score = Arrange(Song(dir, std::string(Thin) + c.form));
        std::vector<size_t> aBlocks;  // the thin text's sections are one block long
        for (size_t k = 0; k < score.Blocks.size(); ++k)
            if (score.Blocks[k].Section == "A") aBlocks.push_back(k);
        ASSERT_EQ(aBlocks.size(), 3u);
        const Block& last = score.Blocks[aBlocks.back()];
        const Block& earlierFull = score.Blocks[aBlocks[c.earlierFull]];
        auto loudest = [](const std::vector<Note>& notes) {
            int v = 0;
            for (const Note& n : notes) v = std::max(v, n.Volume);
            return v;
        };
        auto quietest = [](const std::vector<Note>& notes) {
            int v = 99;
            for (const Note& n : notes) v = std::min(v, n.Volume);
            return v;
        };
        EXPECT_GT(quietest(last.Lead), quietest(earlierFull.Lead));
        EXPECT_GT(loudest(last.Bass), loudest(earlierFull.Bass));
        for (const Block& b : score.Blocks) {
            EXPECT_LE(loudest(b.Lead), loudest(last.Lead)) << b.Section << " " << b.Instance;
            if (&b != &last) {
                EXPECT_LT(b.Drums.size(), last.Drums.size()) << b.Section << " " << b.Instance;
            }
        }
        EXPECT_TRUE(last.Counter);
        ASSERT_EQ(last.Echo.size(), last.Lead.size());
        for (size_t i = 0; i < last.Lead.size(); ++i) EXPECT_EQ(std::abs(last.Echo[i].Pitch - last.Lead[i].Pitch), 12);
    }
}

// A meter of three: every block is four bars of twelve rows, so the song is three quarters as long as
// in 4/4; a bar's second chord starts on the third beat (3/4) or the second dotted beat (6/8); the
// bass starts every bar on its downbeat, the kick marks the downbeats of the song's own beat, and the
// lead's notes on a beat are its accented ones. Another meter is refused.
TEST(Arrangement, BarsOfTwelveRowsInThreeFourAndSixEight) {
    TempDir dir;
    const std::string text = "bass walk\ndrums four\nsection A Am+E F C G\nsection B Dm Am E E\nform intro A B A+ tag\n";
    const Score common = Arrange(Song(dir, text));
    const struct {
        const char* meter;
        int beat, secondChord;
    } cases[] = {{"3/4", 4, 8}, {"6/8", 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meter);
        const Score score = Arrange(Song(dir, text + "meter " + c.meter + "\n"));
        ASSERT_EQ(score.Blocks.size(), common.Blocks.size());
        EXPECT_EQ(score.Rows() * 4, common.Rows() * 3);
        for (const Block& b : score.Blocks) {
            EXPECT_EQ(b.Rows, 48);
            EXPECT_EQ(b.RowsPerBar, 12);
            for (const std::vector<Note>* part : {&b.Lead, &b.Echo, &b.Harmony, &b.Bass})
                for (const Note& n : *part) EXPECT_LT(n.Row, 48) << b.Section;
            for (const Hit& h : b.Drums) EXPECT_LT(h.Row, 48) << b.Section;
            for (const auto& [row, speed] : b.Speeds) EXPECT_LT(row, 48) << b.Section;
        }
        // The first pass of A: its bars, the chords' half bars and the beats.
        const Block& a = score.Blocks[1];
        ASSERT_EQ(a.Section, "A");
        for (int bar = 0; bar < 4; ++bar) {
            auto startsAt = [&](const std::vector<Note>& notes, int row) {
                return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.Row == row; });
            };
            EXPECT_TRUE(startsAt(a.Bass, 12 * bar)) << "bar " << bar;
            EXPECT_TRUE(std::any_of(a.Drums.begin(), a.Drums.end(), [&](const Hit& h) { return h.Row == 12 * bar && h.Kind == Drum::Kick; }));
            for (const Hit& h : a.Drums) {  // the second and fourth bars vary the pattern, the fourth may fill
                if (h.Kind == Drum::Kick && h.Row / 12 == bar && bar % 2 == 0) {
                    EXPECT_EQ(h.Row % c.beat, 0) << "kick at row " << h.Row;
                }
            }
        }
        bool secondChord = false;
        for (const Note& n : a.Harmony) {
            EXPECT_LT(n.Row % 12 + n.Length, 13) << "a chord held over the bar line at row " << n.Row;
            if (n.Row == c.secondChord) secondChord = a.Chords[size_t(n.Chord)].Name == "E";
        }
        EXPECT_TRUE(secondChord);
        int quietestOnBeat = 99, loudestOffBeat = 0, onBeat = 0;
        for (const Note& n : a.Lead) {
            if (n.Row % c.beat == 0) quietestOnBeat = std::min(quietestOnBeat, n.Volume), ++onBeat;
            else loudestOffBeat = std::max(loudestOffBeat, n.Volume);
        }
        EXPECT_GE(onBeat, 4);
        EXPECT_GT(quietestOnBeat, loudestOffBeat);
    }
    EXPECT_THROW(Song(dir, text + "meter 5/4\n"), std::runtime_error);
}

// A register line moves the lead, the bass and the chords by whole octaves and leaves the tune, the
// rhythm and the form as they were; more than an octave either way is refused.
TEST(Arrangement, ARegisterMovesLeadBassAndChordsByOctaves) {
    TempDir dir;
    const std::string text = std::string(Thin) + "form intro A B A+ rit\n";
    const Score plain = Arrange(Song(dir, text));
    const struct {
        const char* line;
        int lead, bass, chords;
    } cases[] = {{"register 1 0\n", 12, 0, 0}, {"register 0 1 -1\n", 0, 12, -12}, {"register -1 -1 1\n", -12, -12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Score moved = Arrange(Song(dir, text + c.line));
        ASSERT_EQ(moved.Blocks.size(), plain.Blocks.size());
        for (size_t k = 0; k < plain.Blocks.size(); ++k) {
            const Block &a = plain.Blocks[k], &b = moved.Blocks[k];
            for (const auto& [from, to, by] : {std::tuple{&a.Lead, &b.Lead, c.lead}, std::tuple{&a.Bass, &b.Bass, c.bass}}) {
                ASSERT_EQ(from->size(), to->size()) << a.Section;
                for (size_t i = 0; i < from->size(); ++i) {
                    if ((*from)[i].Last) continue;  // the last chord's notes are the tonic where they always are
                    EXPECT_EQ((*to)[i].Row, (*from)[i].Row);
                    EXPECT_EQ((*to)[i].Pitch - (*from)[i].Pitch, by) << a.Section << " row " << (*from)[i].Row;
                }
            }
            ASSERT_EQ(a.Harmony.size(), b.Harmony.size());
            for (size_t i = 0; i < a.Harmony.size(); ++i) {
                if (!a.Harmony[i].Last) {
                    EXPECT_EQ(b.Harmony[i].Pitch - a.Harmony[i].Pitch, c.chords);
                }
            }
        }
    }
    EXPECT_THROW(Song(dir, text + "register 2 0\n"), std::runtime_error);
    // On the chip an envelope lead and an envelope bass would fight over its one envelope.
    EXPECT_THROW(Song(dir, text + "lead tri\nbass round\n"), std::runtime_error);
    EXPECT_NO_THROW(Song(dir, text + "lead tri\nbass walk\n"));
    EXPECT_THROW(Song(dir, text + "register 1\n"), std::runtime_error);
}
