// Song length, position and seeking, all counted in frames (calls of PlayModuleFrame).
//
// Contract:
// - The counting functions read only the module's positions and patterns; they run on the window's
//   thread while the output plays. A speed of 0 counts 256 frames a row, as the player plays it.
// - SeekToFrame drives the player itself, only between HaltOutput and ResumeOutput of the output it is
//   given through SetOutputControl; without a running output it does nothing.
#pragma once

#include <cstdint>

#include "engine/module.h"

namespace halvaren {

int32_t ModuleLength(const TModule& module);
int32_t FramesBeforePosition(const TModule& module, int32_t count, uint8_t& delay);
int32_t FramesInPattern(const TModule& module, int32_t position, uint8_t delay, int32_t rows);

// The frame at which the row being played on the chip ends.
int32_t CurrentFrame(const TModule& module, int32_t chip);

// The output's hold, as the seek sees it. Implemented by the wave output.
class TOutputControl {
public:
    virtual ~TOutputControl() = default;
    virtual bool Playing() const = 0;
    virtual bool Halted() const = 0;
    virtual void HaltOutput() = 0;
    virtual void ResumeOutput() = 0;
};
void SetOutputControl(TOutputControl* control);

// An output that is always running and never needs holding: for the command-line tool and the tests,
// which seek without a sound device.
class TRunningOutput : public TOutputControl {
public:
    bool Playing() const override { return true; }
    bool Halted() const override { return false; }
    void HaltOutput() override {}
    void ResumeOutput() override {}
};

void SeekToFrame(TModule& module, int32_t frame, int32_t chip);

}  // namespace halvaren
