// Thread helpers in place of the original kernel objects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvaren::platform {

// An auto-reset event: Set wakes one waiter (or the next one to wait) and the event clears itself.
// Any thread may set it; waiting is meant for one thread at a time.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    // True when the event was set, false when the time ran out first.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const bool set = cv_.wait_for(lock, timeout, [this] { return signalled_; });
        signalled_ = false;
        return set;
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace halvaren::platform
