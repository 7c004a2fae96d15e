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
#include <string>
#include <vector>

namespace halvaren {

// What other threads (and the window itself) ask of the window's thread.
enum class WindowMessage : uint32_t {
    None = 0,
    SongEnded = 0x0402,         // a song played to its end, chip music or tracker (from an audio thread)
    ShowError = 0x0405,         // an error text waits in the window's error queue
    ShowInstance = 0x0406,      // a second start asks this window to come forward
    MediaCommand = 0x0407,      // the desktop's media controls queued a command (from the bus thread)
    OwnMusic = 0x0408,          // the own-music scanner found or measured songs (from its thread)
    OpenPaths = 0x0409,         // files and folders to open, in the message's Paths (a second start)
};

}  // namespace halvaren

namespace halvaren::platform {

struct QueuedMessage {
    WindowMessage Message = WindowMessage::None;
    std::vector<std::string> Paths;  // OpenPaths: absolute paths
};

class MessageQueue {
public:
    // Any thread. Calls the wake hook (the window pushes an event to its loop) after queuing.
    void Post(WindowMessage message);
    void Post(QueuedMessage message);
    // Removes the oldest message with this number; false when there is none.
    bool Remove(WindowMessage message);
    // The oldest message, if any.
    std::optional<QueuedMessage> Take();
    // Waits up to `timeout` for a message and takes it.
    std::optional<QueuedMessage> WaitTake(std::chrono::milliseconds timeout);
    size_t Count(WindowMessage message) const;
    size_t Count() const;  // of every kind
    // Set once by the owner before other threads post; called on the posting thread.
    void SetWake(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<QueuedMessage> messages_;
    std::function<void()> wake_;
};

}  // namespace halvaren::platform
