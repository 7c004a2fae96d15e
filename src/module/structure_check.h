// What the structure checks of the PT3, PT2 and STP importers share: a file whose position list, pattern
// table or first row cannot be read inside the file is damaged, and the check says what it found in a
// few words ("pattern 12 of channel B starts past the end of the file"); an empty text means the file
// holds a song. Each format finds its position list itself and hands over the pattern numbers it plays.
//
// Offsets are counted from the start of the module, and `size` is the number of its bytes in the
// buffer: a byte at `size` or beyond lies past the end of the file, whatever the zero-filled buffer
// holds there. Sample and ornament data are not looked at: a table past the end reads as zeros, as it
// always has.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "buffer_access.h"
#include "module/module.h"

namespace halvaren::detail {

inline const char* ChannelName(int channel) { return channel == 0 ? "A" : channel == 1 ? "B" : "C"; }

inline std::string HeaderCut(int32_t size, int headerBytes) {
    return "the file ends after " + std::to_string(size) + " bytes, inside the " + std::to_string(headerBytes) +
           "-byte header";
}

inline std::string LoopPastEnd(int loop, int positions) {
    return "the loop position " + std::to_string(loop) + " lies past the end of the " + std::to_string(positions) +
           (positions == 1 ? " position" : " positions");
}

struct PatternStarts {
    int Number = 0;                   // as the file numbers it
    std::array<int64_t, 3> Channels;  // offsets of the channel streams A, B, C
};

// The channel starts of each pattern the position list plays (`played`, in position order; repeats are
// looked at once), read from the pattern table at `table` with three words per pattern. Empty text and
// the starts in `starts` when every table entry and every channel start lies inside the file.
inline std::string FindPatternStarts(const ModuleBuffer& data, int32_t size, int64_t table,
                                     const std::vector<int>& played, std::vector<PatternStarts>& starts) {
    starts.clear();
    std::array<bool, 256> seen{};
    for (int number : played) {
        if (seen[size_t(number & 255)]) continue;
        seen[size_t(number & 255)] = true;
        const int64_t entry = table + 6 * int64_t(number);
        if (entry < 0 || entry + 6 > size)
            return "the pattern table entry of pattern " + std::to_string(number) + " lies past the end of the file";
        PatternStarts p{number, {}};
        for (int ch = 0; ch < 3; ++ch) {
            p.Channels[size_t(ch)] = WordAt(data, entry + 2 * ch);
            if (p.Channels[size_t(ch)] >= size)
                return "pattern " + std::to_string(number) + " of channel " + ChannelName(ch) +
                       " starts past the end of the file";
        }
        starts.push_back(p);
    }
    return {};
}

// The first row that plays is row 0 of the first pattern (in position order) whose channel A does not
// end at once (its first byte is the end code 0); every channel reads its first cell there.
// `cellEnd(channel, offset)` reads one cell as the importer does and returns the offset just past its
// ending byte (a note, sound off or an empty row). Empty text when the three cells end inside the file.
// Command parameters that a PT3 cell reads behind its ending byte may lie past the end: they read as
// zeros, as samples there do, and the row still plays.
template <typename CellEnd>
std::string FindFirstRowDamage(const ModuleBuffer& data, int32_t size, const std::vector<PatternStarts>& starts,
                               CellEnd cellEnd) {
    for (const PatternStarts& p : starts) {
        if (ByteAt(data, p.Channels[0]) == 0) continue;
        for (int ch = 0; ch < 3; ++ch)
            if (cellEnd(ch, p.Channels[size_t(ch)]) > size)
                return "the first row of pattern " + std::to_string(p.Number) +
                       " runs past the end of the file on channel " + ChannelName(ch);
        return {};
    }
    return "no pattern of the position list has a row";
}

// What every format checks once its position list is read: the list is not empty, the loop lies
// inside it, the played patterns start inside the file, and the first row that plays ends there.
template <typename CellEnd>
std::string FindPlayedDamage(const ModuleBuffer& data, int32_t size, int loop, int64_t patternTable,
                             const std::vector<int>& played, CellEnd cellEnd) {
    if (played.empty()) return "the position list is empty";
    if (loop >= int(played.size())) return LoopPastEnd(loop, int(played.size()));
    std::vector<PatternStarts> starts;
    std::string damage = FindPatternStarts(data, size, patternTable, played, starts);
    if (!damage.empty()) return damage;
    return FindFirstRowDamage(data, size, starts, cellEnd);
}

}  // namespace halvaren::detail
