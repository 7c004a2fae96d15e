// One tick of the credits' fly-in (about 6400 particles) and one tick of a shown play list; a tick must
// stay far below the 20 ms timer period.
#include <benchmark/benchmark.h>

#include "support/program_font.h"
#include "support/scene_setups.h"
#include "ui/scene.h"

using namespace halvaren;

namespace {

// Measures the drawing of two scenes into an off-screen bitmap of the same size. Each benchmark
// builds its scenes once, then times clearing the box and drawing, so the clear is part of the
// reported tick. The credits are kept moving by resetting their frame, while the play list is set
// to one frame before timing starts.
const Font& TheFont() { return test::ProgramFont(); }
using test::CreditsSetup;
using test::LengthsSetup;
using test::TitlesSetup;

void CreditsFlyIn(benchmark::State& state) {
    std::vector<std::string> lines(64);
    for (int i = 0; i < 64; i += 2) lines[size_t(i)] = "Music, code and pixels";  // about 6400 particles in all
    ScatterRandom random;
    Scene credits(TheFont(), CreditsSetup, lines, random);
    gfx::Bitmap32 box(244, 212);
    for (auto _ : state) {
        // Starting over at 90 keeps the timed draws within the fly-in, however many iterations the
        // library chooses.
        if (credits.Frame >= 90) credits.Frame = 0;
        box.Clear(gfx::Argb(44, 44, 44));
        credits.Draw(box);
        benchmark::DoNotOptimize(box.Bits());
    }
    // Reports the real particle count, since the time depends on the text and font.
    state.counters["particles"] = double(credits.Home.size());
}

void PlayListTick(benchmark::State& state) {
    std::vector<std::unique_ptr<Scene>> scenes;
    std::vector<std::string> titles, lengths;
    for (int i = 0; i < 15; ++i) {
        titles.push_back("A song title of some length " + std::to_string(i));
        lengths.push_back("2:34");
    }
    ScatterRandom random;
    // The titles must go in first: the selection and cursor below are set on scene 0.
    scenes.push_back(std::make_unique<Scene>(TheFont(), TitlesSetup, titles, random));
    scenes.push_back(std::make_unique<Scene>(TheFont(), LengthsSetup, lengths, random));
    SceneGroup list(std::move(scenes));
    list.SetFrame(90);
    list.Scenes[0]->Select(3, false);
    list.Scenes[0]->Cursor = 5;
    gfx::Bitmap32 box(244, 212);
    for (auto _ : state) {
        box.Clear(gfx::Argb(44, 44, 44));
        list.Draw(box);
        benchmark::DoNotOptimize(box.Bits());
    }
}

}  // namespace

BENCHMARK(CreditsFlyIn)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayListTick)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
