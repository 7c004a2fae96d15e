// The row scheme that the PT2 and STP pattern streams share: a channel reads one event when its skip
// counter drops below zero, then waits `skip value` rows; channel A's end code ends the pattern.
#pragma once

#include <array>
#include <cstdint>

#include "buffer_access.h"
#include "module/module.h"

namespace halvaren {

struct SkipStream {
    int64_t Offset = 0;
    int32_t SkipCounter = 0;
    int32_t Skip = 0;
};

// readEvent(channel, row, stream) reads one event into the row's cell and may change stream.Skip.
// Returns the number of rows stored. `rowDone(row)` runs after the three channels of each stored row.
template <typename ReadEvent, typename RowDone>
int32_t DecodeSkipRows(const ModuleBuffer& data, std::array<SkipStream, 3>& streams, ModulePattern& pattern,
                       ReadEvent readEvent, RowDone rowDone) {
    for (int32_t row = 0; row < MaxPatternRows; ++row) {
        for (int ch = 0; ch < 3; ++ch) {
            SkipStream& s = streams[size_t(ch)];
            if (--s.SkipCounter >= 0) continue;
            if (ch == 0 && ByteAt(data, s.Offset) == 0) return row;
            readEvent(ch, pattern.Rows[size_t(row)], s);
            s.SkipCounter = s.Skip;
        }
        rowDone(pattern.Rows[size_t(row)]);
    }
    return MaxPatternRows;
}

// A signed 5-bit field.
inline int8_t Signed5(int value) { return int8_t((value & 16) ? (value & 31) - 32 : (value & 31)); }

}  // namespace halvaren
