// ChipEngine as a value: engines share nothing, not even the module they play, a copy is a snapshot,
// and the contract's edges (settings out of range, a seek past the end) behave as its header says.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// A few seconds of tone, noise and envelope; `base` shifts the melody so two songs differ. Channel A
// sets its volume on every row, so a player that heard another's channel settings would sound wrong.
Pt3Song Song(int base) {
    Pt3Song s;
    Pt3Tick tone, noisy, env;
    tone.Amplitude = 13;
    noisy.NoiseOn = true;
    noisy.Amplitude = 11;
    env.EnvelopeOn = true;
    s.Samples[1].Ticks = {tone};
    s.Samples[2].Ticks = {noisy, noisy, tone};
    s.Samples[3].Ticks = {env};
    Pt3Pattern p;
    for (int row = 0; row < 16; ++row) {
        p.Channels[0].insert(p.Channels[0].end(), {Volume(15 - row % 8), Note(base + (row * 7) % 12)});
        p.Channels[1].insert(p.Channels[1].end(), {Sample(2), Noise(row), Note(base + 12)});
        if (row == 0) p.Channels[2].insert(p.Channels[2].end(), {Sample(3), 0x1A, 0x00, 0x30, Note(base - 12)});
        else p.Channels[2].push_back(Empty);
    }
    p.Channels[0].push_back(End);
    s.Patterns[0] = p;
    s.Positions = {0, 0, 0, 0};
    return s;
}

// Renders the next buffer of `e`, asking for the next of `sizes` in turn, and appends it to `pcm`;
// false at the end.
bool RenderNext(ChipEngine& e, const std::vector<int32_t>& sizes, size_t& turn, std::vector<int16_t>& pcm) {
    std::vector<int16_t> buffer(2 * size_t(sizes[turn++ % sizes.size()]));
    const int32_t got = e.FillBuffer(buffer);
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + 2 * got);
    return got > 0;
}

}  // namespace

TEST(ChipEngine, TwoEnginesRenderInterleavedAsEachAlone) {
    ModulePtr a = ImportPt3Bytes(BuildPt3(Song(30))), b = ImportPt3Bytes(BuildPt3(Song(41)));
    const EngineSettings loud{.SampleRate = 44100, .ChipCount = 1, .Volume = 64};
    const EngineSettings quiet{.SampleRate = 48000, .ChipCount = 1, .Volume = 20};

    ChipEngine soloA(loud), soloB(quiet);
    soloA.Start(*a);
    soloB.Start(*b);
    soloB.SeekToFrame(100);
    const Rendered expectedA = RenderSong(soloA), expectedB = RenderSong(soloB);
    ASSERT_GT(expectedA.Pcm.size(), 100000u);
    ASSERT_NE(expectedA.Pcm, expectedB.Pcm);

    ChipEngine engineA(loud), engineB(quiet);
    engineA.Start(*a);
    engineB.Start(*b);
    engineB.SeekToFrame(100);
    std::vector<int16_t> gotA, gotB;
    size_t turnA = 0, turnB = 0;
    for (bool moreA = true, moreB = true; moreA || moreB;) {
        if (moreA) moreA = RenderNext(engineA, {4410}, turnA, gotA);
        if (moreB) moreB = RenderNext(engineB, {4800}, turnB, gotB);
    }
    EXPECT_EQ(gotA, expectedA.Pcm);
    EXPECT_EQ(gotB, expectedB.Pcm);
}

TEST(ChipEngine, TwoEnginesPlayOneConstModuleInterleavedAsEachAlone) {
    const ModulePtr owned = ImportPt3Bytes(BuildPt3(Song(30)));
    const Module& song = *owned;
    const EngineSettings loud{.SampleRate = 44100, .ChipCount = 1, .Volume = 64};
    const EngineSettings quiet{.SampleRate = 22050, .ChipCount = 1, .Volume = 30};
    ChipEngine soloA(loud), soloB(quiet);
    soloA.Start(song);
    soloB.Start(song);
    soloB.SeekToFrame(137);  // a row apart from the other: 137 frames is not a whole number of rows
    const Rendered expectedA = RenderSong(soloA), expectedB = RenderSong(soloB);
    ASSERT_GT(expectedA.Pcm.size(), 100000u);

    // Buffers of different sizes, a frame's worth and much less or more, so that each engine's rows
    // start while the other is halfway through its own.
    ChipEngine engineA(loud), engineB(quiet);
    engineA.Start(song);
    engineB.Start(song);
    engineB.SeekToFrame(137);
    std::vector<int16_t> gotA, gotB;
    size_t turnA = 0, turnB = 0;
    std::optional<ChipEngine> snapshot;
    size_t snapshotAt = 0;
    for (bool moreA = true, moreB = true; moreA || moreB;) {
        if (moreA) moreA = RenderNext(engineA, {903, 1, 4410, 77, 2000}, turnA, gotA);
        if (moreB) moreB = RenderNext(engineB, {600, 3, 4096, 1806}, turnB, gotB);
        if (!snapshot && gotA.size() > expectedA.Pcm.size() / 3) {
            snapshot = engineA;  // plays on alone later, after engineA has played the song to its end
            snapshotAt = gotA.size();
        }
    }
    EXPECT_EQ(gotA, expectedA.Pcm);
    EXPECT_EQ(gotB, expectedB.Pcm);

    ASSERT_TRUE(snapshot);
    std::vector<int16_t> rest;
    for (size_t turn = 0; RenderNext(*snapshot, {4410}, turn, rest);) {
    }
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expectedA.Pcm.begin() + long(snapshotAt),
                           expectedA.Pcm.end()))
        << "a copy of an engine plays on from where it was made";
}

TEST(ChipEngine, BothChipsPlayOneModuleAsTwoModules) {
    // Chip 1 seeks, chip 2 starts from the beginning: the chips are at different rows of one module and
    // sound as they do playing two copies of it.
    const auto bytes = BuildPt3(Song(30));
    const ModulePtr one = ImportPt3Bytes(bytes), copy = ImportPt3Bytes(bytes);
    const EngineSettings twoChips{.SampleRate = 44100, .ChipCount = 2, .Volume = 40};
    for (int32_t seek : {0, 137}) {
        ChipEngine shared(twoChips), separate(twoChips);
        shared.Start(*one, one.get());
        separate.Start(*one, copy.get());
        shared.SeekToFrame(seek);
        separate.SeekToFrame(seek);
        const Rendered expected = RenderSong(separate), got = RenderSong(shared);
        ASSERT_GT(expected.Pcm.size(), 100000u);
        EXPECT_EQ(got.Pcm, expected.Pcm) << "seek to " << seek;
    }
}

TEST(ChipEngine, SettingsOutOfRange) {
    for (int32_t rate : {0, -44100, 7999, 192001}) {
        EXPECT_THROW(ChipEngine(EngineSettings{.SampleRate = rate}), std::invalid_argument) << rate;
    }
    const struct {
        int32_t Chips, Volume, ExpectedChips, ExpectedVolume;
    } cases[] = {{0, -5, 1, 0}, {1, 40, 1, 40}, {2, 64, 2, 64}, {3, 65, 1, 64}};
    for (const auto& c : cases) {
        ChipEngine e(EngineSettings{.ChipCount = c.Chips, .Volume = c.Volume});
        EXPECT_EQ(e.Synth.ChipCount, c.ExpectedChips) << c.Chips;
        EXPECT_EQ(e.Levels.Volume, c.ExpectedVolume) << c.Volume;
        e.SetVolume(c.Volume);
        EXPECT_EQ(e.Levels.Volume, c.ExpectedVolume) << c.Volume;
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
    ASSERT_EQ(r.Registers.size(), 1u);
    EXPECT_EQ(r.Registers[0][8] | r.Registers[0][9] | r.Registers[0][10], 0);

    // A seek to frame 0 or before is a start from the beginning.
    ChipEngine fresh;
    fresh.Start(*m);
    const Rendered whole = RenderSong(fresh);
    for (int32_t frame : {0, -7}) {
        e.SeekToFrame(frame);
        EXPECT_EQ(RenderSong(e).Pcm, whole.Pcm) << frame;
    }
}
