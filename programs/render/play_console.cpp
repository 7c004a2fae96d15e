/*
 * Plays one song to its end while polling the keyboard and redrawing a status line on standard
 * error. RunPlay looks at the song's state first and the keys second, and acts on the song through
 * the callbacks of PlayHandle alone. With keys in use, RawTerminal holds the terminal mode until
 * RunPlay returns and ReadKey's wait paces the loop; without them a short sleep does.
 * QuitRequested outlives the call: it is set here but not cleared.
 */
#include "play_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "render_job.h"
#include "tool_error.h"

namespace halvaren::tool {

std::atomic<bool> QuitRequested{false};

namespace {

constexpr double SeekStepSeconds = 5.0;

enum class Key { None, Pause, Back, Forward, Next, Quit };

// The terminal in non-canonical mode without echo for as long as it lives.
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        // ISIG stays as it was, so Ctrl+C can still arrive as a signal. With VMIN and VTIME at 0 a
        // read returns at once. If either terminal call fails, active_ stays false and the
        // destructor restores nothing.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// The next key within `wait`, if any (an arrow key is ESC [ C or ESC [ D).
Key ReadKey(std::chrono::milliseconds wait) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, int(wait.count())) <= 0 || !(fd.revents & POLLIN)) return Key::None;
    char bytes[8];
    // One read takes up to 8 bytes and only the first key in them counts, so further keys in the
    // same read are dropped.
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return Key::None;
    if (n >= 3 && bytes[0] == '\x1b' && bytes[1] == '[') {
        if (bytes[2] == 'C') return Key::Forward;
        if (bytes[2] == 'D') return Key::Back;
        return Key::None;
    }
    switch (bytes[0]) {
        case ' ':
        case 'p':
        case 'P': return Key::Pause;
        case 'n':
        case 'N': return Key::Next;
        case 'q':
        case 'Q': return Key::Quit;
        default: return Key::None;
    }
}

void ShowStatus(double elapsed, double total, bool paused) {
    // The closing escape clears the rest of the line, so the pause note leaves no remains after
    // resuming.
    std::fprintf(stderr, "\r  %s / %s%s\033[K", Clock(elapsed).c_str(), Clock(total).c_str(),
                 paused ? "  (paused: Space goes on)" : "");
    std::fflush(stderr);
}

}  // namespace

bool PlayIsInteractive(bool quiet) { return !quiet && isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

PlayOutcome RunPlay(PlayHandle& song, bool interactive) {
    std::optional<RawTerminal> terminal;
    if (interactive) {
        terminal.emplace();
        std::fputs("  Space: pause  Left/Right: 5 s back/on  N: next  Q: quit\n", stderr);
    }
    bool paused = false;
    PlayOutcome outcome = PlayOutcome::Ended;
    for (;;) {
        // Tested before Interrupted, so a song already at its end reports Ended even when a signal
        // has come.
        if (song.Ended()) break;
        if (Interrupted) {
            song.Stop();
            outcome = PlayOutcome::Interrupted;
            break;
        }
        if (song.Lost()) {
            outcome = PlayOutcome::Lost;
            break;
        }
        if (!interactive) {
            ::usleep(20'000);
            continue;
        }
        ShowStatus(song.ElapsedSeconds(), song.TotalSeconds, paused);
        const Key key = ReadKey(std::chrono::milliseconds(100));
        if (key == Key::Pause) {
            paused = !paused;
            song.SetPaused(paused);
        } else if (key == Key::Back || key == Key::Forward) {
            const double step = key == Key::Back ? -SeekStepSeconds : SeekStepSeconds;
            // Left at 3 s gives 3 - 5 = -2, raised to 0; the far end is not limited here.
            song.SeekTo(std::max(0.0, song.ElapsedSeconds() + step));
        } else if (key == Key::Next || key == Key::Quit) {
            song.Stop();
            if (key == Key::Quit) QuitRequested = true;
            outcome = key == Key::Quit ? PlayOutcome::Quit : PlayOutcome::Next;
            break;
        }
    }
    if (interactive) std::fputc('\n', stderr);
    return outcome;
}

}  // namespace halvaren::tool
