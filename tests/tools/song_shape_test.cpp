// The shape of every song the build composed, measured from the files themselves: one loudness across
// the collection, a loudness range that moves, and material that keeps coming.
//
// A block is one order of the song (four bars, one pattern of 64 rows). Its note events are the
// (row, channel, note) of every note the pitched voices start; a sample or instrument that plays a
// single pitch in the whole song is a drum, and its hits are left out, so a block whose only change is
// a drum fill counts as a repeat. A block is new when its note events differ from those of every
// earlier block; the novelty of a song is its share of new blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "app/content.h"
#include "compose/loudness.h"
#include "module/module_loader.h"
#include "support/test_paths.h"
#include "support/wav_reader.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

struct Event {
    int row, channel, note, sample;
    auto operator<=>(const Event&) const = default;
};
using Block = std::vector<Event>;

struct Song {
    std::vector<Block> blocks;  // every event, the drums' too
    double blockSeconds = 0;
};

std::string MusicPath(const std::string& name) { return MusicDir() + "/" + name; }

Song Pt3Song(const std::string& path) {
    ModulePtr module = std::make_unique<Module>();
    const LoadResult loaded = LoadModule(path, *module);
    EXPECT_TRUE(loaded.Imported) << path;
    Song song;
    song.blockSeconds = 64.0 * module->StartDelay * 4480.0 / 218750.0;
    std::array<int, 3> sample = {1, 1, 1};
    for (int p = 0; p < module->PositionCount; ++p) {
        const auto& pattern = module->Patterns[size_t(module->Positions[size_t(p)])];
        Block b;
        for (int r = 0; pattern && r < pattern->Length; ++r)
            for (int c = 0; c < 3; ++c) {
                const PatternCell& cell = pattern->Rows[size_t(r)].Cells[size_t(c)];
                if (cell.Sample) sample[size_t(c)] = cell.Sample;
                if (cell.Note < 96) b.push_back({r, c, cell.Note, sample[size_t(c)]});
            }
        song.blocks.push_back(b);
    }
    return song;
}

unsigned Word(const std::vector<uint8_t>& b, size_t at) { return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : 0; }
unsigned Long(const std::vector<uint8_t>& b, size_t at) { return Word(b, at) | Word(b, at + 2) << 16; }

// The packed patterns of an IT file: per channel a mask says which of note, instrument, volume and
// command follow, or which to take again from the channel's last ones.
Song ItSong(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadBytes(path);
    Song song;
    EXPECT_GE(bytes.size(), 0xC0u) << path;
    if (bytes.size() < 0xC0 || std::string(bytes.begin(), bytes.begin() + 4) != "IMPM") {
        ADD_FAILURE() << path << " is no IT file";
        return song;
    }
    song.blockSeconds = 64.0 * bytes[0x32] * 2.5 / bytes[0x33];
    const unsigned orders = Word(bytes, 0x20), instruments = Word(bytes, 0x22), samples = Word(bytes, 0x24);
    const unsigned patterns = Word(bytes, 0x26);
    const size_t patternTable = 0xC0 + orders + 4 * (instruments + samples);
    for (unsigned o = 0; o < orders; ++o) {
        const unsigned number = bytes[0xC0 + o];
        if (number == 255) break;
        if (number >= patterns) continue;
        size_t at = Long(bytes, patternTable + 4 * number);
        const unsigned rows = Word(bytes, at + 2);
        at += 8;
        std::array<int, 64> mask{}, note{}, instrument{};
        Block b;
        for (unsigned row = 0; row < rows && at < bytes.size();) {
            const int variable = bytes[at++];
            if (variable == 0) {
                ++row;
                continue;
            }
            const size_t c = size_t(variable - 1) & 63;
            if (variable & 128) mask[c] = bytes[at++];
            int played = -1;
            if (mask[c] & 1) played = note[c] = bytes[at++];
            if (mask[c] & 2) instrument[c] = bytes[at++];
            if (mask[c] & 4) ++at;
            if (mask[c] & 8) at += 2;
            if (mask[c] & 16) played = note[c];
            if (played >= 0 && played < 120) b.push_back({int(row), int(c), played, instrument[c]});
        }
        EXPECT_LE(at, bytes.size()) << path << ": pattern " << number << " runs past the file";
        song.blocks.push_back(b);
    }
    return song;
}

// The blocks without the drums: samples that play one pitch in the whole song.
std::vector<Block> PitchedVoices(const std::vector<Block>& blocks) {
    std::map<int, std::set<int>> pitches;
    for (const Block& b : blocks)
        for (const Event& e : b) pitches[e.sample].insert(e.note);
    std::vector<Block> out;
    for (const Block& b : blocks) {
        Block kept;
        for (const Event& e : b)
            if (pitches[e.sample].size() > 1) kept.push_back(e);
        std::sort(kept.begin(), kept.end());
        out.push_back(kept);
    }
    return out;
}

struct Material {
    double novelty = 0;     // share of new blocks
    int longestRun = 0;     // most blocks alike in a row
    int longestStale = 0;   // most blocks in a row with nothing new
};

Material Measure(const std::vector<Block>& blocks) {
    Material m;
    std::set<Block> seen;
    int fresh = 0, run = 0, stale = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool isNew = seen.insert(blocks[i]).second;
        fresh += isNew;
        stale = isNew ? 0 : stale + 1;
        run = i > 0 && blocks[i] == blocks[i - 1] ? run + 1 : 1;
        m.longestRun = std::max(m.longestRun, run);
        m.longestStale = std::max(m.longestStale, stale);
    }
    m.novelty = blocks.empty() ? 0 : double(fresh) / double(blocks.size());
    return m;
}

std::vector<std::string> CollectionFiles() {
    std::vector<std::string> files;
    for (const ContentEntry& e : ChipMusicContent) files.push_back(e.FileName);
    for (const ContentEntry& e : TrackerContent) files.push_back(e.FileName);
    return files;
}

bool IsPt3(const std::string& file) { return file.size() > 4 && file.substr(file.size() - 4) == ".pt3"; }

}  // namespace

// The measure itself, on blocks made here: repeats, drums and runs are counted as defined above.
TEST(SongShape, NoveltyCountsPitchedBlocksAgainstEveryEarlierOne) {
    const Block a = {{0, 0, 60, 1}, {8, 0, 62, 1}}, b = {{0, 0, 64, 1}}, c = {{0, 0, 67, 1}};
    const Block drumOnly = {{0, 1, 36, 5}};
    auto with = [](Block x, const Block& y) { x.insert(x.end(), y.begin(), y.end()); return x; };
    struct Case {
        std::vector<Block> blocks;
        double novelty;
        int longestRun, longestStale;
    } cases[] = {
        {{a, b, c}, 1.0, 1, 0},
        {{a, a, a, b}, 0.5, 3, 2},
        {{a, b, a, b, c}, 0.6, 1, 2},
        // A drum hit added to a repeated block leaves it a repeat (sample 5 plays one pitch only).
        {{a, with(a, drumOnly), b, with(b, drumOnly)}, 0.5, 2, 1},
    };
    for (const Case& k : cases) {
        const Material m = Measure(PitchedVoices(k.blocks));
        EXPECT_DOUBLE_EQ(m.novelty, k.novelty);
        EXPECT_EQ(m.longestRun, k.longestRun);
        EXPECT_EQ(m.longestStale, k.longestStale);
    }
}

// Every song brings new material (at least 60 % of its blocks new, never a block more than twice in a
// row), and every song sits within 1 LU of the collection's loudness with a range that moves: quiet
// passages and loud ones, without jumps that would make a listener reach for the volume.
TEST(SongShape, EverySongHasNewMaterialOneLoudnessAndARange) {
    int inAimedRange = 0, songs = 0;
    const std::vector<std::string> files = CollectionFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = MusicPath(file);
        const Song song = IsPt3(file) ? Pt3Song(path) : ItSong(path);
        ASSERT_FALSE(song.blocks.empty());
        const Material m = Measure(PitchedVoices(song.blocks));
        const std::vector<uint8_t> bytes = test::ReadBytes(path);
        const compose::Loudness l = IsPt3(file) ? compose::MeasurePt3(bytes) : compose::MeasureIt(bytes);
        std::printf("%-22s blocks %3zu  new %5.1f %%  same in a row %d  nothing new %5.1f s  %6.2f LUFS  LRA %4.2f LU\n",
                    file.c_str(), song.blocks.size(), 100 * m.novelty, m.longestRun, m.longestStale * song.blockSeconds,
                    l.IntegratedLufs, l.RangeLu);
        EXPECT_GE(m.novelty, 0.6);
        EXPECT_LE(m.longestRun, 2);
        EXPECT_NEAR(l.IntegratedLufs, compose::TargetLufs, 1.0);
        EXPECT_GE(l.RangeLu, 2.0);
        EXPECT_LE(l.RangeLu, 8.0);
        ++songs;
        inAimedRange += l.RangeLu >= 3.0 && l.RangeLu <= 6.0;
    }
    EXPECT_GE(inAimedRange * 4, songs * 3) << "most songs have a loudness range of 3 to 6 LU";
}
