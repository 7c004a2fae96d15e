// Whole-song rendering of the real fixtures (seconds of audio per CPU second) and seeking into a long
// song.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "chip/fast_render.h"
#include "chip/render.h"
#include "engine/module_loader.h"
#include "engine/song_length.h"
#include "support/engine_session.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

const char* const Songs[] = {"four_elements.pt3", "music.pt3", "thunder.pt3", "3-steps.pt3", "rob1.pt3", "rob2.pt3"};

std::string FixturePath(const std::string& name) { return std::string(HALVAREN_FIXTURES) + "/chip/" + name; }

void RenderWholeSong(benchmark::State& state, const std::string& file, TRenderCallback routine) {
    SetUpEngine();
    RenderCallback = routine;
    ModulePtr m = CreateModule();
    LoadModule(FixturePath(file), *m);
    std::vector<uint8_t> buffer(BufferBytes());
    double audioSeconds = 0;
    for (auto _ : state) {
        StartSong(*m);
        int64_t samples = 0;
        do {
            FillBuffer(buffer.data());
            samples += Render.SamplesWritten;
        } while (!Render.AllChipsEnded);
        audioSeconds += double(samples) / 44100;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

class RunningOutput : public TOutputControl {
public:
    bool Playing() const override { return true; }
    bool Halted() const override { return false; }
    void HaltOutput() override {}
    void ResumeOutput() override {}
};

void SeekToMiddle(benchmark::State& state) {
    SetUpEngine();
    ModulePtr m = CreateModule();
    LoadModule(FixturePath("thunder.pt3"), *m);
    RunningOutput output;
    SetOutputControl(&output);
    const int32_t middle = ModuleLength(*m) / 2;
    for (auto _ : state) SeekToFrame(*m, middle, 1);
    SetOutputControl(nullptr);
    state.counters["frames"] = middle;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* song : Songs) {
        if (!std::filesystem::exists(FixturePath(song))) continue;
        benchmark::RegisterBenchmark((std::string("Literal/") + song).c_str(),
                                     [song](benchmark::State& s) { RenderWholeSong(s, song, RenderTicks); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Fast/") + song).c_str(),
                                     [song](benchmark::State& s) { RenderWholeSong(s, song, RenderTicksFast); })
            ->Unit(benchmark::kMillisecond);
    }
    if (std::filesystem::exists(FixturePath("thunder.pt3")))
        benchmark::RegisterBenchmark("SeekToMiddle/thunder.pt3", SeekToMiddle)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
