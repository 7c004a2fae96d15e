// The user's own folders (XDG base directories) and files that are replaced whole, never half written.
//
// Contract: plain functions for any thread.
#pragma once

#include <string>

namespace halvaren::platform {

// The folder `variable` names ($XDG_CONFIG_HOME, $XDG_DATA_HOME, ...) when it holds an absolute path,
// else `fallback` under the home folder ($HOME, or the password database's home without it).
std::string UserFolder(const char* variable, const char* fallback);

// Writes `text` to a temporary file beside `path` (making the folder when missing), flushes it to disk and
// renames it over `path`, so that a crash leaves either the old file or the new one. False with
// `error` ("cannot make the folder ...", "cannot write ...", "cannot replace ...") when a step fails;
// the temporary file is then gone.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace halvaren::platform
