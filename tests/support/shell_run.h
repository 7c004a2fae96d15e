// Running the programs through the shell in tests: quoting, and one command line's exit code,
// standard output and standard error.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace halvaren::test {

// `s` as one shell word.
std::string ShellQuote(const std::string& s);

// The whole text of a file ("" when it cannot be read).
std::string ReadText(const std::string& path);

struct ShellResult {
    int ExitCode = -1;  // -1 when the line did not exit normally
    std::string Out, Err;
};

// Runs `line` with standard input from /dev/null, in `folder` when one is given; its output goes
// through the files "stdout" and "stderr" of `dir`.
ShellResult RunShell(const TempDir& dir, const std::string& line, const std::string& folder = {});

}  // namespace halvaren::test
