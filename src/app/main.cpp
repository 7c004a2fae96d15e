// halvaren: the music disk. One instance per executable name and user; a second start brings the
// first window forward, hands it the files and folders it was given, and ends.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/key_help.h"
#include "app/main_window.h"
#include "app/user_settings.h"
#include "audio/chip_output.h"
#include "audio/sdl_audio.h"
#include "module/module_file.h"
#include "own_music/own_songs.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "player/media_controls.h"

using namespace halvaren;

namespace {

// The player's exit status, as its manual page gives it.
enum class ExitCode { Ok = 0, Failed = 1, Usage = 2 };

int Exit(ExitCode code) { return int(code); }

std::filesystem::path Executable() {
    std::error_code ec;
    const auto path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::path("halvaren") : path;
}

// --help and --version answer before any window or lock is made: the exit code then. Other arguments
// are files and folders to open, made absolute against the current folder (after "--" even those that
// start with '-'); an unknown option is ignored with a line on standard error.
std::optional<ExitCode> AnswerArguments(int argc, char** argv, std::vector<std::string>& paths) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(arg, ec);
            if (ec || arg.empty()) {
                std::fprintf(stderr, "halvaren: cannot use the path \"%s\": %s\n", PrintableText(arg).c_str(),
                             ec ? ec.message().c_str() : "it is empty");
                return ExitCode::Usage;
            }
            auto path = absolute.lexically_normal();
            if (!path.has_filename() && path != path.root_path()) path = path.parent_path();  // "dir/" as "dir"
            paths.push_back(path.string());
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs("Usage: halvaren [--help] [--version] [FILE|FOLDER...]\n"
                       "The music disk: plays its collection of chip music and tracker modules in a window,\n"
                       "and your own files: FILEs and FOLDERs (read recursively) join its list of your music\n"
                       "and the first of them plays. Files dropped on the window join it too.\n"
                       "One player runs per user; starting another brings the first window forward and\n"
                       "hands it the files and folders given.\n"
                       "\nKeys in the window:\n",
                       stdout);
            std::fputs(KeyHelpText().c_str(), stdout);
            return ExitCode::Ok;
        }
        if (arg == "--version" || arg == "-V") {
            std::fputs("halvaren " HALVAREN_VERSION "\n", stdout);
            return ExitCode::Ok;
        }
        std::fprintf(stderr, "halvaren: ignoring the unknown option %s\n", PrintableText(arg).c_str());
    }
    return std::nullopt;
}

// The music beside the executable (the build tree), else where an installation puts it.
std::string MusicFolder(const std::filesystem::path& exe) {
    std::error_code ec;
    const auto beside = exe.parent_path() / "music";
    if (std::filesystem::is_directory(beside, ec)) return beside.string() + "/";
    return (exe.parent_path().parent_path() / "share/halvaren/music").string() + "/";
}

gfx::Bitmap32 RegionMask() {
    gfx::Bitmap32 mask(FormWidth, FormHeight, 0);
    for (const RegionRect& r : WindowRegion)
        mask.FillRect({r.Left, r.Top, r.Right, r.Bottom}, 0xFFFFFFFF);
    return mask;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    if (const auto exitCode = AnswerArguments(argc, argv, paths)) return Exit(*exitCode);
    // More than a request to the running player can carry is refused here, before anything starts.
    if (std::string why; platform::detail::EncodeInstanceRequest(paths, why).empty()) {
        std::fprintf(stderr, "halvaren: %s; name a folder that holds them instead\n", why.c_str());
        return Exit(ExitCode::Usage);
    }
    const std::filesystem::path exe = Executable();
    platform::MessageQueue queue;
    platform::SingleInstance::Outcome outcome;
    std::string error;
    auto instance = platform::SingleInstance::Acquire(
        exe.filename().string(), paths,
        [&queue](std::vector<std::string> asked) {
            if (asked.empty()) queue.Post(WindowMessage::ShowInstance);
            else queue.Post({WindowMessage::OpenPaths, std::move(asked)});
        },
        outcome, error);
    if (outcome == platform::SingleInstance::Outcome::AnotherRuns) return Exit(ExitCode::Ok);
    if (outcome == platform::SingleInstance::Outcome::Failed) {
        std::fprintf(stderr, "halvaren: cannot make sure only one player runs: %s\n", error.c_str());
        return Exit(ExitCode::Failed);
    }

    // The settings of the last run; a missing or damaged file leaves the defaults and a note.
    UserSettingsFile keptSettings(DefaultUserSettingsPath());
    keptSettings.Load();

    const gfx::Bitmap32 shape = RegionMask();
    auto window = platform::Window::Open(ApplicationTitle, {shape.Bits(), shape.Width(), shape.Height()}, error);
    if (!window) {
        std::fprintf(stderr, "halvaren: cannot open the window: %s\n", error.c_str());
        return Exit(ExitCode::Failed);
    }
    {
        MainWindow::Settings settings;
        settings.MusicFolder = MusicFolder(exe);
        settings.ChipDevice = audio::AudioDeviceFor("chip");
        settings.TrackerDevice = audio::AudioDeviceFor("tracker");
        settings.VolumePercent = keptSettings.VolumePercent();
        settings.OwnMusicList = DefaultOwnSongsPath();
        settings.Repeat = keptSettings.Settings().Repeat;
        settings.Shuffle = keptSettings.Settings().Shuffle;
        MainWindow form(window.get(), queue, settings);
        form.SetKeptSettings(&keptSettings);
        MediaControls media(form.Transport(), form.MediaHooks(), queue);
        try {
            const gfx::Bitmap32 icon = LoadPicture("icon");
            window->SetIcon({icon.Bits(), icon.Width(), icon.Height()});
            form.Open();
            std::string busError;
            if (media.Start(busError)) form.SetMediaControls(&media);
            else std::fprintf(stderr, "halvaren: media controls are unavailable: %s\n", busError.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "halvaren: %s\n", e.what());
            return Exit(ExitCode::Failed);
        }
        // The zoom of the last run, or on a first start the one the desktop asks for; a factor this
        // display cannot hold stays unused (and is not written back until the user zooms).
        form.SetZoom(keptSettings.ZoomGiven() ? keptSettings.Zoom() : platform::DesktopScale());
        form.OnZoomChanged = [&keptSettings](int factor) { keptSettings.SetZoom(factor); };
        // The window appears with its face drawn: the controls in Open, the paint box on a first tick.
        form.Visibility(true);
        form.Tick();
        window->Show();
        // The files of the command line are opened by the loop, with the window up.
        if (!paths.empty()) queue.Post({WindowMessage::OpenPaths, std::move(paths)});
        window->Run(form, queue, 20);
        form.SetMediaControls(nullptr);
        form.Close();  // the output thread has ended and the tracker output is closed
    }
    keptSettings.Write();
    window.reset();
    instance.reset();
    return Exit(ExitCode::Ok);
}
