// halvaren-render's error rule: the work on a file throws ToolError, the text the user reads with its
// exit code; what the rooms below throw is turned into one where it is met (anything else that escapes
// counts as an output that cannot be written, or while playing as a failed sound device). It is caught
// once where the file's job runs and reported with the file's name. The program ends with one of the
// ExitCode values below and no other number.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace halvaren::tool {

// The exit codes, as the manual page's EXIT STATUS tells them. With several files, the highest code
// met is the program's; a signal's code replaces it.
enum class ExitCode : int {
    Ok = 0,
    CannotRead = 1,
    Usage = 2,
    Unsupported = 3,
    CannotWrite = 4,
    Device = 5,
    HungUp = 129,       // SIGHUP (the terminal closed): 128 plus its number, as the shell reports it
    Interrupted = 130,  // SIGINT
    Terminated = 143,   // SIGTERM
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& text) : std::runtime_error(text), Code(code) {}
    ExitCode Code;
};

// Set by SIGHUP, SIGINT and SIGTERM; every loop that renders or writes looks at it and throws.
extern std::atomic<bool> Interrupted;
// The signal that set it (SIGHUP, SIGINT or SIGTERM): the program exits with 128 plus its number.
extern std::atomic<int> InterruptSignal;

// Throws the interruption (exit 130) once a signal came.
void ThrowIfInterrupted();

}  // namespace halvaren::tool
