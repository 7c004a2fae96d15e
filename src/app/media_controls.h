// The desktop's media controls (MPRIS over the session bus): what the desktop asks becomes the
// transport's commands on the active list, as the window's buttons and keys give them, and the
// transport's state is published for the bus to answer with. Raise and Quit are the window's.
//
// Contract: made, started, published and applied on the window's thread. The bus thread only queues a
// command here and posts WindowMessage::MediaCommand; the window takes one command per message
// (ApplyNext) and publishes after each message and display tick (Publish). The bus thread never
// touches the transport or the window: it answers from the published state.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media_bus.h"
#include "platform/message_queue.h"
#include "player/transport.h"

namespace halvaren {

// What the desktop may ask of the window itself.
struct TMediaWindow {
    std::function<void()> Raise;  // come forward
    std::function<void()> Quit;
};

// The active list's state as the desktop sees it (window thread).
platform::TMediaState MediaStateOf(TTransport& transport);
// The entry's author as the desktop shows it: UTF-8, control characters as spaces, without the padding
// that fixed-size header fields carry; empty when the file names none.
std::string MediaArtist(const TPlayListItem& item);
// The D-Bus object path that names the entry `index` of list `list` (0 chip music, 1 tracker).
std::string MediaTrackId(int32_t list, int32_t index);
// Carries out one command as the window's buttons and keys do (window thread).
void ApplyMediaCommand(TTransport& transport, const TMediaWindow& window, const platform::TMediaCommand& command);

class MediaControls {
public:
    MediaControls(TTransport& transport, TMediaWindow window, platform::MessageQueue& queue);
    ~MediaControls();
    // Joins the session bus as org.mpris.MediaPlayer2.halvaren; false with the reason when it cannot
    // (no session bus): the player goes on without media controls.
    bool Start(std::string& error);
    bool Started() const { return bus_ != nullptr; }
    // Hands the window's state to the bus thread (cheap; only a change wakes it).
    void Publish();
    // Carries out the oldest queued command, if any.
    void ApplyNext();

private:
    TTransport& transport_;
    TMediaWindow window_;
    platform::MessageQueue& queue_;
    std::mutex mutex_;  // the commands
    std::deque<platform::TMediaCommand> commands_;
    std::unique_ptr<platform::MediaBus> bus_;  // last: its thread stops before the commands go
};

}  // namespace halvaren
