// Waiting in tests for what another thread, a sound device or another process does: the condition is
// looked at until it holds, up to a deadline so long that only a hung test reaches it, however busy
// the machine (a sanitizer, other builds). Tests wait for what they need to see, never for a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace halvaren::test {

// What only a hung test takes.
inline constexpr std::chrono::seconds HangDeadline{60};

// True as soon as `condition()` holds; false when it still does not at the deadline.
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = HangDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// The size of a file in bytes, 0 while it is missing (a capture that SDL's disk driver writes).
inline uint64_t CaptureBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

// Waits until the device writing the capture `path` (SDL's disk driver: 16-bit stereo, written a
// block at a time, silence too while the device is paused) has taken `frames` more sample frames than
// it held at `from` bytes: evidence that the device ran that long, whatever the clock did meanwhile.
inline bool WaitForCaptureFrames(const std::string& path, uint64_t from, uint64_t frames,
                                 std::chrono::milliseconds deadline = HangDeadline) {
    return WaitUntil([&] { return CaptureBytes(path) >= from + frames * 4; }, deadline);
}

}  // namespace halvaren::test
