// halvaren: the music disk. One instance per executable name and user; a second start brings the
// first window forward and ends.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "output/wave_output.h"
#include "platform/sdl_audio.h"
#include "platform/single_instance.h"
#include "platform/window.h"

using namespace halvaren;

namespace {

std::filesystem::path Executable() {
    std::error_code ec;
    const auto path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::path("halvaren") : path;
}

platform::Bitmap32 RegionMask() {
    platform::Bitmap32 mask(FormWidth, FormHeight, 0);
    for (const TRegionRect& r : WindowRegion)
        mask.FillRect({r.Left, r.Top, r.Right, r.Bottom}, 0xFFFFFFFF);
    return mask;
}

}  // namespace

int main() {
    const std::filesystem::path exe = Executable();
    platform::MessageQueue queue;
    platform::SingleInstance::Outcome outcome;
    std::string error;
    auto instance = platform::SingleInstance::Acquire(
        exe.filename().string(), [&queue] { queue.Post(WindowMessage::ShowInstance); }, outcome, error);
    if (outcome == platform::SingleInstance::Outcome::AnotherRuns) return 0;
    if (outcome == platform::SingleInstance::Outcome::Failed) {
        std::fprintf(stderr, "halvaren: cannot make sure only one player runs: %s\n", error.c_str());
        return 1;
    }

    auto window = platform::Window::Create(platform::Cp1251ToUtf8(ApplicationTitle), RegionMask(), error);
    if (!window) {
        std::fprintf(stderr, "halvaren: cannot open the window: %s\n", error.c_str());
        return 1;
    }
    {
        MainWindow::TSettings settings;
        settings.MusicFolder = (exe.parent_path() / "music").string() + "/";
        settings.ChipDevice = platform::AudioDeviceFor("chip");
        settings.TrackerDevice = platform::AudioDeviceFor("tracker");
        MainWindow form(window.get(), queue, settings);
        try {
            window->SetIcon(LoadPicture("icon"));
            form.Create();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "halvaren: %s\n", e.what());
            return 1;
        }
        // The window appears with its face drawn: the controls in Create, the paint box on a first tick.
        form.Visibility(true);
        form.Tick();
        window->Show();
        window->Run(form, queue, 20);
        form.Destroy();  // the output thread has ended and the tracker output is closed
    }
    window.reset();
    instance.reset();
    return 0;
}
