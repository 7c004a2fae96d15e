// The player's sound path as plain arithmetic: the high-pass against the first-order filter's own
// response, fades without steps that keep the source's place, block sizes that change nothing, the
// master volume and saturation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "audio/sound_path.h"
#include "support/audio_capture.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::audio;
using namespace halvaren::test;

namespace {

constexpr int32_t Rate = 44100;

// Interleaved stereo input, `frames` frames of f(frame) on the left and f(frame) / 2 on the right.
std::vector<int32_t> Signal(size_t frames, const std::function<double(size_t)>& f) {
    std::vector<int32_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = int32_t(std::lround(f(i)));
        s[2 * i + 1] = int32_t(std::lround(f(i) / 2));
    }
    return s;
}

// A steady offset under a tone: the chip's kind of sound.
std::vector<int32_t> OffsetTone(size_t frames, double hz = 200, double amplitude = 8000, double offset = 6000) {
    return Signal(frames, [=](size_t i) { return offset + amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / Rate); });
}

// The largest step a fade may add to the music's own: the S curve's steepest slope at `peak`.
int32_t FadeSlope(int32_t peak, size_t rampFrames) { return int32_t(std::ceil(1.5 * peak / double(rampFrames))) + 1; }

int32_t Peak(const std::vector<int16_t>& pcm) {
    int32_t peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(int32_t(v)));
    return peak;
}

std::vector<int16_t> Through(SoundPath& path, const std::vector<int32_t>& in) {
    const size_t frames = in.size() / 2;
    std::vector<int16_t> out(frames * 2);
    path.Process(in.data(), frames, out.data(), frames);
    return out;
}

// |H| of y[n] = x[n] - x[n-1] + R y[n-1] at `hz`, the filter the path is meant to be.
double Response(double hz) {
    const double r = std::exp(-2 * std::numbers::pi * SoundPathCornerHz / Rate);
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / Rate);
    return std::abs((1.0 - z) / (1.0 - r * z));
}

}  // namespace

TEST(SoundPath, RefusesWhatItCannotFilter) {
    EXPECT_THROW(SoundPath(999, 2), std::invalid_argument);
    EXPECT_THROW(SoundPath(Rate, 0), std::invalid_argument);
    EXPECT_THROW(SoundPath(Rate, 3), std::invalid_argument);
    const SoundPath mono(Rate, 1);
    EXPECT_EQ(mono.RampFrames(), size_t(Rate * SoundPathRampMs / 1000));
    EXPECT_TRUE(mono.Silent());
}

// A tone on a steady offset comes out centred on zero, scaled as the first-order high-pass with its
// corner at SoundPathCornerHz scales it; the offset alone dies away to nothing.
TEST(SoundPath, TakesAwayTheOffsetAndPassesTheMusic) {
    const double amplitude = 12000, offset = 5000;
    const double tones[] = {0, SoundPathCornerHz, 20, 100, 1000, 8000};
    for (const double hz : tones) {
        SCOPED_TRACE(hz);
        SoundPath path(Rate, 2);
        const size_t settle = size_t(1.5 * Rate), measure = size_t(Rate);
        const auto in = Signal(settle + measure, [&](size_t i) {
            return offset + (hz > 0 ? amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / Rate) : 0.0);
        });
        const auto out = Through(path, in);
        const std::vector<int16_t> tail(out.begin() + long(settle * 2), out.end());
        for (size_t ch = 0; ch < 2; ++ch) {
            const double scale = ch == 0 ? 1.0 : 0.5;
            EXPECT_NEAR(ChannelMean(tail, ch), 0.0, 1.0) << "channel " << ch;
            double power = 0;
            for (size_t i = ch; i < tail.size(); i += 2) power += double(tail[i]) * tail[i];
            const double measured = std::sqrt(2 * power / double(measure));
            const double expected = hz > 0 ? amplitude * scale * Response(hz) : 0.0;
            EXPECT_NEAR(measured, expected, expected * 0.003 + 1.0) << "channel " << ch;
        }
    }
    EXPECT_NEAR(Response(SoundPathCornerHz), std::sqrt(0.5), 0.001) << "the corner is the -3 dB point";
}

// From a fresh path the sound rises along the S curve over the ramp: no step larger than the curve's
// steepest slope, and full level at its end.
TEST(SoundPath, FadesInFromSilence) {
    SoundPath path(Rate, 2);
    const int32_t level = 20000;
    const size_t ramp = path.RampFrames();
    const auto out = Through(path, Signal(ramp * 3, [&](size_t) { return double(level); }));
    EXPECT_LE(std::abs(out[0]), 2);
    EXPECT_LE(LargestStep(out), int32_t(1.5 * level / double(ramp)) + 2);
    const double pole = std::exp(-2 * std::numbers::pi * SoundPathCornerHz / Rate);
    EXPECT_NEAR(out[2 * (ramp - 1)], level * std::pow(pole, double(ramp - 1)), 1.0);
}

// Whether the path is closed (a pause) or its source runs dry (an underrun, a song's end), the level
// fades to silence without a step larger than the music's own, the source keeps its place, and once
// the level is back up the sound is exactly what it would have been without the break.
TEST(SoundPath, AStopFadesOutAndTheSoundGoesOnWhereItStopped) {
    enum class Break { Closed, SourceDry };
    for (const Break kind : {Break::Closed, Break::SourceDry}) {
        SCOPED_TRACE(kind == Break::Closed ? "closed" : "source dry");
        const size_t frames = 30000, breakAt = 9000, breakFrames = 4000;
        const auto in = OffsetTone(frames);
        SoundPath steady(Rate, 2);
        const auto reference = Through(steady, in);

        SoundPath path(Rate, 2);
        size_t next = 0;  // the source's place
        bool dry = false;
        auto source = [&](int32_t* out, size_t n) -> size_t {
            if (dry) return 0;
            n = std::min(n, frames - next);
            std::copy_n(in.begin() + long(next * 2), n * 2, out);
            next += n;
            return n;
        };
        std::vector<int16_t> out((frames + breakFrames) * 2);
        size_t written = 0;
        auto run = [&](size_t n) {
            path.Run(out.data() + written * 2, n, source);
            written += n;
        };
        run(breakAt);
        if (kind == Break::Closed) path.Close();
        else dry = true;
        run(breakFrames);
        EXPECT_EQ(next, breakAt) << "nothing taken during the break";
        EXPECT_TRUE(path.Silent());
        for (size_t f = breakAt + path.RampFrames(); f < breakAt + breakFrames; ++f) ASSERT_EQ(out[2 * f], 0) << f;
        if (kind == Break::Closed) path.Open();
        else dry = false;
        run(frames - breakAt);

        EXPECT_LE(LargestStep(out), LargestStep(reference) + FadeSlope(Peak(reference), path.RampFrames()))
            << "no step larger than the music's own (steepened at most by the fade's slope)";
        const size_t silentFrom = breakAt + path.RampFrames();
        EXPECT_LE(std::abs(out[2 * (silentFrom - 1)]), 2) << "the fade reaches silence";
        EXPECT_LE(std::abs(out[2 * (breakAt + breakFrames)]), 2) << "and starts from it";
        const size_t back = breakAt + breakFrames + path.RampFrames();
        for (size_t f = back; f < frames + breakFrames; ++f)
            ASSERT_EQ(out[2 * f], reference[2 * (f - breakFrames)]) << "frame " << f;
    }
}

// The device runs the path in blocks of its own size; the renderer in others: the samples are the same.
TEST(SoundPath, BlockSizesChangeNothing) {
    const auto in = OffsetTone(20000, 330);
    SoundPath whole(Rate, 2);
    const auto reference = Through(whole, in);
    for (const size_t block : {size_t(1), size_t(7), size_t(255), size_t(256), size_t(1000), size_t(4096)}) {
        SCOPED_TRACE(block);
        SoundPath path(Rate, 2);
        std::vector<int16_t> out(in.size());
        size_t next = 0;
        for (size_t at = 0; at < 20000; at += block) {
            const size_t n = std::min(block, 20000 - at);
            path.Run(out.data() + at * 2, n, [&](int32_t* dst, size_t want) {
                std::copy_n(in.begin() + long(next * 2), want * 2, dst);
                next += want;
                return want;
            });
        }
        EXPECT_EQ(out, reference);
    }
}

TEST(SoundPath, TheMasterVolumeScalesAndTheOutputSaturates) {
    const struct {
        float Set;
        int32_t Q16;
    } volumes[] = {{1.0f, 65536}, {0.5f, 32768}, {0.25f, 16384}, {0.51f, 33423}, {0.0f, 0},
                   {1.5f, 65536}, {-1.0f, 0},    {std::nanf(""), 0}};
    const auto in = OffsetTone(20000);
    SoundPath full(Rate, 2);
    const auto loud = Through(full, in);
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.Set);
        SoundPath path(Rate, 2);
        path.SetVolume(v.Set);
        EXPECT_EQ(path.VolumeQ16(), v.Q16);
        const auto out = Through(path, in);
        const double factor = v.Q16 / 65536.0;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], loud[i] * factor, 1.0) << i;
    }

    // Full-scale edges overshoot the filter's output past 16 bits: clipped, never wrapped round.
    SoundPath path(Rate, 2);
    const auto square = Signal(8000, [](size_t i) { return (i / 50) % 2 ? -32768.0 : 32767.0; });
    const auto out = Through(path, square);
    int clipped = 0;
    for (size_t f = 1000; f < 8000; ++f) {
        const bool high = (f / 50) % 2 == 0;
        ASSERT_EQ(out[2 * f] > 0, high) << f;
        clipped += out[2 * f] == 32767 || out[2 * f] == -32768;
    }
    EXPECT_GT(clipped, 100);
}

// After the end of a stream its source is drained but not heard; a restart forgets the sound before.
TEST(SoundPath, AnEndedStreamIsDrainedUnheardUntilARestart) {
    const auto in = OffsetTone(12000);
    SoundPath path(Rate, 2);
    size_t taken = 0;
    auto source = [&](int32_t* dst, size_t n) {
        std::copy_n(in.begin() + long(taken * 2), n * 2, dst);
        taken += n;
        return n;
    };
    std::vector<int16_t> out(12000 * 2);
    path.Run(out.data(), 4000, source);
    path.EndInput();
    path.Run(out.data() + 8000, 4000, source);
    EXPECT_EQ(taken, 8000u) << "drained";
    const std::vector<int16_t> ended(out.begin() + 8000, out.begin() + 16000);
    EXPECT_LE(LargestStep(out, 0, 8000), LargestStep(out, 0, 4000) + FadeSlope(Peak(out), path.RampFrames()));
    for (size_t f = path.RampFrames(); f < 4000; ++f) ASSERT_EQ(ended[2 * f], 0) << f;

    path.Restart();
    path.Run(out.data() + 16000, 4000, source);
    SoundPath fresh(Rate, 2);
    const std::vector<int32_t> rest(in.begin() + 16000, in.end());
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 16000, out.end()), Through(fresh, rest));
}

// A fade waits for the audio thread; with none running the wait gives up at its limit.
TEST(LiveSoundPath, WaitsForTheFadeOrGivesUp) {
    LiveSoundPath path(Rate, 2);
    const auto in = OffsetTone(4000);
    std::vector<int16_t> out(4000 * 2);
    path.Run(out.data(), 2000, [&](int32_t* dst, size_t n) {
        std::copy_n(in.begin(), n * 2, dst);
        return n;
    });
    path.Close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(path.WaitSilent(std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<int16_t> block(64 * 2);
        while (!stop) {
            path.Run(block.data(), 64, [](int32_t*, size_t) { return size_t(0); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(path.WaitSilent(HangDeadline));
    EXPECT_TRUE(path.Silent());
    stop = true;
    audio.join();
}
