/*
 * Reads a named pipe on a background thread and gathers the bytes as 16-bit samples. Open and
 * Leave swap the descriptor under the same mutex that guards each read, so it cannot be closed in
 * the middle of one.
 */
#include "support/pipe_listener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace halvaren::test {

PipeListener::PipeListener(const std::string& path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + path);
    Open();
    thread_ = std::thread([this] { Read(); });
}

PipeListener::~PipeListener() {
    // The thread must have ended before the descriptor and the members it uses go away.
    stop_ = true;
    thread_.join();
    Leave();
}

void PipeListener::Open() {
    std::lock_guard lock(mutex_);
    // Without O_NONBLOCK this open would wait for a writer, and an empty pipe would block Read
    // while it holds the mutex.
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
}

void PipeListener::Leave() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::vector<int16_t> PipeListener::Heard() {
    std::lock_guard lock(mutex_);
    return {heard_.begin(), heard_.end() - long(heard_.size() % 2)};  // whole stereo frames
}

void PipeListener::Read() {
    std::vector<int16_t> block(4096);
    size_t odd = 0;  // a byte of a sample split between two reads
    uint8_t half = 0;
    while (!stop_) {
        ssize_t n = 0;
        {
            std::lock_guard lock(mutex_);
            // Leaves the first byte free for a carried half: after 5 bytes, two samples are stored
            // and the fifth byte leads the next block.
            if (fd_ >= 0) n = read(fd_, reinterpret_cast<uint8_t*>(block.data()) + odd, block.size() * 2 - odd);
            if (n > 0) {
                if (odd) reinterpret_cast<uint8_t*>(block.data())[0] = half;
                const size_t bytes = size_t(n) + odd;
                heard_.insert(heard_.end(), block.begin(), block.begin() + long(bytes / 2));
                odd = bytes % 2;
                if (odd) half = reinterpret_cast<uint8_t*>(block.data())[bytes - 1];
            }
        }
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace halvaren::test
