// ChipEngine as a value: engines share nothing, and the contract's edges (settings out of range, a seek
// past the end) behave as its header says.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/chip_engine.h"
#include "module/song_length.h"
#include "module_writers/pt3_writer.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

// A few seconds of tone, noise and envelope; `base` shifts the melody so two songs differ.
Pt3Song Song(int base) {
    Pt3Song s;
    Pt3Tick tone, noisy, env;
    tone.amplitude = 13;
    noisy.noiseOn = true;
    noisy.amplitude = 11;
    env.envelopeOn = true;
    s.samples[1].ticks = {tone};
    s.samples[2].ticks = {noisy, noisy, tone};
    s.samples[3].ticks = {env};
    Pt3Pattern p;
    for (int row = 0; row < 16; ++row) {
        p.channels[0].push_back(Note(base + (row * 7) % 12));
        p.channels[1].insert(p.channels[1].end(), {Sample(2), Noise(row), Note(base + 12)});
        if (row == 0) p.channels[2].insert(p.channels[2].end(), {Sample(3), 0x1A, 0x00, 0x30, Note(base - 12)});
        else p.channels[2].push_back(Empty);
    }
    p.channels[0].push_back(End);
    s.patterns[0] = p;
    s.positions = {0, 0, 0, 0};
    return s;
}

std::vector<int16_t> Pcm(const std::vector<uint8_t>& bytes, int32_t samples) {
    std::vector<int16_t> pcm;
    for (int32_t i = 0; i < samples * 2; ++i) pcm.push_back(int16_t(bytes[size_t(i) * 2] | bytes[size_t(i) * 2 + 1] << 8));
    return pcm;
}

}  // namespace

TEST(ChipEngine, TwoEnginesRenderInterleavedAsEachAlone) {
    ModulePtr a = ImportPt3Bytes(BuildPt3(Song(30))), b = ImportPt3Bytes(BuildPt3(Song(41)));
    const TEngineSettings loud{.SampleRate = 44100, .ChipCount = 1, .Volume = 64};
    const TEngineSettings quiet{.SampleRate = 48000, .ChipCount = 1, .Volume = 20};

    ChipEngine soloA(loud), soloB(quiet);
    soloA.Start(*a);
    soloB.Start(*b);
    soloB.SeekToFrame(100);
    const Rendered expectedA = RenderSong(soloA), expectedB = RenderSong(soloB);
    ASSERT_GT(expectedA.pcm.size(), 100000u);
    ASSERT_NE(expectedA.pcm, expectedB.pcm);

    ChipEngine engineA(loud), engineB(quiet);
    engineA.Start(*a);
    engineB.Start(*b);
    engineB.SeekToFrame(100);
    std::vector<uint8_t> bufferA(engineA.BufferBytes()), bufferB(engineB.BufferBytes());
    std::vector<int16_t> gotA, gotB;
    while (!engineA.Ended() || !engineB.Ended()) {
        for (ChipEngine* e : {&engineA, &engineB}) {
            if (e->Ended()) continue;
            std::vector<uint8_t>& buffer = e == &engineA ? bufferA : bufferB;
            e->FillBuffer(buffer.data());
            const auto pcm = Pcm(buffer, e->SamplesWritten());
            std::vector<int16_t>& got = e == &engineA ? gotA : gotB;
            got.insert(got.end(), pcm.begin(), pcm.end());
        }
    }
    EXPECT_EQ(gotA, expectedA.pcm);
    EXPECT_EQ(gotB, expectedB.pcm);
}

TEST(ChipEngine, SettingsOutOfRange) {
    for (int32_t rate : {0, -44100, 7999, 192001}) {
        EXPECT_THROW(ChipEngine(TEngineSettings{.SampleRate = rate}), std::invalid_argument) << rate;
    }
    const struct {
        int32_t chips, volume, expectedChips, expectedVolume;
    } cases[] = {{0, -5, 1, 0}, {1, 40, 1, 40}, {2, 64, 2, 64}, {3, 65, 1, 64}};
    for (const auto& c : cases) {
        ChipEngine e(TEngineSettings{.ChipCount = c.chips, .Volume = c.volume});
        EXPECT_EQ(e.Synth.ChipCount, c.expectedChips) << c.chips;
        EXPECT_EQ(e.Levels.Volume, c.expectedVolume) << c.volume;
        e.SetVolume(c.volume);
        EXPECT_EQ(e.Levels.Volume, c.expectedVolume) << c.volume;
    }
}

TEST(ChipEngine, SeekPastTheEndEndsAfterOneSilentFrame) {
    ModulePtr m = ImportPt3Bytes(BuildPt3(Song(30)));
    const int32_t length = ModuleLength(*m);
    ChipEngine e;
    e.Start(*m);
    e.SeekToFrame(length + 1000);
    const Rendered r = RenderSong(e);
    EXPECT_TRUE(e.Ended());
    ASSERT_EQ(r.registers.size(), 1u);
    EXPECT_EQ(r.registers[0][8] | r.registers[0][9] | r.registers[0][10], 0);

    // A seek to frame 0 or before is a start from the beginning.
    ChipEngine fresh;
    fresh.Start(*m);
    const Rendered whole = RenderSong(fresh);
    for (int32_t frame : {0, -7}) {
        e.SeekToFrame(frame);
        EXPECT_EQ(RenderSong(e).pcm, whole.pcm) << frame;
    }
}
