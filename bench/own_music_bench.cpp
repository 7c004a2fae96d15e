// How the own-music list meets a large folder: 5000 small songs (PT3 and IT) opened at once. Prints how
// long the window takes to list them all, the slowest window pass (messages and the display tick) while
// their lengths are measured in the background, and how long the measuring takes. The pass that starts
// the first song (it opens the sound device) is given apart.
//
//   own_music_bench [count]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "support/audio_capture.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path("music"));
    const std::vector<uint8_t> chip = test::SmallPt3("Bench Chip"), tracker = test::SmallIt("Bench Tracker");
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "music/%02d/song%05d.%s", i / 500, i, i % 4 == 3 ? "it" : "pt3");
        std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
        test::WriteFile(dir.Path(name), i % 4 == 3 ? tracker : chip);
    }
    test::UseAudioDriver("disk");
    platform::MessageQueue queue;
    MainWindow::Settings settings{MusicDir() + "/", dir.Path("chip.raw"), dir.Path("tracker.raw")};
    settings.OwnMusicList = dir.Path("own-music.list");
    MainWindow window(nullptr, queue, settings);
    window.OnError = [](const std::string& text) { std::fprintf(stderr, "note: %s\n", text.c_str()); };
    window.Open();
    window.Visibility(true);
    PlayList& own = window.Transport().List(MainWindow::OwnScene);

    const auto start = Clock::now();
    window.OpenPaths({dir.Path("music")});
    double listed = -1, slowestPass = 0, startPass = 0;
    int measured = 0;
    while (true) {
        const auto passStart = Clock::now();
        const bool wasIdle = window.Transport().PlayingItem() == nullptr;
        while (auto m = queue.Take()) window.Message(*m);
        window.Tick();
        const double pass = std::chrono::duration<double, std::milli>(Clock::now() - passStart).count();
        // The pass that starts the first song opens the sound device: counted apart.
        if (wasIdle && window.Transport().PlayingItem()) startPass = pass;
        else slowestPass = std::max(slowestPass, pass);
        if (std::getenv("BENCH_TRACE") && pass > 20) std::printf("pass %.1f ms: %d listed, %s\n", pass, own.Count(), window.Transport().PlayingItem() ? "playing" : "idle");
        if (listed < 0 && own.Count() == count)
            listed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        measured = int(std::count_if(own.Items.begin(), own.Items.end(), [](const auto& item) { return !item->LengthText.empty(); }));
        if (listed >= 0 && window.OwnMusic().Settled() && measured == count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the display tick's period
    }
    const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%d files: listed after %.0f ms, all measured after %.0f ms, slowest window pass %.1f ms "
                "(the one that starts the first song: %.1f ms)\n",
                count, listed, all, slowestPass, startPass);
    window.Close();
    return 0;
}
