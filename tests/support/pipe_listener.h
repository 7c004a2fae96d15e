// The other end of a named pipe that SDL's disk audio driver writes into, as a sound device that can go
// away and come back: while it is away, the driver's writes fail (SIGPIPE must be ignored) and SDL
// disables the device; an open of the pipe for writing waits until it is back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvaren::test {

class PipeListener {
public:
    // Makes the pipe at `path` and starts reading it.
    explicit PipeListener(const std::string& path);
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    void Open();   // (again)
    void Leave();  // what the pipe held is gone unread
    std::vector<int16_t> Heard();  // every sample read so far

private:
    void Read();
    std::string path_;
    std::mutex mutex_;
    int fd_ = -1;
    std::vector<int16_t> heard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace halvaren::test
