#include "fast_render.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "render.h"

namespace halvaren {

namespace detail {

namespace {

// Ticks (counted from 1) until the first flip or step, and the ticks between later ones.
uint32_t FirstToneFlip(uint16_t counter, uint16_t period) { return counter >= period ? 1u : uint32_t(period - counter); }
uint32_t TonePeriod(uint16_t period) { return period ? period : 1u; }

uint32_t FirstNoiseStep(uint16_t counter, uint8_t noise) {
    uint32_t due = std::max<uint32_t>(counter + 1u, 2u * noise);
    due += due & 1;  // the counter is compared on even values only
    return due - counter;
}
uint32_t NoisePeriod(uint8_t noise) { return std::max<uint32_t>(2, 2u * noise); }

uint32_t EnvelopePeriod(uint16_t period) { return period ? period : 1u; }
uint32_t FirstEnvelopeStep(uint32_t counter, uint16_t period) {
    if (counter == 0) return 1;
    const uint32_t e = EnvelopePeriod(period);
    return counter + 1 >= e ? 2 : e - counter + 1;
}

}  // namespace

namespace {

// A counter that resets at each event, the first event `first` ticks away (counted from 1) and then one
// every `period` ticks: brought forward by `ticks`, returning the events on the way.
uint32_t AdvanceResetting(uint16_t& counter, uint32_t first, uint32_t period, uint32_t ticks) {
    if (ticks < first) {
        counter = uint16_t(counter + ticks);
        return 0;
    }
    const uint32_t rest = ticks - first;
    counter = uint16_t(rest % period);
    return 1 + rest / period;
}

}  // namespace

uint32_t AdvanceTone(uint16_t& counter, uint16_t period, uint32_t ticks) {
    return AdvanceResetting(counter, FirstToneFlip(counter, period), TonePeriod(period), ticks);
}

uint32_t AdvanceNoise(uint16_t& counter, uint8_t noise, uint32_t ticks) {
    return AdvanceResetting(counter, FirstNoiseStep(counter, noise), NoisePeriod(noise), ticks);
}

uint32_t AdvanceEnvelope(uint32_t& counter, uint16_t period, uint32_t ticks) {
    if (ticks == 0) return 0;
    const uint32_t first = FirstEnvelopeStep(counter, period), e = EnvelopePeriod(period);
    if (ticks < first) {
        counter = counter + ticks >= e ? 0 : counter + ticks;
        return 0;
    }
    counter = (ticks + 1 - first) % e;
    return 1 + (ticks - first) / e;
}

}  // namespace detail

namespace {

using namespace detail;

constexpr int Taps = 33;
constexpr uint32_t RingSize = 64;  // a power of two above Taps
constexpr uint32_t Never = std::numeric_limits<uint32_t>::max();

enum class GeneratorKind : uint8_t { ToneA, ToneB, ToneC, Noise, Envelope };

// A generator that is heard: its output can change what the chip adds to the tick sums.
struct Generator {
    uint32_t Next;    // tick of its next event, counted from the call's first tick (0)
    uint32_t Period;  // ticks between flips or steps
    uint8_t Chip;
    GeneratorKind Kind;
    uint32_t Steps;   // noise: register steps up to and including the next event
    uint32_t Shift;   // noise: the register after them
};

struct Levels {
    int32_t V[3][2][32];
};

// How a channel is mixed during a call (its registers do not change within one).
struct ChannelMix {
    bool ToneOn, NoiseOn, Fixed;
    int32_t FixedLeft, FixedRight;  // the fixed level's entries
};

// One chip during a call: its counters at the start (for the closed forms at the end), which
// generators are followed event by event, and what each channel adds to the tick sums.
struct ChipTrack {
    AYChip* Chip;
    ChannelMix Mix[3];
    uint32_t ToneOut[3];  // the square waves, kept here during the call
    uint32_t NoiseOut;
    unsigned NoiseChannels, EnvelopeChannels;  // bit masks of the channels each one reaches
    uint16_t Tone[3];
    uint16_t Noise;
    uint32_t Envelope;
    uint32_t NoiseSteps = 0;     // register steps made during the call
    uint32_t EnvelopeSteps = 0;  // envelope steps made during the call
    bool ToneTracked[3];
    bool NoiseTracked;
    bool EnvelopeTracked;
    int32_t Left[3], Right[3];   // each channel's share of the tick sums
};

uint32_t& ToneOut(AYChip& c, int ch) { return ch == 0 ? c.ToneOutA : ch == 1 ? c.ToneOutB : c.ToneOutC; }
uint16_t& ToneCounter(AYChip& c, int ch) { return ch == 0 ? c.ToneCounterA : ch == 1 ? c.ToneCounterB : c.ToneCounterC; }
uint16_t TonePeriodOf(const AYChip& c, int ch) { return ch == 0 ? c.Regs.ToneA : ch == 1 ? c.Regs.ToneB : c.Regs.ToneC; }
bool ToneOnOf(const AYChip& c, int ch) { return ch == 0 ? c.ToneOnA : ch == 1 ? c.ToneOnB : c.ToneOnC; }
bool NoiseOnOf(const AYChip& c, int ch) { return ch == 0 ? c.NoiseOnA : ch == 1 ? c.NoiseOnB : c.NoiseOnC; }
bool FixedOf(const AYChip& c, int ch) { return ch == 0 ? c.FixedLevelA : ch == 1 ? c.FixedLevelB : c.FixedLevelC; }
uint8_t AmplitudeOf(const AYChip& c, int ch) {
    return ch == 0 ? c.Regs.AmplitudeA : ch == 1 ? c.Regs.AmplitudeB : c.Regs.AmplitudeC;
}

// What channel ch of the chip adds to the left and right sums right now.
inline void Contribution(const ChipTrack& k, int ch, const Levels& lv, int32_t& left, int32_t& right) {
    const ChannelMix& m = k.Mix[ch];
    if (!((m.ToneOn ? k.ToneOut[ch] : 1) & (m.NoiseOn ? k.NoiseOut : 1))) {
        left = right = 0;
    } else if (m.Fixed) {
        left = m.FixedLeft;
        right = m.FixedRight;
    } else {
        left = lv.V[ch][0][k.Chip->EnvPosition & 31];
        right = lv.V[ch][1][k.Chip->EnvPosition & 31];
    }
}

// Recomputes the shares of the channels in `mask` and moves the sums by their change.
inline void Remix(ChipTrack& k, unsigned mask, const Levels& lv, int32_t& sumLeft, int32_t& sumRight) {
    for (int ch = 0; mask; ++ch, mask >>= 1) {
        if (!(mask & 1)) continue;
        int32_t l, r;
        Contribution(k, ch, lv, l, r);
        sumLeft += l - k.Left[ch];
        sumRight += r - k.Right[ch];
        k.Left[ch] = l;
        k.Right[ch] = r;
    }
}

// k steps of the noise register at once, 1 <= k <= 7 (see StepsToNoiseChange).
inline uint32_t NoiseSteps(uint32_t shift, uint32_t k) {
    const uint32_t fed = ~(shift ^ shift >> 3) >> (14 - k) & ((1u << k) - 1);
    return ((shift << k) & 0x1FFFF) | fed;
}

}  // namespace

// Register steps from `shift` until the noise output changes, and the register then. The output
// after k steps is bit 16 - k of the register, so the first change is found by the highest of bits
// 15..0 that differs from bit 16; up to seven steps, the bits shifted in come from the register's
// own bits too (bit 0 of step j is the inverse of bits 17 - j xor 14 - j). Longer runs step one by
// one, at most 64 times (the all-ones register never changes, and cannot be reached from reset).
uint32_t detail::StepsToNoiseChange(uint32_t& shift) {
    const uint32_t out = shift >> 16 & 1;
    const uint32_t differ = (shift ^ (out ? 0xFFFFu : 0u)) & 0xFFFFu;
    if (differ) {
        const uint32_t k = 16 - uint32_t(31 - __builtin_clz(differ));
        if (k <= 7) {
            shift = NoiseSteps(shift, k);
            return k;
        }
    }
    uint32_t k = 0;
    do {
        shift = NextNoise(shift);
        ++k;
    } while ((shift >> 16 & 1) == out && k < 64);
    return k;
}

namespace {

// Finds the generators of a chip that are heard and schedules their first events.
void TrackChip(AYChip& c, int chipNumber, const Levels& lv, ChipTrack& track, Generator* gens, int& count) {
    track.Chip = &c;
    track.NoiseOut = NoiseOut(c);
    track.NoiseChannels = track.EnvelopeChannels = 0;
    for (int ch = 0; ch < 3; ++ch) track.Left[ch] = track.Right[ch] = 0;
    bool noiseHeard = false, envelopeHeard = false;
    for (int ch = 0; ch < 3; ++ch) {
        track.ToneOut[ch] = ToneOut(c, ch);
        track.Tone[ch] = ToneCounter(c, ch);
        const int index = 2 * (AmplitudeOf(c, ch) & 15) + 1;
        const bool silent = FixedOf(c, ch) && lv.V[ch][0][index] == 0 && lv.V[ch][1][index] == 0;
        track.Mix[ch] = {ToneOnOf(c, ch), NoiseOnOf(c, ch), FixedOf(c, ch), lv.V[ch][0][index], lv.V[ch][1][index]};
        if (NoiseOnOf(c, ch)) track.NoiseChannels |= 1u << ch;
        if (!FixedOf(c, ch)) track.EnvelopeChannels |= 1u << ch;
        track.ToneTracked[ch] = !silent && ToneOnOf(c, ch);
        noiseHeard |= !silent && NoiseOnOf(c, ch);
        envelopeHeard |= !silent && !FixedOf(c, ch);
        if (track.ToneTracked[ch]) {
            const uint16_t period = TonePeriodOf(c, ch);
            gens[count++] = {FirstToneFlip(track.Tone[ch], period) - 1, TonePeriod(period), uint8_t(chipNumber),
                             GeneratorKind(int(GeneratorKind::ToneA) + ch), 0, 0};
        }
    }
    track.Noise = c.NoiseCounter;
    track.Envelope = c.EnvCounter;
    track.NoiseTracked = noiseHeard;
    track.EnvelopeTracked = envelopeHeard && !EnvelopeHeld(c);
    if (track.NoiseTracked) {
        uint32_t shift = c.NoiseShift;
        const uint32_t period = NoisePeriod(c.Regs.Noise), steps = StepsToNoiseChange(shift);
        gens[count++] = {FirstNoiseStep(c.NoiseCounter, c.Regs.Noise) - 1 + (steps - 1) * period, period,
                         uint8_t(chipNumber), GeneratorKind::Noise, steps, shift};
    }
    if (track.EnvelopeTracked)
        gens[count++] = {FirstEnvelopeStep(c.EnvCounter, c.Regs.EnvelopePeriod) - 1,
                         EnvelopePeriod(c.Regs.EnvelopePeriod), uint8_t(chipNumber), GeneratorKind::Envelope, 0, 0};
}

// Runs a generator's event and moves the sums by what it changed.
inline void Fire(Generator& g, ChipTrack& k, const Levels& lv, int32_t& sumLeft, int32_t& sumRight) {
    switch (g.Kind) {
        case GeneratorKind::ToneA:
        case GeneratorKind::ToneB:
        case GeneratorKind::ToneC: {
            const int ch = int(g.Kind) - int(GeneratorKind::ToneA);
            k.ToneOut[ch] ^= 1;
            g.Next += g.Period;
            Remix(k, 1u << ch, lv, sumLeft, sumRight);
            break;
        }
        case GeneratorKind::Noise:
            k.Chip->NoiseShift = g.Shift;
            k.NoiseOut = NoiseOut(*k.Chip);
            k.NoiseSteps += g.Steps;
            g.Steps = StepsToNoiseChange(g.Shift);
            g.Next += g.Steps * g.Period;
            Remix(k, k.NoiseChannels, lv, sumLeft, sumRight);
            break;
        case GeneratorKind::Envelope:
            EnvelopeStep(*k.Chip);
            ++k.EnvelopeSteps;
            g.Next += g.Period;
            Remix(k, k.EnvelopeChannels, lv, sumLeft, sumRight);
            break;
    }
}

// Brings every counter forward by `ticks`, and the outputs of the generators nobody followed.
void FinishChip(AYChip& c, const ChipTrack& track, uint32_t ticks) {
    for (int ch = 0; ch < 3; ++ch) {
        uint16_t counter = track.Tone[ch];
        const uint32_t flips = AdvanceTone(counter, TonePeriodOf(c, ch), ticks);
        ToneCounter(c, ch) = counter;
        ToneOut(c, ch) = track.ToneTracked[ch] ? track.ToneOut[ch] : track.ToneOut[ch] ^ (flips & 1);
    }
    uint16_t noise = track.Noise;
    const uint32_t steps = AdvanceNoise(noise, c.Regs.Noise, ticks);
    c.NoiseCounter = noise;
    for (uint32_t left = steps - track.NoiseSteps; left;) {
        const uint32_t k = std::min<uint32_t>(left, 7);
        c.NoiseShift = NoiseSteps(c.NoiseShift, k);
        left -= k;
    }
    uint32_t envelope = track.Envelope;
    const uint32_t envSteps = AdvanceEnvelope(envelope, c.Regs.EnvelopePeriod, ticks);
    c.EnvCounter = envelope;
    if (!EnvelopeHeld(c))
        for (uint32_t i = track.EnvelopeSteps; i < envSteps; ++i) EnvelopeStep(c);
}

// FilterK as 64-bit lanes, padded with zeros to a multiple of four.
constexpr int PaddedTaps = 36;

// A change of the input by (left, right) adds change × K[j] to the filter sums of the j-th tick from
// now, j = 0..32 (the padding adds 0 to three more entries).
void AddStepPlain(int64_t* incL, int64_t* incR, const int64_t* K, int32_t left, int32_t right) {
    for (int j = 0; j < PaddedTaps; ++j) {
        incL[j] += K[j] * left;
        incR[j] += K[j] * right;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void AddStepAvx2(int64_t* incL, int64_t* incR, const int64_t* K, int32_t left,
                                                 int32_t right) {
    const __m256i l = _mm256_set1_epi64x(left), r = _mm256_set1_epi64x(right);
    for (int j = 0; j < PaddedTaps; j += 4) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(K + j));
        __m256i* pl = reinterpret_cast<__m256i*>(incL + j);
        __m256i* pr = reinterpret_cast<__m256i*>(incR + j);
        // vpmuldq multiplies the signed low halves of each lane: FilterK and the change both fit.
        _mm256_storeu_si256(pl, _mm256_add_epi64(_mm256_loadu_si256(pl), _mm256_mul_epi32(k, l)));
        _mm256_storeu_si256(pr, _mm256_add_epi64(_mm256_loadu_si256(pr), _mm256_mul_epi32(k, r)));
    }
}
using AddStepFn = void (*)(int64_t*, int64_t*, const int64_t*, int32_t, int32_t);
// Chosen per call from the CPU's features (a cached bit test), so the engine keeps no process-wide state.
AddStepFn ChooseAddStep() { return __builtin_cpu_supports("avx2") ? AddStepAvx2 : AddStepPlain; }
#else
constexpr auto ChooseAddStep() { return AddStepPlain; }
#endif

inline int32_t Filtered(int64_t sum) { return int32_t(sum / (int64_t(1) << 24)); }

// The last inputs of this call, to rebuild the filter's delay lines at its end.
struct InputLog {
    static constexpr uint32_t Size = 64;  // holds every change within the last Taps ticks, and one more
    uint32_t Tick[Size];
    int32_t Left[Size], Right[Size];
    uint32_t Count = 0;
    void Add(uint32_t t, int32_t l, int32_t r) {
        const uint32_t i = Count++ % Size;
        Tick[i] = t;
        Left[i] = l;
        Right[i] = r;
    }
};

}  // namespace

void RenderTicksFast(ChipEngine& engine, std::span<int16_t> buffer) {
    const SynthFormat& synth = engine.Synth;
    if (synth.FilterOrder + 1 != Taps) {
        RenderTicks(engine, buffer);
        return;
    }
    RenderState& r = engine.Render;
    const int32_t* K = synth.FilterK.data();
    const auto AddStep = ChooseAddStep();

    Levels lv;
    for (int ch = 0; ch < 3; ++ch)
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 32; ++i) lv.V[ch][side][i] = LevelAt(engine.LevelTable, ch, side, i);

    // The delay lines hold the inputs x[-33..-1] of the ticks before this call, oldest at FilterIndex.
    const int32_t firstSlot = r.FilterIndex;
    int32_t histL[Taps], histR[Taps];  // hist[i] = x[i - 33]
    for (int i = 0; i < Taps; ++i) {
        const int slot = (firstSlot + i) % Taps;
        histL[i] = r.FilterBufL[size_t(slot)];
        histR[i] = r.FilterBufR[size_t(slot)];
    }
    int64_t sumL = 0, sumR = 0;  // the filter sums of the last tick rendered
    for (int j = 0; j < Taps; ++j) {
        sumL += int64_t(K[j]) * histL[Taps - 1 - j];
        sumR += int64_t(K[j]) * histR[Taps - 1 - j];
    }
    // incL[t] is how much the sum changes from tick t - 1 to tick t, from the input's changes so far.
    // A change at tick t adds to the entries t .. t + 32 without wrapping: entries past the ring's end
    // belong to the ring's start, one lap later, and are read together with it.
    int64_t incL[2 * RingSize] = {}, incR[2 * RingSize] = {};
    int64_t K64[PaddedTaps] = {};
    for (int j = 0; j < Taps; ++j) K64[j] = K[j];
    int64_t lastChange = -2 * Taps;
    for (int m = -(Taps - 1); m < 0; ++m) {
        const int32_t dL = histL[m + Taps] - histL[m + Taps - 1], dR = histR[m + Taps] - histR[m + Taps - 1];
        if (!dL && !dR) continue;
        lastChange = m;
        for (int j = -m; j < Taps; ++j) {
            incL[uint32_t(m + j)] += int64_t(K[j]) * dL;
            incR[uint32_t(m + j)] += int64_t(K[j]) * dR;
        }
    }
    int32_t xL = histL[Taps - 1], xR = histR[Taps - 1];
    int32_t yL = Filtered(sumL), yR = Filtered(sumR);

    Generator gens[10];
    int genCount = 0;
    ChipTrack tracks[MaxChips + 1];
    for (int chip = 1; chip <= synth.ChipCount; ++chip)
        TrackChip(engine.Chips[size_t(chip)], chip, lv, tracks[chip], gens, genCount);

    InputLog log;
    int32_t accL = r.SampleAccL, accR = r.SampleAccR, written = r.SamplesWritten;
    uint32_t inSample = r.TicksInSample, clock = r.SampleClock;
    const uint32_t ticksPerSample = synth.TicksPerSample;
    const int32_t capacity = int32_t(buffer.size() / 2);
    const uint32_t limit = r.FrameTicks < r.FrameTickTarget ? r.FrameTickTarget - r.FrameTicks : 1;
    uint32_t t = 0, nextEvent = 0;  // tick 0 always mixes: the registers changed since the last call
    bool full = false;
    for (;;) {
        if (t == nextEvent) {
            nextEvent = Never;
            int32_t nl = xL, nr = xR;
            if (t == 0) {
                // The registers changed since the last call: every share is new.
                int32_t unused = 0;
                for (int i = 0; i < genCount; ++i)
                    if (gens[i].Next == 0) Fire(gens[i], tracks[gens[i].Chip], lv, unused, unused);
                nl = nr = 0;
                for (int chip = 1; chip <= synth.ChipCount; ++chip)
                    for (int ch = 0; ch < 3; ++ch) {
                        ChipTrack& k = tracks[chip];
                        Contribution(k, ch, lv, k.Left[ch], k.Right[ch]);
                        nl += k.Left[ch];
                        nr += k.Right[ch];
                    }
                for (int i = 0; i < genCount; ++i) nextEvent = std::min(nextEvent, gens[i].Next);
            } else {
                for (int i = 0; i < genCount; ++i) {
                    Generator& g = gens[i];
                    if (g.Next == t) Fire(g, tracks[g.Chip], lv, nl, nr);
                    nextEvent = std::min(nextEvent, g.Next);
                }
            }
            if (nl != xL || nr != xR) {
                const int32_t dL = nl - xL, dR = nr - xR;
                AddStep(incL + (t & (RingSize - 1)), incR + (t & (RingSize - 1)), K64, dL, dR);
                xL = nl;
                xR = nr;
                lastChange = t;
                log.Add(t, xL, xR);
            } else if (t == 0) {
                log.Add(t, xL, xR);
            }
        }

        const uint32_t due = (clock >> 16) - inSample;
        const uint32_t n = std::min({due, nextEvent - t, limit - t});
        if (int64_t(t) - lastChange >= Taps) {
            // The filter has settled: every tick of the run gives the same value.
            accL += yL * int32_t(n);
            accR += yR * int32_t(n);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t slot = (t + i) & (RingSize - 1);
                sumL += incL[slot] + incL[slot + RingSize];
                sumR += incR[slot] + incR[slot + RingSize];
                incL[slot] = incL[slot + RingSize] = incR[slot] = incR[slot + RingSize] = 0;
                yL = Filtered(sumL);
                yR = Filtered(sumR);
                accL += yL;
                accR += yR;
            }
        }
        t += n;
        inSample += n;

        if (inSample >= clock >> 16) {
            clock += ticksPerSample;
            clock -= inSample << 16;
            StoreSample(buffer.data(), written, accL / int32_t(inSample), accR / int32_t(inSample));
            ++written;
            accL = accR = 0;
            inSample = 0;
            if (written == capacity) {
                full = true;
                break;
            }
        }
        if (t >= limit) break;
    }
    r.SampleAccL = accL;
    r.SampleAccR = accR;
    r.TicksInSample = uint8_t(inSample);
    r.SampleClock = clock;
    r.SamplesWritten = written;
    r.FrameTicks += t;
    if (full && r.FrameTicks < r.FrameTickTarget) r.FrameIncomplete = true;
    else r.FrameTicks = r.FrameTickTarget = 0;

    for (int chip = 1; chip <= synth.ChipCount; ++chip) FinishChip(engine.Chips[size_t(chip)], tracks[chip], t);

    // The delay lines get the inputs of this call's last ticks, as RenderTicks would have left them.
    const uint32_t from = t > uint32_t(Taps) ? t - Taps : 0;
    uint32_t e = log.Count - 1;  // the latest change
    for (uint32_t u = t; u-- > from;) {
        while (log.Tick[e % InputLog::Size] > u) --e;
        const uint32_t slot = (uint32_t(firstSlot) + u) % Taps;
        r.FilterBufL[slot] = log.Left[e % InputLog::Size];
        r.FilterBufR[slot] = log.Right[e % InputLog::Size];
    }
    r.FilterIndex = int32_t((uint32_t(firstSlot) + t) % Taps);
    r.TickLeft = yL;
    r.TickRight = yR;
}

}  // namespace halvaren
