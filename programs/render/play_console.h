// --play on a terminal: keys while a song plays (Space or P pauses and resumes, Left and Right seek 5 s
// back and on, N goes to the next file, Q quits) and a status line with the elapsed and total time.
// Without a terminal on standard input and standard error (or with --quiet) the songs simply play.
//
// Contract: one PlayConsole at a time, on the thread that plays; it puts the terminal into
// non-canonical mode without echo and restores it when destroyed (also when a signal ended the play).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace halvaren::tool {

// Set by Q: no further file plays.
extern std::atomic<bool> QuitRequested;

// What a playing song offers the keys.
struct PlayHandle {
    double TotalSeconds = 0;
    std::function<double()> ElapsedSeconds;
    std::function<bool()> Ended;
    std::function<bool()> Lost;
    std::function<void(bool paused)> SetPaused;
    std::function<void(double seconds)> SeekTo;  // clamped by the caller to 0..
    std::function<void()> Stop;
};

enum class PlayOutcome { Ended, Next, Quit, Interrupted, Lost };

// Waits for the song's end, answering the keys and showing the time while it plays.
PlayOutcome RunPlay(PlayHandle& song, bool interactive);

// Whether the keys and the status line are used: both standard input and standard error are
// terminals.
bool PlayIsInteractive(bool quiet);

}  // namespace halvaren::tool
