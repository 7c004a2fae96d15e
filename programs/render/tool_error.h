// The one error type of halvaren-render's work on a file: the text the user reads and the exit code.
// Thrown inside a file's job, caught once where the job is run and reported with the file's name.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace halvaren::tool {

class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& text) : std::runtime_error(text), ExitCode(exitCode) {}
    int ExitCode;
};

// Set by SIGINT and SIGTERM; every loop that renders or writes looks at it and throws.
extern std::atomic<bool> Interrupted;
// The signal that set it (SIGINT or SIGTERM): the program exits with 128 plus its number.
extern std::atomic<int> InterruptSignal;

// Throws the interruption (exit 130) once a signal came.
void ThrowIfInterrupted();

}  // namespace halvaren::tool
