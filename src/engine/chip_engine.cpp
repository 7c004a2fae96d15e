/*
 * Sets up an engine's playback state and moves it between songs and positions, while the rendering
 * itself is left to the free FillBuffer. The constructor derives the format, level tables and
 * filter delay lines. Start then installs the modules, and both it and SeekToFrame go through
 * Restart, which clears what the previous playback left behind.
 */
#include "engine/chip_engine.h"

#include <algorithm>
#include <stdexcept>

#include "module/song_length.h"
#include "render.h"

namespace halvaren {

ChipEngine::ChipEngine(const EngineSettings& settings) {
    if (settings.SampleRate < 8000 || settings.SampleRate > 192000)
        throw std::invalid_argument("sample rate out of range: " + std::to_string(settings.SampleRate));
    Synth = MakeSynthFormat(settings.SampleRate, settings.ChipCount);
    Levels.Volume = std::clamp(settings.Volume, 0, MaxVolume);
    CalcLevelTables(LevelTable, Levels);
    // Sized from FilterOrder, so Synth must be made first; Restart only zeroes these entries.
    Render.FilterBufL.assign(size_t(Synth.FilterOrder) + 1, 0);
    Render.FilterBufR.assign(size_t(Synth.FilterOrder) + 1, 0);
    ResetFrameCounters(*this);
}

namespace {

// Every chip at the first position of its module, at the module's speed.
void ToFirstPositions(ChipEngine& e) {
    for (int chip = 1; chip <= e.Synth.ChipCount; ++chip) {
        const Module* module = e.Modules[size_t(chip)];
        // A chip without a module keeps its state untouched.
        if (!module) continue;
        SetDelay(e.ChipStates[size_t(chip)], module->StartDelay);
        SetPosition(module, e.ChipStates[size_t(chip)], 0);
    }
}

}  // namespace

void ChipEngine::Start(const Module& module, const Module* second) {
    Modules = {};
    Modules[1] = &module;
    // With one chip, `second` is ignored and its slot stays null.
    if (Synth.ChipCount == 2) Modules[2] = second;
    ToFirstPositions(*this);
    Restart();
}

void ChipEngine::Restart() {
    Render.FramePending = false;
    for (int chip = 1; chip <= Synth.ChipCount; ++chip) Render.ChipEnded[size_t(chip)] = false;
    Render.AllChipsEnded = false;
    std::fill(Render.FilterBufL.begin(), Render.FilterBufL.end(), 0);
    std::fill(Render.FilterBufR.begin(), Render.FilterBufR.end(), 0);
    Render.FilterIndex = 0;
    for (int chip = 1; chip <= Synth.ChipCount; ++chip) ResetChipPlayback(PlayerOf(chip), true);
    ResetFrameCounters(*this);
}

int32_t ChipEngine::FillBuffer(std::span<int16_t> stereo) { return halvaren::FillBuffer(*this, stereo); }

void ChipEngine::SeekToFrame(int32_t frame) {
    Restart();
    ToFirstPositions(*this);
    if (frame <= 0) return;
    // At least one frame is computed, even for frame 1; the end flag stops a seek beyond the song.
    do {
        StepChipPlayer(*this, 1);
    } while (ChipStates[1].FrameCounter < frame && !Render.ChipEnded[1]);
    // Set after the loop because Restart cleared it.
    Render.FramePending = true;
}

void ChipEngine::SetVolume(int32_t volume) {
    // A volume of 80 becomes 64, and -5 becomes 0.
    Levels.Volume = std::clamp(volume, 0, MaxVolume);
    CalcLevelTables(LevelTable, Levels);
}

int32_t ChipEngine::CurrentFrame() const {
    return Modules[1] ? halvaren::CurrentFrame(*Modules[1], ChipStates[1]) : 0;
}

}  // namespace halvaren
