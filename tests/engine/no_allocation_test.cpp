// The engine's real-time calls allocate nothing: a device's callback renders with them. This binary's
// operator new counts the allocations made while a test asks it to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/chip_engine.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "support/test_paths.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// GCC takes the free of a replaced operator delete for a mismatch with the operator new it replaces.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

using namespace halvaren;
using namespace halvaren::test;

TEST(ChipEngine, StartSeekAndRenderAllocateNothing) {
    ModulePtr m = std::make_unique<Module>();
    LoadModule(FixturesDir() + "/chip/thunder.pt3", *m);
    const int32_t length = ModuleLength(*m);
    ASSERT_GT(length, 1000);
    for (const RenderRoutine routine : {RenderRoutine::Fast, RenderRoutine::Literal}) {
        ChipEngine e(EngineSettings{.SampleRate = 48000, .ChipCount = 2, .Volume = 50});
        e.Routine = routine;
        std::vector<int16_t> buffer(2 * 4800);
        const size_t sizes[] = {2 * 4800, 2 * 480, 1, 2 * 4097};
        allocations = 0;
        counting = true;
        e.Start(*m);  // two chips render, the second silent
        e.SeekToFrame(length - 600);  // twelve seconds before the end: the literal routine is slow
        size_t turn = 0;
        while (e.FillBuffer(std::span(buffer.data(), sizes[turn++ % std::size(sizes)])) > 0 || !e.Ended()) {
            e.SetVolume(int32_t(turn % 65));
            e.CurrentFrame();
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << (routine == RenderRoutine::Fast ? "fast" : "literal");
        EXPECT_GT(turn, 100u);
    }
}
