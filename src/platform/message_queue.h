// The window's message queue: any thread posts, the window's thread takes. In place of posted window
// messages (PostMessage, PeekMessage with remove).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace halvaren::platform {

struct TMessage {
    uint32_t Message = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
};

class MessageQueue {
public:
    // Any thread. Calls the wake hook (the window pushes an event to its loop) after queuing.
    void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Removes the oldest message with this number; false when there is none.
    bool Remove(uint32_t message);
    // The oldest message, if any.
    std::optional<TMessage> Take();
    // Waits up to `timeout` for a message and takes it.
    std::optional<TMessage> WaitTake(std::chrono::milliseconds timeout);
    size_t Count(uint32_t message) const;
    // Set once by the owner before other threads post; called on the posting thread.
    void SetWake(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<TMessage> messages_;
    std::function<void()> wake_;
};

}  // namespace halvaren::platform
