// Where a rendered file goes, written so that no half file is ever left.
//
// Contract:
// - A regular target (new or existing) is written under a temporary name in its own folder and renamed
//   over the target by Commit, so the target is either untouched or complete. The temporary file goes
//   when the OutputFile is destroyed without Commit (an error, Ctrl+C, SIGTERM).
// - The temporary name is "." + the target's name (its first 200 bytes) + TemporaryMark + six letters
//   or digits. A render killed outright (SIGKILL, a power cut) leaves its temporary file behind: the
//   first regular target of a run in a folder removes that folder's files of exactly this form that
//   are regular, ours (the user's own) and last written more than StaleAfter ago; nothing else.
// - A target that is a symbolic link (or a chain of them) stays one: the file it leads to is the target,
//   written beside that file, so /dev/stdout redirected into a file fills that file and the link stays.
// - "-" is standard output; an existing character device or pipe (/dev/stdout, /dev/null) is written
//   directly. Both are streams: Seekable() is false.
// - A folder, or another non-regular file, as the target throws ToolError (exit 4), as does every
//   failing system call, with the system's text. Writes stop with exit 130 once Interrupted is set.
// - A stream whose reader has left (EPIPE) throws ToolError with exit 0: the work ends without a message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace halvaren::tool {

class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t bytes);
    // Overwrites bytes already written; only when Seekable().
    void WriteAt(uint64_t offset, const void* data, size_t bytes);
    bool Seekable() const { return !stream_; }
    // Flushes, closes and moves the file into place.
    void Commit();
    const std::string& Path() const { return path_; }

private:
    std::string path_, target_, temporary_;  // the name given; the file it leads to; ours till Commit
    int fd_ = -1;
    bool owned_ = false;  // the descriptor is ours to close
    bool stream_ = false;
};

inline constexpr const char* TemporaryMark = ".halvaren-render-";
inline constexpr std::chrono::hours StaleAfter{24};

// Whether `name` (a name in a folder, without the folder) has the form of a temporary file of ours.
bool IsTemporaryName(const std::string& name);

// Removes the stale temporary files of `folder` (see the contract) as at the time `now`; how many.
// Failures are ignored: a file that cannot go stays.
int RemoveStaleTemporaries(const std::string& folder, std::time_t now);

// True when both names lead to the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace halvaren::tool
