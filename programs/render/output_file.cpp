/*
 * Sends bytes either straight into a stream or into a temporary file beside the target. The
 * constructor chooses, and the state it leaves steers the rest: a non-empty temporary_ means there
 * is still a file for Commit to rename or the destructor to unlink. Write and Commit poll the
 * interrupt flag, WriteAt does not. Commit comes last, because it gives up a regular file's
 * descriptor.
 */
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "tool_error.h"

namespace halvaren::tool {

// The signal handler stores the number before the flag, so code that sees Interrupted set finds
// InterruptSignal filled in.
std::atomic<bool> Interrupted{false};
std::atomic<int> InterruptSignal{0};

void ThrowIfInterrupted() {
    if (Interrupted) throw ToolError(ExitCode::Interrupted, "interrupted");
}

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw ToolError(ExitCode::CannotWrite, "cannot " + what + " " + path + ": " + std::strerror(err));
}

// "out/song.wav" gives "out", "/song.wav" gives "/" and "song.wav" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr size_t RandomLength = 6;  // mkostemp's XXXXXX
// With the dot, the 17 bytes of TemporaryMark and the six random ones, the longest name is 224
// bytes, under the usual limit of 255.
constexpr size_t NameBytes = 200;   // of the target's name in the temporary's: a long name still fits NAME_MAX

// Each folder is cleaned once a run, by its first regular target.
void CleanFolderOnce(const std::string& folder) {
    // Shared by the render threads. The lock covers the insertion only, so nobody waits while
    // another thread scans the folder.
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(folder).second) return;
    }
    RemoveStaleTemporaries(folder, std::time(nullptr));
}

constexpr int MaxLinks = 40;  // as the kernel's limit on a path's symbolic links

// The name a chain of symbolic links ends at; `path` itself when it is no link. The end may not exist
// (a dangling link names the file to make).
std::string FollowLinks(std::string path) {
    // Links that form a circle never reach a plain name; the count ends them with ELOOP.
    for (int i = 0; i < MaxLinks; ++i) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // Some file systems report a link's size as 0, hence the 255. readlink cuts a long target
        // without an error, so the spare bytes make a completely filled buffer the sign of a cut
        // one.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) Fail("read the link", path, errno);
        if (size_t(n) >= target.size()) Fail("read the link", path, ENAMETOOLONG);
        const std::string to(target.data(), size_t(n));
        // A relative target counts from the link's own folder: out/a.wav pointing to b.wav leads
        // to out/b.wav.
        path = to[0] == '/' ? to : FolderOf(path) + "/" + to;
    }
    Fail("write", path, ELOOP);
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
    const std::string mark = TemporaryMark;
    // At least one byte of the target's name is required, 25 in all, which also keeps the
    // subtraction below from wrapping.
    if (name.size() < 1 + 1 + mark.size() + RandomLength || name[0] != '.') return false;
    const size_t at = name.size() - RandomLength - mark.size();
    if (name.compare(at, mark.size(), mark) != 0) return false;
    for (size_t i = name.size() - RandomLength; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

int RemoveStaleTemporaries(const std::string& folder, std::time_t now) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    const auto staleSeconds = std::chrono::duration_cast<std::chrono::seconds>(StaleAfter).count();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        struct stat st{};
        // The file itself, never what a link points to; only ours, and only long untouched.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A file exactly 86400 seconds old stays, and so does one dated in the future, whose age
        // is negative.
        if (now - st.st_mtime <= staleSeconds) continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        stream_ = true;
        path_ = "standard output";
        return;
    }
    struct stat st{};
    // stat follows links, so /dev/stdout is judged by what it leads to. A failure counts as a file
    // yet to be made.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw ToolError(ExitCode::CannotWrite, "cannot write " + path + ": Is a directory");
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) Fail("open", path, errno);
            owned_ = stream_ = true;
            return;
        }
        if (!S_ISREG(st.st_mode)) throw ToolError(ExitCode::CannotWrite, "cannot write " + path + ": not a regular file");
    }
    target_ = FollowLinks(path);
    CleanFolderOnce(FolderOf(target_));
    // The same folder means the same file system, which rename needs.
    std::string pattern = FolderOf(target_) + "/." + NameOf(target_).substr(0, NameBytes) + TemporaryMark + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("create a file beside", path, errno);
    temporary_ = name.data();
    owned_ = true;
    // mkostemp creates the file as 0600. The mask can be read only by setting it, so it is put
    // back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);  // the finished file gets the permissions a new file would get
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    // After a successful Commit both conditions are false; standard output is never owned and
    // stays open.
    if (owned_ && fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Write(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        ThrowIfInterrupted();
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0) {
            // Back to the top, where a signal that set the flag ends the loop.
            if (errno == EINTR) continue;
            // The reader of a pipe has what it wanted (`| head -c 44`): the render ends, as sox's does.
            if (errno == EPIPE && stream_) throw ToolError(ExitCode::Ok, "the reader of " + path_ + " left");
            Fail("write", path_, errno);
        }
        // write may take only part: 600 of 1000 bytes leaves 400 for the next turn.
        p += n;
        bytes -= size_t(n);
    }
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // pwrite leaves the file position alone, so a later Write still continues where the last
        // one stopped.
        const ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write", path_, errno);
        }
        p += n;
        offset += uint64_t(n);
        bytes -= size_t(n);
    }
}

void OutputFile::Commit() {
    ThrowIfInterrupted();
    if (temporary_.empty()) return;  // a stream: written as it went
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (::fsync(fd_) != 0) Fail("write", path_, errno);
    // Given up before the close, so the destructor cannot close the same number again if this one
    // fails.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail("write", path_, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("rename the finished file to", target_, errno);
    // Cleared only after the rename; until then a failure leaves the file to the destructor.
    temporary_.clear();
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace halvaren::tool
