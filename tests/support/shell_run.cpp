/*
 * Runs a command line through the system shell and returns its exit code with the two outputs,
 * which are read back from files after it ends.
 */
#include "support/shell_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace halvaren::test {

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens: a'b
    // becomes 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

ShellResult RunShell(const TempDir& dir, const std::string& line, const std::string& folder) {
    // The braces make the redirections cover the whole line, even with several commands.
    const std::string cmd = (folder.empty() ? "" : "cd " + ShellQuote(folder) + " && ") + "{ " + line + " ; } >" +
                            ShellQuote(dir.Path("stdout")) + " 2>" + ShellQuote(dir.Path("stderr")) + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir.Path("stdout")), ReadText(dir.Path("stderr"))};
}

}  // namespace halvaren::test
