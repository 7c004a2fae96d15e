/*
 * Hands messages from posting threads to a taker, oldest first, with one mutex guarding both the
 * queue and the wake hook. A post appends, then signals twice: the condition variable ends a
 * WaitTake, and the hook stirs a loop that sleeps elsewhere and then calls Take.
 */
#include "platform/message_queue.h"

#include <algorithm>

namespace halvaren::platform {

void MessageQueue::Post(WindowMessage message) { Post(QueuedMessage{message, {}}); }

void MessageQueue::Post(QueuedMessage message) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        // Copied under the lock but called after it is released, so a hook that uses this queue
        // does not deadlock.
        wake = wake_;
    }
    posted_.notify_all();
    if (wake) wake();
}

bool MessageQueue::Remove(WindowMessage message) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(messages_.begin(), messages_.end(), [&](const QueuedMessage& m) { return m.Message == message; });
    if (it == messages_.end()) return false;
    messages_.erase(it);
    return true;
}

std::optional<QueuedMessage> MessageQueue::Take() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    QueuedMessage m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

std::optional<QueuedMessage> MessageQueue::WaitTake(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is also tested before sleeping, so a message already queued is returned
    // without waiting.
    if (!posted_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    QueuedMessage m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

size_t MessageQueue::Count(WindowMessage message) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(messages_.begin(), messages_.end(), [&](const QueuedMessage& m) { return m.Message == message; }));
}

size_t MessageQueue::Count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

void MessageQueue::SetWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace halvaren::platform
