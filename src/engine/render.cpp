/*
 * Turns module playback into interleaved stereo samples. FillBuffer finishes a frame the previous
 * buffer cut off, then steps the players for a new frame and passes it to RenderFrame, whose tick
 * loop runs until the frame or the buffer ends. Progress within a frame and within a sample is
 * kept in RenderState, so a frame can span buffers and a sample can span frames. The rates and
 * filter taps must be set first; MakeSynthFormat computes them.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fast_render.h"

namespace halvaren {

namespace {

int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

}  // namespace

SynthFormat MakeSynthFormat(int32_t rate, int32_t chipCount) {
    SynthFormat s;
    s.SampleRate = rate;
    s.AYClock = 1750000;
    s.InterruptFreq = 48828;
    // 16.16 fixed point: clock / 8 / rate × 65536. A rate of 44100 gives 325079, about 4.96 ticks
    // a sample.
    s.TicksPerSample = uint32_t(RoundEven(8192.0 / rate * s.AYClock));
    s.TicksPerFrame = RoundEven(s.AYClock / (s.InterruptFreq / 1000.0 * 8));
    s.ChipCount = chipCount == 2 ? 2 : 1;
    s.FilterOrder = 32;
    s.FilterK.assign(size_t(s.FilterOrder) + 1, 0);
    DesignFilter(s);
    return s;
}

void DesignFilter(SynthFormat& synth) {
    const int32_t order = synth.FilterOrder;
    const double d = synth.SampleRate * std::numbers::pi / (synth.AYClock / 8);  // cut-off, radians per tick
    const int32_t c = order / 2;
    std::vector<double> h(size_t(order) + 1);
    double sum = 0;
    for (int32_t i = 0; i <= order; ++i) {
        if (i == c) {
            // The limit of sin(k × d) / k at k = 0, where the formula below would divide by zero;
            // the window is 1 here.
            h[size_t(i)] = d;
        } else {
            const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / order);
            h[size_t(i)] = std::sin((i - c) * d) / (i - c) * window;
        }
        sum += h[size_t(i)];
    }
    // Scaled so the taps add up to 2^24, apart from rounding: a constant level keeps its value
    // once ApplyFilter divides by 2^24.
    for (int32_t i = 0; i <= order; ++i) synth.FilterK[size_t(i)] = RoundEven(h[size_t(i)] / sum * 16777216.0);
}

int32_t ApplyFilter(const SynthFormat& synth, RenderState& render, int32_t x, FilterTaps& delayLine) {
    const int32_t taps = synth.FilterOrder + 1;
    int32_t index = render.FilterIndex;
    delayLine[size_t(index)] = x;
    int64_t acc = 0;
    // Tap 0 meets the newest value, and the index walks back through the ring to older ones.
    for (int32_t j = 0; j < taps; ++j) {
        acc += int64_t(synth.FilterK[size_t(j)]) * delayLine[size_t(index)];
        index = index == 0 ? taps - 1 : index - 1;
    }
    render.FilterIndex = render.FilterIndex + 1 == taps ? 0 : render.FilterIndex + 1;
    return int32_t(acc / (int64_t(1) << 24));
}

void ResetFrameCounters(ChipEngine& e) {
    RenderState& r = e.Render;
    r.FrameIncomplete = false;
    r.FrameTicks = r.FrameTickTarget = 0;
    r.SampleAccL = r.SampleAccR = 0;
    r.TicksInSample = 0;
    r.SampleClock = e.Synth.TicksPerSample;
}

void StepChipPlayer(ChipEngine& e, int chip) {
    AYChip& c = e.Chips[size_t(chip)];
    // The ended flag latches: later frames skip the player and only write zero amplitudes.
    if (!e.Render.ChipEnded[size_t(chip)]) {
        if (PlayModuleFrame(e.PlayerOf(chip)) != FrameResult::SongEnded) return;
        e.Render.ChipEnded[size_t(chip)] = true;
    }
    SetAmplitudeA(c, 0);
    SetAmplitudeB(c, 0);
    SetAmplitudeC(c, 0);
}

void RenderFrame(ChipEngine& e, std::span<int16_t> buffer) {
    // An unfinished frame keeps its FrameTicks and target, so the routine resumes where it
    // stopped.
    if (e.Render.FrameIncomplete) e.Render.FrameIncomplete = false;
    else e.Render.FrameTickTarget = uint32_t(e.Synth.TicksPerFrame);
    if (e.Routine == RenderRoutine::Fast) RenderTicksFast(e, buffer);
    else RenderTicks(e, buffer);
}

void RenderTicks(ChipEngine& e, std::span<int16_t> buffer) {
    RenderState& r = e.Render;
    const SynthFormat& synth = e.Synth;
    const int32_t capacity = int32_t(buffer.size() / 2);
    do {
        r.TickLeft = r.TickRight = 0;
        for (int chip = 1; chip <= synth.ChipCount; ++chip) {
            AYChip& c = e.Chips[size_t(chip)];
            StepChip(c);
            const StereoLevel mixed = MixChip(c, e.LevelTable);
            r.TickLeft += mixed.Left;
            r.TickRight += mixed.Right;
        }
        const int32_t slot = r.FilterIndex;
        r.TickLeft = ApplyFilter(synth, r, r.TickLeft, r.FilterBufL);
        // Both delay lines share one index, which ApplyFilter advances; restoring it puts left and
        // right in the same slot.
        r.FilterIndex = slot;
        r.TickRight = ApplyFilter(synth, r, r.TickRight, r.FilterBufR);

        r.SampleAccL += r.TickLeft;
        r.SampleAccR += r.TickRight;
        ++r.FrameTicks;
        ++r.TicksInSample;
        if (r.TicksInSample >= r.SampleClock >> 16) {
            // Carries the fraction of a tick forward. At 325079 the first sample takes 4 ticks and
            // leaves 388014 in the clock, so the next takes 5.
            r.SampleClock += synth.TicksPerSample;
            r.SampleClock -= uint32_t(r.TicksInSample) << 16;
            StoreSample(buffer.data(), r.SamplesWritten, r.SampleAccL / r.TicksInSample, r.SampleAccR / r.TicksInSample);
            ++r.SamplesWritten;
            r.SampleAccL = r.SampleAccR = 0;
            r.TicksInSample = 0;
            if (r.SamplesWritten == capacity) {
                if (r.FrameTicks < r.FrameTickTarget) r.FrameIncomplete = true;
                else r.FrameTicks = r.FrameTickTarget = 0;
                return;
            }
        }
    } while (r.FrameTicks < r.FrameTickTarget);
    // The sample sums stay as they are: a sample begun in this frame is completed by the next.
    r.FrameTicks = r.FrameTickTarget = 0;
}

int32_t FillBuffer(ChipEngine& e, std::span<int16_t> buffer) {
    RenderState& r = e.Render;
    const int32_t capacity =
        int32_t(std::min<size_t>(buffer.size() / 2, size_t(std::numeric_limits<int32_t>::max())));
    r.SamplesWritten = 0;
    if (capacity == 0) return 0;  // the routines write one sample before they look at the room left
    // The routines work out their capacity from the span's size, so trimming it makes them stop at
    // the same count as the loop below.
    buffer = buffer.first(2 * size_t(capacity));
    if (r.FrameIncomplete) {
        RenderFrame(e, buffer);
        if (r.FrameIncomplete) return r.SamplesWritten;
    }
    if (r.FramePending) {
        r.FramePending = false;
        if (e.Observer) e.Observer->FrameReady();
        RenderFrame(e, buffer);
    }
    while (!r.AllChipsEnded && r.SamplesWritten < capacity) {
        if (e.Observer && !e.Observer->WantsNextFrame()) return r.SamplesWritten;
        // Starts true and is ANDed per chip: playback goes on while one chip still has a song, and
        // the pass that finds all ended renders nothing.
        r.AllChipsEnded = true;
        for (int chip = 1; chip <= e.Synth.ChipCount; ++chip) {
            StepChipPlayer(e, chip);
            r.AllChipsEnded = r.AllChipsEnded && r.ChipEnded[size_t(chip)];
        }
        if (!r.AllChipsEnded) {
            if (e.Observer) e.Observer->FrameReady();
            RenderFrame(e, buffer);
        }
    }
    return r.SamplesWritten;
}

}  // namespace halvaren
