// The player on the session bus as the desktop's media controls know players: the MPRIS interfaces
// (org.mpris.MediaPlayer2 and its .Player) at /org/mpris/MediaPlayer2, over sd-bus.
//
// Contract:
// - Open connects to the session bus, takes the bus name and starts the bus thread; without a session
//   bus (or when the name cannot be had) it returns null with the reason in `error`.
// - The bus thread owns the connection: it answers calls and property reads from the last published
//   state and emits the signals. It never calls the owner except through `OnCommand`, which runs on the
//   bus thread and must only hand the command over (queue it and wake the window).
// - Publish may be called from any thread, as often as the owner likes (every display tick): only a
//   change of status, track, volume, loop status, shuffle or the seek count wakes the bus thread,
//   which then emits PropertiesChanged (and Seeked for a new seek count).
// - Between two publications a playing position advances with the clock, so a window that draws
//   nothing (minimised) still reports where the song is.
// - OpenUri takes file URIs only (FileUriToPath): the bus thread answers anything else with an error
//   that names the reason, and hands a path on as an Open command.
// - The destructor stops the thread and leaves the bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvaren::platform {

enum class MediaStatus { Stopped, Playing, Paused };
enum class MediaLoop { None, Track, Playlist };  // the LoopStatus property's three words

// What the desktop is told about the player; published by the window's thread.
struct MediaState {
    MediaStatus Status = MediaStatus::Stopped;
    std::string TrackId;  // a D-Bus object path naming the entry; empty when nothing plays
    std::string Title;    // UTF-8
    std::string Album;
    std::string Artist;   // UTF-8; empty when the song names none
    std::string Url;      // the song's file as a file URI (xesam:url); empty for none
    int64_t LengthMicroseconds = 0;
    int64_t PositionMicroseconds = 0;  // at PositionTime
    std::chrono::steady_clock::time_point PositionTime;
    double Volume = 1;  // 0..1
    uint64_t Seeks = 0;  // counts the jumps of the position; each new count is announced with Seeked
    MediaLoop Loop = MediaLoop::None;
    bool Shuffle = false;
};

enum class MediaAction {
    Raise, Quit, Play, Pause, PlayPause, Stop, Next, Previous, SeekBy, SetPosition, SetVolume, SetLoop, SetShuffle,
    Open
};

// What the desktop asks of the player.
struct MediaCommand {
    MediaAction Action = MediaAction::Play;
    int64_t Microseconds = 0;  // SeekBy: the offset; SetPosition: the position
    std::string TrackId;       // SetPosition: the track it meant
    double Volume = 0;         // SetVolume, 0..1
    MediaLoop Loop = MediaLoop::None;  // SetLoop
    bool Shuffle = false;              // SetShuffle
    std::string Path{};                // Open: the local absolute path of the URI given
};

struct MediaBusSetup {
    std::string Name;          // the bus name's last part: org.mpris.MediaPlayer2.<Name>
    std::string Identity;      // shown by the desktop
    std::string DesktopEntry;  // the desktop file's name without .desktop
    std::vector<std::string> UriSchemes;  // what OpenUri takes; only "file" is understood
    std::vector<std::string> MimeTypes;
    std::function<void(const MediaCommand&)> OnCommand;  // on the bus thread
};

// The local absolute path a file URI names: "file:///p", "file://localhost/p", "file://<localHost>/p"
// or "file:/p", percent escapes decoded. Empty, with `error` set, for another scheme, another host, a
// relative path, a query or fragment, a malformed escape, an escaped NUL or a path over 4096 bytes.
std::string FileUriToPath(const std::string& uri, const std::string& localHost, std::string& error);
// The file URI of an absolute path ("file:///..."): every byte but the unreserved ones and '/' escaped.
std::string PathToFileUri(const std::string& path);

class MediaBus {
public:
    static std::unique_ptr<MediaBus> Open(MediaBusSetup setup, std::string& error);
    ~MediaBus();
    MediaBus(const MediaBus&) = delete;
    MediaBus& operator=(const MediaBus&) = delete;

    void Publish(const MediaState& state);
    const std::string& BusName() const;

    struct Impl;

private:
    explicit MediaBus(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace halvaren::platform
