/*
 * Finds a per-user folder from the environment and swaps in a file's new content by writing a
 * sibling file and renaming it.
 */
#include "platform/user_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace halvaren::platform {

std::string UserFolder(const char* variable, const char* fallback) {
    const char* folder = std::getenv(variable);
    // An empty or relative value counts as unset.
    if (folder && folder[0] == '/') return folder;
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir ? user->pw_dir : "/";
    }
    return (std::filesystem::path(home) / fallback).string();
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    error.clear();
    const std::filesystem::path file(path);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // In the same folder, so the rename stays within one file system; mkostemp overwrites the X's,
    // so `temp` then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked; the loop goes on from `done`.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Flushed before the rename, or a crash could leave the new name on incomplete data.
    if (done < text.size()) error = "cannot write " + temp + ": " + std::strerror(errno);
    else if (fsync(fd) != 0) error = "cannot write " + temp + ": " + std::strerror(errno);
    // Closed on failure too; an earlier error keeps its message.
    if (close(fd) != 0 && error.empty()) error = "cannot write " + temp + ": " + std::strerror(errno);
    if (error.empty() && std::rename(temp.c_str(), path.c_str()) != 0)
        error = "cannot replace " + path + ": " + std::strerror(errno);
    if (!error.empty()) unlink(temp.c_str());
    return error.empty();
}

}  // namespace halvaren::platform
