// The user's settings that outlive a run: the master volume, the zoom factor, repeat and shuffle, in a
// small text file ($XDG_CONFIG_HOME/halvaren/settings.conf, or ~/.config/halvaren/settings.conf):
//
//     # Halvaren's settings; the player rewrites this file when they change.
//     volume = 100
//     zoom = 1
//     repeat = list
//     shuffle = off
//
// Contract:
// - Window thread only. Reading never fails and never waits: the file is opened without blocking, and
//   a missing file, one that cannot be read, anything but a regular file (a FIFO, a device, a folder),
//   a file over 4096 bytes and every line that is not a known key with a value in its range leave the
//   defaults, with one note naming the file (to stderr unless the owner hears them).
// - A change is written once the settings have stayed as they are for a moment (WriteWhenSettled, from
//   the display tick), or at once by Write; never on every tick. A write goes to a temporary file in
//   the same folder that then replaces the settings file (rename), so a crash leaves either the old
//   file or the new one. A failed write is a note, and the program goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/transport.h"

namespace halvaren {

struct UserSettings {
    int32_t VolumePercent = 100;  // the master volume, 0..100
    int32_t Zoom = 1;             // the window's zoom factor, 1..3
    RepeatMode Repeat = RepeatMode::List;  // repeat = off | one | list
    bool Shuffle = false;            // shuffle = on | off

    bool operator==(const UserSettings&) const = default;
};

inline constexpr int32_t MinZoom = 1, MaxZoom = 3;

// The settings a file's text holds, from the defaults; every line that cannot be used adds a note.
// `given` (may be null) receives the names of the settings the text gave.
UserSettings ParseUserSettings(const std::string& text, std::vector<std::string>& notes,
                                std::vector<std::string>* given = nullptr);
std::string FormatUserSettings(const UserSettings& settings);

// Where the settings live: $XDG_CONFIG_HOME/halvaren/settings.conf when that variable holds an
// absolute path, else $HOME/.config/halvaren/settings.conf (the password database's home without HOME).
std::string DefaultUserSettingsPath();

class UserSettingsFile {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SettleTime{500};

    explicit UserSettingsFile(std::string path);

    // Reads the file (the defaults and a note when it is missing or damaged).
    UserSettings Load();
    const UserSettings& Settings() const { return settings_; }
    int32_t VolumePercent() const { return settings_.VolumePercent; }
    int32_t Zoom() const { return settings_.Zoom; }
    // The file gave a zoom factor (without one, a first start may choose it from the display).
    bool ZoomGiven() const { return zoomGiven_; }
    // Out-of-range values are clamped. A value that differs from the current one waits to be written.
    void SetVolumePercent(int32_t percent);
    void SetZoom(int32_t factor);
    void SetRepeat(RepeatMode repeat);
    void SetShuffle(bool shuffle);

    // Writes a change that has rested for SettleTime; true when it wrote.
    bool WriteWhenSettled(Clock::time_point now = Clock::now());
    // Writes a change now (at the end of the run); true when there was none or it was written.
    bool Write();
    bool Pending() const { return pending_; }

    const std::string& Path() const { return path_; }
    // Hears what reading and writing have to say; the default writes a line to stderr.
    std::function<void(const std::string&)> OnNote;

private:
    void Changed();
    void Note(const std::string& text);

    std::string path_;
    UserSettings settings_;
    bool pending_ = false;
    bool zoomGiven_ = false;
    Clock::time_point changedAt_;
    std::string lastWriteError_;  // a failure is noted once until it changes or a write succeeds
};

}  // namespace halvaren
