// halvaren-arrangement: what the composer arranged, for the collection's measuring script.
//
//   halvaren-arrangement <song source>...
//
// One line per song, tab-separated fields of the form key=value:
//   file=<name>  seconds=<arranged length>  loop=<section A's chords relative to the key>
//   passes=<section:first block:start s:end s;...>  themes=<1/0 per later pass of A, - where the lead
//   rests>  last=<1/0>
// A pass is the run of blocks that plays one section once. A later pass of A "keeps the theme" when the
// lead's first two bars there play the rhythm and the intervals of the first pass's first two bars
// (another key or octave does not count as a change); `last` says whether the last pass of A with the
// lead does.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compose/arrangement.h"

namespace {

using namespace halvaren::compose;

// The lead's first two bars as (row, pitch above the first note).
std::vector<std::pair<int, int>> Opening(const Block& b) {
    std::vector<std::pair<int, int>> out;
    for (const Note& n : b.Lead)
        if (n.Row < 2 * b.RowsPerBar) out.emplace_back(n.Row, n.Pitch - b.Lead.front().Pitch);
    return out;
}

std::string Quality(const Chord& c) {
    const std::set<int> tones(c.Tones.begin(), c.Tones.end());
    if (tones.count(3) && tones.count(6)) return "dim";
    if (tones.count(3)) return "m";
    if (tones.count(4)) return "";
    return "sus";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: halvaren-arrangement <song source>...\n");
        return 2;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            const SongSource song = ReadSongSource(argv[i]);
            const Score score = Arrange(song);
            // Each row lasts its ticks; a tick lasts 2.5 / tempo s in both formats.
            std::vector<double> starts;
            double t = 0;
            int ticks = song.Speed;
            for (const Block& b : score.Blocks) {
                starts.push_back(t);
                std::map<int, int> changes(b.Speeds.begin(), b.Speeds.end());
                const int rows = b.Rows;
                for (int r = 0; r < rows; ++r) {
                    if (auto c = changes.find(r); c != changes.end()) ticks = c->second;
                    t += ticks * 2.5 / song.Tempo;
                }
            }
            starts.push_back(t);
            // Passes: a section's blocks from its first block on, as many as the section has.
            // A block holds a chord per bar or per half bar; a section, as many as its blocks hold.
            const size_t perBlock = score.Blocks.empty() ? BarsPerBlock : std::max<size_t>(1, score.Blocks[0].Chords.size());
            std::map<std::string, int> sectionBlocks;
            for (const auto& [name, chords] : song.Sections) sectionBlocks[name] = int(chords.size() / perBlock);
            std::string passes, themes;
            std::vector<std::pair<int, int>> theme;
            bool haveTheme = false;
            int lastKept = -1;
            for (size_t k = 0; k < score.Blocks.size(); ++k) {
                const Block& b = score.Blocks[k];
                const int length = sectionBlocks.count(b.Section) ? sectionBlocks[b.Section] : 1;
                if (b.Instance % length != 0) continue;
                const size_t end = std::min(score.Blocks.size(), k + size_t(length));
                char text[96];
                std::snprintf(text, sizeof text, "%s:%zu:%.2f:%.2f;", b.Section.c_str(), k, starts[k], starts[end]);
                passes += text;
                if (b.Section != "A") continue;
                if (!haveTheme) {
                    if (!b.Lead.empty()) theme = Opening(b), haveTheme = true;
                    continue;
                }
                if (b.Lead.empty()) {  // a breakdown under a silent lead
                    themes += '-';
                    continue;
                }
                const bool kept = Opening(b) == theme;
                themes += kept ? '1' : '0';
                lastKept = kept;
            }
            std::string loop;
            for (const Chord& c : song.Sections.at("A")) loop += std::to_string((c.Root - song.KeyRoot + 12) % 12) + Quality(c) + ",";
            std::printf("file=%s\tminor=%d\tseconds=%.2f\tloop=%s\tpasses=%s\tthemes=%s\tlast=%d\n", song.File.c_str(), song.Minor ? 1 : 0,
                        t, loop.c_str(), passes.c_str(), themes.c_str(), lastKept);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "halvaren-arrangement: %s\n", e.what());
        return 1;
    }
    return 0;
}
