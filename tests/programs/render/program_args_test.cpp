// Both programs answer --help and --version on standard output and exit 0; the player does so
// without a display (so it cannot have opened a window), names every unknown option it ignores and
// takes the rest as files and folders.
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

using namespace halvaren::test;

namespace {

using ProgramRun = ShellResult;

// Runs `exe args` with no display, from an empty folder.
ProgramRun Start(const TempDir& dir, const std::string& exe, const std::string& args) {
    return RunShell(dir, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + ShellQuote(exe) + " " + args,
                    dir.Path(""));
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Whether `pattern` (a POSIX extended regular expression) matches the whole of `text`.
bool WholeMatch(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    const bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return matched;
}

}  // namespace

TEST(ProgramArguments, HelpAndVersionAnswerAndExit) {
    const struct {
        std::string Exe;
        const char* Args;
        const char* FirstLine;  // an extended regular expression for the whole first line of standard output
        const char* Err;        // standard error, exactly
    } cases[] = {
        {PlayerProgram(), "--help", "Usage: halvaren \\[--help\\] \\[--version\\] \\[FILE\\|FOLDER\\.\\.\\.\\]", ""},
        {PlayerProgram(), "-h", "Usage: halvaren \\[--help\\] \\[--version\\] \\[FILE\\|FOLDER\\.\\.\\.\\]", ""},
        {PlayerProgram(), "--version", "halvaren [0-9]+\\.[0-9]+\\.[0-9]+", ""},
        {PlayerProgram(), "-V", "halvaren [0-9]+\\.[0-9]+\\.[0-9]+", ""},
        {PlayerProgram(), "song.pt3 --loud --version", "halvaren [0-9]+\\.[0-9]+\\.[0-9]+",
         "halvaren: ignoring the unknown option --loud\n"},
        // A control byte of an argument reaches the terminal as '?'.
        {PlayerProgram(), "\"$(printf '%s\\033[31m' --x)\" --version", "halvaren [0-9]+\\.[0-9]+\\.[0-9]+",
         "halvaren: ignoring the unknown option --x?[31m\n"},
        {RenderProgram(), "--help", "Usage: halvaren-render \\[options\\] FILE\\.\\.\\.", ""},
        {RenderProgram(), "--version", "halvaren-render [0-9]+\\.[0-9]+\\.[0-9]+", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const ProgramRun r = Start(dir, c.Exe, c.Args);
        EXPECT_EQ(r.ExitCode, 0) << c.Exe << " " << c.Args << "\n" << r.Err;
        EXPECT_TRUE(WholeMatch(FirstLine(r.Out), c.FirstLine)) << c.Args << ": " << r.Out;
        EXPECT_EQ(r.Err, c.Err) << c.Exe << " " << c.Args;
    }
    // The two programs tell the same version.
    const std::string player = FirstLine(Start(dir, PlayerProgram(), "--version").Out);
    const std::string render = FirstLine(Start(dir, RenderProgram(), "--version").Out);
    EXPECT_EQ(player.substr(player.find(' ')), render.substr(render.find(' ')));
}

// Without --help or --version the player goes on to start: with no display it fails to open its
// window (exit 1) after naming the options it ignores; files and folders are no error. More of them
// than a running player can be handed are refused before anything starts (exit 2). A copy under a name
// of its own: no other player that runs meanwhile holds its single-instance lock.
TEST(ProgramArguments, PlayerIgnoresUnknownOptionsTakesFilesAndStarts) {
    TempDir dir;
    const std::string copy = dir.Path("halvaren-arguments-test");
    std::filesystem::copy_file(PlayerProgram(), copy);
    ProgramRun r = Start(dir, copy, "--one one.pt3 -- --two music/");
    EXPECT_TRUE(r.Out.empty()) << r.Out;
    EXPECT_EQ(r.Err.rfind("halvaren: ignoring the unknown option --one\nhalvaren: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find("ignoring", r.Err.find('\n')), std::string::npos) << "only the option is ignored: " << r.Err;
    EXPECT_NE(r.Err.find("cannot open the window"), std::string::npos) << r.Err;
    EXPECT_EQ(r.ExitCode, 1);

    r = Start(dir, copy, "$(seq 4097)");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "halvaren: more than 4096 files and folders at once; name a folder that holds them instead\n");
    EXPECT_EQ(Start(dir, copy, "$(seq 4096)").ExitCode, 1) << "as many as a request carries start";
}
