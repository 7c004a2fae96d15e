/*
 * Counts how many frames a module, or part of it, takes to play. A row lasts as many frames as the
 * speed in force, and speed commands change it along the way, so the counts run from the start of
 * the song and pass the speed from pattern to pattern. CurrentFrame takes the speed left by
 * FramesBeforePosition and hands it to FramesInPattern for the rows of the current position.
 */
#include "module/song_length.h"

#include <atomic>

namespace halvaren {

namespace {

int32_t FramesPerRow(uint8_t delay) { return delay == 0 ? 256 : delay; }

const ModulePattern* PatternAt(const Module& module, int32_t position) {
    if (position < 0 || position >= MaxPositions) return nullptr;
    const int32_t number = module.Positions[size_t(position)];
    return number >= 0 && number < MaxPatterns ? module.Patterns[size_t(number)].get() : nullptr;
}

// Frames of the first `rows` rows of a pattern; a speed command takes effect on its own row and the
// last channel that sets one wins.
int32_t CountRows(const ModulePattern& pattern, int32_t rows, uint8_t& delay) {
    int32_t frames = 0;
    for (int32_t i = 0; i < rows && i < MaxPatternRows; ++i) {
        const auto& cells = pattern.Rows[size_t(i)].Cells;
        // A speed parameter of 0 does not end the search, so a lower channel may still set the
        // speed.
        for (int ch = 2; ch >= 0; --ch)
            if (cells[size_t(ch)].Command == CellCommand::Speed && cells[size_t(ch)].CommandParam != 0) {
                delay = cells[size_t(ch)].CommandParam;
                break;
            }
        // Four rows starting at speed 3, with speed 6 set on the third, make 3 + 3 + 6 + 6 = 18
        // frames.
        frames += FramesPerRow(delay);
    }
    return frames;
}

int32_t CountPositions(const Module& module, int32_t count, uint8_t& delay) {
    int32_t total = 0;
    // The incoming value is ignored; delay is purely a result here.
    delay = module.StartDelay;
    for (int32_t k = 0; k < count && k < MaxPositions; ++k) {
        const ModulePattern* p = PatternAt(module, k);
        // A missing pattern counts as 64 rows: 192 frames at speed 3.
        total += p ? CountRows(*p, p->Length, delay) : 64 * FramesPerRow(delay);
    }
    return total;
}

}  // namespace

int32_t ModuleLength(const Module& module) {
    uint8_t delay;
    return CountPositions(module, module.PositionCount, delay);
}

int32_t FramesBeforePosition(const Module& module, int32_t count, uint8_t& delay) {
    return CountPositions(module, count, delay);
}

int32_t FramesInPattern(const Module& module, int32_t position, uint8_t delay, int32_t rows) {
    if (rows <= 0) return 0;
    const ModulePattern* p = PatternAt(module, position);
    if (!p) return FramesPerRow(delay) * rows;
    return CountRows(*p, rows, delay);
}

int32_t CurrentFrame(const Module& module, const ChipState& st) {
    // atomic_ref needs a non-const object, hence the cast; the state is only read.
    const int32_t position = std::atomic_ref<int32_t>(const_cast<int32_t&>(st.Position)).load(std::memory_order_relaxed);
    const int32_t row = std::atomic_ref<int32_t>(const_cast<int32_t&>(st.Row)).load(std::memory_order_relaxed);
    uint8_t delay;
    const int32_t before = FramesBeforePosition(module, position, delay);
    return before + FramesInPattern(module, position, delay, row);
}

}  // namespace halvaren
