#include "exercise.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip/ay_chip.h"
#include "chip/fast_render.h"
#include "chip/render.h"
#include "engine/player.h"
#include "engine/song_length.h"

namespace halvaren::fuzz {

namespace {

void Start(TModule& module, TModule* second) {
    if (second) {
        SelectChip(second, 2);
        SetDelay(second->StartDelay);
        SetPosition(0);
    }
    SelectChip(&module, 1);
    SetDelay(module.StartDelay);
    SetPosition(0);
    ResetEngine(true);
}

// Renders `buffers` buffers with the given routine into `out`; stops early at the song's end.
void RenderBuffers(TRenderCallback routine, int buffers, std::vector<uint8_t>& out) {
    RenderCallback = routine;
    std::vector<uint8_t> buffer(BufferBytes());
    out.clear();
    for (int i = 0; i < buffers && !Render.AllChipsEnded; ++i) {
        FillBuffer(buffer.data());
        out.insert(out.end(), buffer.begin(), buffer.begin() + Render.SamplesWritten * 4);
    }
}

}  // namespace

void SetUpEngineOnce() {
    static const bool done = [] {
        SetSynthFormat(44100, 2, 16);
        Volume = 40;
        CalcLevelTables();
        return true;
    }();
    (void)done;
}

void ExerciseModule(TModule& module, TModule* second, uint32_t knob) {
    Synth.ChipCount = second ? 2 : 1;
    const int32_t length = ModuleLength(module);
    uint8_t delay;
    FramesBeforePosition(module, int32_t(knob % 300), delay);
    FramesInPattern(module, int32_t(knob % 256), delay, int32_t(knob % 300));

    Start(module, second);
    for (int i = 0; i < 300; ++i) {
        SelectChip(&module, 1);
        StepChipPlayer();
        CurrentFrame(module, 1);
    }

    // One second from the start: the first buffer through both routines must give the same samples.
    std::vector<uint8_t> fast, literal;
    Start(module, second);
    RenderBuffers(RenderTicksFast, 1, fast);
    Start(module, second);
    RenderBuffers(RenderTicks, 1, literal);
    if (fast != literal) std::abort();
    RenderBuffers(RenderTicksFast, 9, fast);

    TRunningOutput output;
    SetOutputControl(&output);
    SeekToFrame(module, length > 0 ? int32_t(knob % uint32_t(length + 50)) : int32_t(knob % 50), 1);
    SetOutputControl(nullptr);
    RenderBuffers(RenderTicksFast, 3, fast);
    Synth.ChipCount = 1;
    ChipModules.fill(nullptr);
}

}  // namespace halvaren::fuzz
