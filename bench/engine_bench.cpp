// Whole-song rendering of the real fixtures (seconds of audio per CPU second) and seeking into a long
// song.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/chip_engine.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// Times the rendering of each PT3 song found through both routines and, when its fixture exists, a
// seek to the middle of one song. The main function registers every song twice, as "Literal/" and
// "Fast/" plus the file name, and hands all results to a reporter. That reporter splits the names
// at the slash to pair the two times of a song, so the prefixes in main and in the reporter must
// change together.
std::string FixturePath(const std::string& name) { return FixturesDir() + "/chip/" + name; }

// Every PT3 of the real fixtures and of the built-in collection (when it has been built).
std::vector<std::filesystem::path> Songs() {
    std::vector<std::filesystem::path> songs;
    for (const std::string& dir : {FixturesDir() + "/chip", MusicDir()}) {
        std::error_code ec;
        // Given an error code, the constructor yields an end iterator for a directory it cannot
        // open, so a missing collection adds no songs instead of throwing.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".pt3") songs.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps the order of the benchmarks the same from run
    // to run.
    std::sort(songs.begin(), songs.end());
    return songs;
}

// Loading stays outside the timed loop, so that only starting and rendering are measured.
void RenderWholeSong(benchmark::State& state, const std::string& path, RenderRoutine routine) {
    ChipEngine engine;
    engine.Routine = routine;
    ModulePtr m = std::make_unique<Module>();
    LoadModule(path, *m);
    std::vector<int16_t> buffer(2 * 4410);
    double audioSeconds = 0;
    for (auto _ : state) {
        engine.Start(*m);
        int64_t samples = 0;
        // FillBuffer returns samples per channel, at most 4410 for this buffer of stereo pairs;
        // zero or less ends the song.
        for (int32_t n; (n = engine.FillBuffer(buffer)) > 0;) samples += n;
        audioSeconds += double(samples) / 44100;
        benchmark::DoNotOptimize(buffer.data());
    }
    // A rate counter is divided by the CPU time: three passes over a 100-second song in 0.5 s give
    // 600.
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void SeekToMiddle(benchmark::State& state) {
    ChipEngine engine;
    ModulePtr m = std::make_unique<Module>();
    LoadModule(FixturePath("thunder.pt3"), *m);
    engine.Start(*m);
    const int32_t middle = ModuleLength(*m) / 2;
    for (auto _ : state) engine.SeekToFrame(middle);
    state.counters["frames"] = middle;
}

// Prints, after the usual table, the fast routine's speed-up over the literal one per song and
// overall (total literal time over total fast time), from the median run when runs repeat.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            // Repeated runs also bring aggregates such as mean and deviation; only the median may
            // reach the table.
            if (aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string routine = name.substr(0, slash), song = name.substr(slash + 1);
            // The seek benchmark has a slash in its name too, and is dropped here.
            if (routine != "Literal" && routine != "Fast") continue;
            auto& entry = times_[song];
            double& slot = routine == "Literal" ? entry.first : entry.second;
            // The first single run fills an empty slot and a median replaces it: runs of 12, 10
            // and 11 ms store 12, then 11.
            if (aggregate || slot == 0) slot = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double literal = 0, fast = 0;
        std::printf("\nFast routine speed-up (CPU time, median of the repetitions):\n");
        for (const auto& [song, t] : times_) {
            // A command-line filter can leave a song with one routine only; skipping it avoids a
            // division by zero and keeps both totals over the same songs.
            if (t.first <= 0 || t.second <= 0) continue;
            std::printf("  %-22s %6.1fx\n", song.c_str(), t.first / t.second);
            literal += t.first;
            fast += t.second;
        }
        // Longer songs weigh more: 40/10 ms and 10/5 ms give 50/15, printed as 3.3x, not the mean
        // of 4 and 2.
        if (fast > 0) std::printf("  %-22s %6.1fx\n", "overall", literal / fast);
    }

private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const auto& song : Songs()) {
        const std::string path = song.string(), name = song.filename().string();
        // The lambda copies the path because it runs after this loop's variables are gone.
        benchmark::RegisterBenchmark(("Literal/" + name).c_str(),
                                     [path](benchmark::State& s) { RenderWholeSong(s, path, RenderRoutine::Literal); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fast/" + name).c_str(),
                                     [path](benchmark::State& s) { RenderWholeSong(s, path, RenderRoutine::Fast); })
            ->Unit(benchmark::kMillisecond);
    }
    if (std::filesystem::exists(FixturePath("thunder.pt3")))
        benchmark::RegisterBenchmark("SeekToMiddle/thunder.pt3", SeekToMiddle)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
