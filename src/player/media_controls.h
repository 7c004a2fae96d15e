// The desktop's media controls (MPRIS over the session bus): what the desktop asks becomes the
// transport's commands on the active list, as the window's buttons and keys give them, and the
// transport's state is published for the bus to answer with. Raise and Quit are the window's.
//
// Contract: made, started, published and applied on the window's thread. The bus thread only queues a
// command here (Queue) and posts WindowMessage::MediaCommand for each new entry; the window takes one
// entry per message (ApplyNext) and publishes after each message and display tick (Publish). The bus
// thread never touches the transport or the window: it answers from the published state.
// A burst cannot bury the window: commands that supersede one another share one entry (Next and
// Previous add up to one step of the transport, relative seeks add up, a position or a volume replaces
// the one before), and at most MaxQueuedCommands entries wait; beyond that a command joins the latest
// entry of its kind, Quit takes the last place, and anything else is dropped. Each opened file keeps an
// entry of its own.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_bus.h"
#include "platform/message_queue.h"
#include "player/transport.h"

namespace halvaren {

// What the desktop may ask of the window itself.
struct MediaWindow {
    std::function<void()> Raise;  // come forward
    std::function<void()> Quit;
    std::function<void(const std::vector<std::string>& paths)> OpenPaths;  // absolute paths
};

// The MIME types the player offers to open (the desktop entry names the same), and its URI schemes.
// Tracker modules by the names the shared MIME database gives them; the chip-music formats have none
// there, so they take the same x- form.
inline constexpr std::array<const char*, 7> MediaMimeTypes = {"audio/x-pt3", "audio/x-pt2", "audio/x-stp", "audio/x-it",
                                                              "audio/x-mod", "audio/x-xm",  "audio/x-s3m"};
inline constexpr std::array<const char*, 1> MediaUriSchemes = {"file"};

// The active list's state as the desktop sees it (window thread).
platform::MediaState MediaStateOf(Transport& transport);
// The entry's author as the desktop shows it: UTF-8, control characters as spaces, without the padding
// that fixed-size header fields carry; empty when the file names none.
std::string MediaArtist(const PlayListItem& item);
// The D-Bus object path that names the entry `index` of list `list` (0 chip music, 1 tracker).
std::string MediaTrackId(int32_t list, int32_t index);
// Carries out one command as the window's buttons and keys do (window thread).
void ApplyMediaCommand(Transport& transport, const MediaWindow& window, const platform::MediaCommand& command);

class MediaControls {
public:
    MediaControls(Transport& transport, MediaWindow window, platform::MessageQueue& queue);
    ~MediaControls();
    // Joins the session bus as org.mpris.MediaPlayer2.halvaren; false with the reason when it cannot
    // (no session bus): the player goes on without media controls.
    bool Start(std::string& error);
    bool Started() const { return bus_ != nullptr; }
    // Hands the window's state to the bus thread (cheap; only a change wakes it).
    void Publish();
    // Carries out the oldest queued entry, if any.
    void ApplyNext();
    // Any thread (the bus's): queues a command, posting WindowMessage::MediaCommand when it makes a
    // new entry rather than joining one.
    void Queue(const platform::MediaCommand& command);
    size_t QueuedCount();

    static constexpr size_t MaxQueuedCommands = 32;

private:
    struct QueuedCommand {
        platform::MediaCommand Command;
        int32_t Steps = 0;  // Next and Previous: entries to move on (back when negative)
    };
    // Folds `command` into `entry` when the one supersedes or adds to the other.
    static bool Join(QueuedCommand& entry, const platform::MediaCommand& command);

    Transport& transport_;
    MediaWindow window_;
    platform::MessageQueue& queue_;
    std::mutex mutex_;  // the commands
    std::deque<QueuedCommand> commands_;
    std::unique_ptr<platform::MediaBus> bus_;  // last: its thread stops before the commands go
};

}  // namespace halvaren
