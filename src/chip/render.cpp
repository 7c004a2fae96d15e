/*
 * Turns song playback into 16-bit stereo samples, one buffer per FillBuffer call. For each song
 * frame the players of the chips set registers, then the render callback runs the chips for the
 * frame's ticks, low-pass filters the sums and averages them down to the sample rate. Frames and
 * buffers differ in length, so the shared Render state remembers where a frame was cut off and the
 * next call resumes there. SetSynthFormat has to run first, since it sizes the filter buffers and
 * sets the tick counts the rest depends on.
 */
#include "chip/render.h"

#include <cmath>
#include <numbers>

#include "chip/ay_chip.h"
#include "chip/fast_render.h"
#include "engine/player.h"

namespace halvaren {

TSynthFormat Synth;
TRenderState Render;
TRenderCallback RenderCallback = RenderTicksFast;  // the literal RenderTicks gives the same samples
TFrameObserver* FrameObserver = nullptr;

namespace {

int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

int16_t Clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

void StoreSample(uint8_t* buffer, int32_t index, int32_t left, int32_t right) {
    // The index counts stereo pairs of 4 bytes, so pair 10 starts at byte 40. Bytes are written
    // low first, whatever the byte order of the machine.
    uint8_t* p = buffer + size_t(index) * 4;
    const uint16_t l = uint16_t(Clamp16(left)), r = uint16_t(Clamp16(right));
    p[0] = uint8_t(l);
    p[1] = uint8_t(l >> 8);
    p[2] = uint8_t(r);
    p[3] = uint8_t(r >> 8);
}

TModule* ModuleOfChip(int chip) { return ChipModules[size_t(chip)] ? ChipModules[size_t(chip)] : CurrentModule; }

}  // namespace

void SetSynthFormat(int32_t rate, int32_t channels, int32_t bits) {
    Synth.SampleRate = rate;
    Synth.AYClock = 1750000;
    Synth.InterruptFreq = 48828;
    // Ticks per sample in 16.16 fixed point, a tick being 8 clocks (65536 / 8 = 8192). At 44100 Hz
    // this is 325079, about 4.96 ticks.
    Synth.TicksPerSample = uint32_t(RoundEven(8192.0 / rate * Synth.AYClock));
    // InterruptFreq is in thousandths of a hertz: 1750000 / (48.828 * 8) gives 4480 ticks per
    // frame.
    Synth.TicksPerFrame = RoundEven(Synth.AYClock / (Synth.InterruptFreq / 1000.0 * 8));
    Synth.SampleBits = bits;
    Synth.BufferCount = 3;
    Synth.BufferMs = 100;
    Synth.SamplesPerBuffer = RoundEven(double(Synth.BufferMs) * rate / 1000.0);
    Synth.NumChannels = channels;
    PanAL = 255;
    PanAR = 13;
    PanBL = 170;
    PanBR = 170;
    PanCL = 13;
    PanCR = 255;
    ChipType = ChipTypeAY;
    CalcLevelTables();
    Synth.FilterOrder = 32;
    // DesignFilter writes by index and ApplyFilter wraps at FilterOrder + 1, so the coefficients
    // and both delay lines need exactly this length.
    Synth.FilterK.assign(size_t(Synth.FilterOrder) + 1, 0);
    DesignFilter();
    Render.FilterBufL.assign(size_t(Synth.FilterOrder) + 1, 0);
    Render.FilterBufR.assign(size_t(Synth.FilterOrder) + 1, 0);
    Render.FilterIndex = 0;
    // Comes after TicksPerSample is set, because the sample clock is loaded from it.
    ResetFrameCounters();
}

// Builds a windowed-sinc low-pass filter with a Hamming window and its cut-off at half the sample
// rate, which holds back the tones that would fold into the audible range when ticks are averaged
// into samples.
void DesignFilter() {
    const int32_t order = Synth.FilterOrder;
    const double d = Synth.SampleRate * std::numbers::pi / (Synth.AYClock / 8);  // cut-off, radians per tick
    const int32_t c = order / 2;
    std::vector<double> h(size_t(order) + 1);
    double sum = 0;
    for (int32_t i = 0; i <= order; ++i) {
        if (i == c) {
            // The limit of sin(x * d) / x at x = 0, where the formula below would divide by zero;
            // the window is 1 here.
            h[size_t(i)] = d;
        } else {
            const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / order);
            h[size_t(i)] = std::sin((i - c) * d) / (i - c) * window;
        }
        sum += h[size_t(i)];
    }
    // Dividing by the sum makes the gain for a constant input 1, with 1.0 stored as 2^24;
    // ApplyFilter divides that out again.
    for (int32_t i = 0; i <= order; ++i) Synth.FilterK[size_t(i)] = RoundEven(h[size_t(i)] / sum * 16777216.0);
}

int32_t ApplyFilter(int32_t x, TFilt_K& delayLine) {
    const int32_t taps = Synth.FilterOrder + 1;
    int32_t index = Render.FilterIndex;
    // The delay line is a ring: the newest value goes in at FilterIndex and the loop walks back
    // through older ones, wrapping from 0 to the last slot.
    delayLine[size_t(index)] = x;
    // Coefficients scaled by 2^24 times tick sums don't fit in 32 bits.
    int64_t acc = 0;
    for (int32_t j = 0; j < taps; ++j) {
        acc += int64_t(Synth.FilterK[size_t(j)]) * delayLine[size_t(index)];
        index = index == 0 ? taps - 1 : index - 1;
    }
    Render.FilterIndex = Render.FilterIndex + 1 == taps ? 0 : Render.FilterIndex + 1;
    return int32_t(acc / (int64_t(1) << 24));
}

void ResetFrameCounters() {
    Render.FrameIncomplete = false;
    Render.FrameTicks = Render.FrameTickTarget = 0;
    Render.SampleAccL = Render.SampleAccR = 0;
    Render.TicksInSample = 0;
    Render.SampleClock = Synth.TicksPerSample;
}

// Works on the chip last selected, so SelectChip comes first. Once a chip's song has ended its
// player is no longer called, and its amplitudes are set to 0 in each frame while another chip
// plays on.
void StepChipPlayer() {
    const int chip = CurrentChip;
    TAYChip& c = AYChips[size_t(chip)];
    if (!Render.ChipEnded[size_t(chip)]) {
        if (PlayModuleFrame() != SongEnded) return;
        Render.ChipEnded[size_t(chip)] = true;
    }
    SetAmplitudeA(c, 0);
    SetAmplitudeB(c, 0);
    SetAmplitudeC(c, 0);
}

void RenderFrame(uint8_t* buffer) {
    // A resumed frame keeps its target and the ticks already done; only a new one gets a fresh
    // target.
    if (Render.FrameIncomplete) Render.FrameIncomplete = false;
    else Render.FrameTickTarget = uint32_t(Synth.TicksPerFrame);
    RenderCallback(buffer);
}

void RenderTicks(uint8_t* buffer) {
    TRenderState& r = Render;
    do {
        r.TickLeft = r.TickRight = 0;
        for (int chip = 1; chip <= Synth.ChipCount; ++chip) {
            StepChip(AYChips[size_t(chip)]);
            MixChip(AYChips[size_t(chip)]);
        }
        // ApplyFilter moves FilterIndex on. Putting it back lets the right side use the same slot
        // as the left, and the index advances once per tick rather than twice.
        const int32_t slot = r.FilterIndex;
        r.TickLeft = ApplyFilter(r.TickLeft, r.FilterBufL);
        r.FilterIndex = slot;
        r.TickRight = ApplyFilter(r.TickRight, r.FilterBufR);

        r.SampleAccL += r.TickLeft;
        r.SampleAccR += r.TickRight;
        ++r.FrameTicks;
        ++r.TicksInSample;
        // The whole part of the clock is the number of ticks this sample takes, and the fraction
        // carries over. At 44100 Hz the first sample takes 4 ticks, leaving 325079 + 325079 -
        // 262144 = 388014, so the second takes 5.
        if (r.TicksInSample >= r.SampleClock >> 16) {
            r.SampleClock += Synth.TicksPerSample;
            r.SampleClock -= uint32_t(r.TicksInSample) << 16;
            StoreSample(buffer, r.SamplesWritten, r.SampleAccL / r.TicksInSample, r.SampleAccR / r.TicksInSample);
            ++r.SamplesWritten;
            r.SampleAccL = r.SampleAccR = 0;
            r.TicksInSample = 0;
            if (r.SamplesWritten == Synth.SamplesPerBuffer) {
                // The buffer is full in mid-frame: the tick counts stay for the next call. If the
                // frame ended on this very tick, they are cleared as at a normal end.
                if (r.FrameTicks < r.FrameTickTarget) r.FrameIncomplete = true;
                else r.FrameTicks = r.FrameTickTarget = 0;
                return;
            }
        }
    } while (r.FrameTicks < r.FrameTickTarget);
    // Ticks gathered for an unfinished sample are kept and go into the first sample of the next
    // frame.
    r.FrameTicks = r.FrameTickTarget = 0;
}

void FillBuffer(uint8_t* buffer) {
    TRenderState& r = Render;
    r.SamplesWritten = 0;
    if (r.FrameIncomplete) {
        RenderFrame(buffer);
        // Still incomplete means this one frame filled the whole buffer.
        if (r.FrameIncomplete) return;
    }
    // A pending frame already has its registers set, so it is rendered without calling the players
    // again.
    if (r.FramePending) {
        r.FramePending = false;
        if (FrameObserver) FrameObserver->FrameComputed();
        RenderFrame(buffer);
    }
    while (!r.AllChipsEnded && r.SamplesWritten < Synth.SamplesPerBuffer) {
        // The observer can stop here with the buffer partly filled; SamplesWritten tells how many
        // pairs are valid.
        if (FrameObserver && !FrameObserver->WantsNextFrame()) return;
        r.AllChipsEnded = true;
        for (int chip = 1; chip <= Synth.ChipCount; ++chip) {
            SelectChip(ModuleOfChip(chip), chip);
            StepChipPlayer();
            r.AllChipsEnded = r.AllChipsEnded && r.ChipEnded[size_t(chip)];
        }
        // The pass in which the last chip ends is not rendered, so the song stops without an extra
        // silent frame.
        if (!r.AllChipsEnded) {
            if (FrameObserver) FrameObserver->FrameComputed();
            RenderFrame(buffer);
        }
    }
}

void ResetEngine(bool resetChannelDefaults) {
    Render.FramePending = false;
    for (int chip = 1; chip <= Synth.ChipCount; ++chip) {
        ResetChip(chip);
        Render.ChipEnded[size_t(chip)] = false;
    }
    Render.AllChipsEnded = false;
    std::fill(Render.FilterBufL.begin(), Render.FilterBufL.end(), 0);
    std::fill(Render.FilterBufR.begin(), Render.FilterBufR.end(), 0);
    Render.FilterIndex = 0;
    // Runs downwards so that chip 1 is the last one selected.
    for (int chip = Synth.ChipCount; chip >= 1; --chip) {
        SelectChip(ModuleOfChip(chip), chip);
        ResetChipPlayback(resetChannelDefaults);
    }
}

}  // namespace halvaren
