#include "exercise.h"

#include <cstdlib>
#include <vector>

#include "engine/chip_engine.h"
#include "module/song_length.h"
#include "render.h"

namespace halvaren::fuzz {

namespace {

// Renders `buffers` buffers with the given routine into `out`; stops early at the song's end.
void RenderBuffers(ChipEngine& engine, RenderRoutine routine, int buffers, std::vector<int16_t>& out) {
    engine.Routine = routine;
    std::vector<int16_t> buffer(2 * 4410);
    out.clear();
    for (int i = 0; i < buffers && !engine.Ended(); ++i) {
        const int32_t samples = engine.FillBuffer(buffer);
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * long(samples));
    }
}

}  // namespace

void ExerciseModule(const Module& module, const Module* second, uint32_t knob) {
    ChipEngine engine(EngineSettings{.SampleRate = 44100, .ChipCount = second ? 2 : 1, .Volume = 40});
    const int32_t length = ModuleLength(module);
    uint8_t delay;
    FramesBeforePosition(module, int32_t(knob % 300), delay);
    FramesInPattern(module, int32_t(knob % 256), delay, int32_t(knob % 300));

    engine.Start(module, second);
    for (int i = 0; i < 300; ++i) {
        StepChipPlayer(engine, 1);
        engine.CurrentFrame();
    }

    // One second from the start: the first buffer through both routines must give the same samples.
    std::vector<int16_t> fast, literal;
    engine.Start(module, second);
    RenderBuffers(engine, RenderRoutine::Fast, 1, fast);
    engine.Start(module, second);
    RenderBuffers(engine, RenderRoutine::Literal, 1, literal);
    if (fast != literal) std::abort();
    RenderBuffers(engine, RenderRoutine::Fast, 9, fast);

    engine.SeekToFrame(length > 0 ? int32_t(knob % uint32_t(length + 50)) : int32_t(knob % 50));
    RenderBuffers(engine, RenderRoutine::Fast, 3, fast);
}

}  // namespace halvaren::fuzz
