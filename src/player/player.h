// Play list entries and the players behind one interface: the chip-music player over the program's
// own engine and the chip output, the tracker player over the tracker output.
//
// Contract:
// - Errors (the whole room): a command that cannot start what it is asked throws FileError, whose text
//   is what the user reads: why an entry's file cannot be played, naming its folder and file ("File
//   not found: music/name.pt3"), or why no sound device opens (audio::CannotOpenDevice's words). The
//   transport tells NothingPlays first and lets it pass; the window shows it. A tracker song's own
//   libopenmpt failure passes on as TrackerError. The desktop's media controls are optional:
//   MediaControls::Start returns false with the bus's reason. Nothing else throws.
// - Every operation runs on the window's thread. A player keeps a pointer to the entry of its last
//   Load (the play list owns the entries).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module/module.h"
#include "platform/message_queue.h"
#include "songfile/song_file.h"
#include "tracker/tracker.h"

namespace halvaren {

class PlayListItem {
public:
    PlayListItem(std::string fileName, std::string title, std::string lengthText, SongKind kind)
        : FileName(std::move(fileName)), Title(std::move(title)), LengthText(std::move(lengthText)), Kind(kind) {}

    std::string FileName;    // a bare name until the play list makes it a full path
    std::string Title;       // UTF-8
    std::string LengthText;  // "m:ss", shown as it is
    SongKind Kind;           // SongKind::Chip or SongKind::Tracker
    // The song's author (UTF-8) as its file names it, set by the last Load; empty when the file names
    // none.
    std::string Author;
    // In the unit of the player that plays the entry, the unit of its Position and Seek: frames for
    // chip music, milliseconds of the time heard for tracker modules; -1 when the last Load failed.
    int32_t LengthFramesOrMilliseconds = 0;
};

class Player {
public:
    virtual ~Player() = default;
    virtual void Load(PlayListItem& item) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Seek(int32_t position) = 0;
    virtual void Levels(float& left, float& right) = 0;
    virtual void Release() = 0;
    virtual int32_t Position() = 0;
    // The same in time, for the desktop's media controls: the loaded entry's length and the position,
    // in microseconds (0 when nothing is loaded); SeekMicroseconds moves to the position of Seek's
    // unit that holds that time (a chip song's frame; a tracker song moves to the time itself).
    virtual int64_t LengthMicroseconds() = 0;
    virtual int64_t PositionMicroseconds() = 0;
    virtual void SeekMicroseconds(int64_t time) = 0;

    PlayListItem* Item = nullptr;  // not owned
    bool Enabled = false;
};

class ChipOutput;

// How a message names an entry's file: its folder and name ("music/amber_lanterns.pt3").
std::string ShownEntryName(const std::string& fileName);

// Plays chip-music modules, each loaded into a module of the player's own, through `output`. Positions
// and lengths are in frames. The end of a song reaches the window as WindowMessage::SongEnded in
// `window`, posted from the output's audio thread.
class AYPlayer : public Player {
public:
    // `output` outlives the player; it posts SongEnded to `window` (the window makes it so).
    AYPlayer(ChipOutput& output, platform::MessageQueue& window);
    // Throws FileError when the file cannot be read ("File not found: music/name.pt3"). A file that is
    // no module this program can import sets Length to -1, leaves nothing to play and throws FileError
    // ("Empty file: ...", "Not a module: ...", "Unsupported format (STC): ..." for a format this
    // program recognises but does not import, or "Damaged module (what is wrong): ..." for a module
    // whose structure holds no song).
    void Load(PlayListItem& item) override;
    // Starts the loaded song, or resumes it when paused. Throws FileError ("The sound device cannot be
    // opened" and SDL's reason) when no device opens and none is being waited for.
    void Play() override;
    void Stop() override;
    // Holds the song where it is (Play goes on from there).
    void Pause() override;
    void Seek(int32_t position) override;
    void Levels(float& left, float& right) override;
    void Release() override;
    int32_t Position() override;
    int64_t LengthMicroseconds() override;
    int64_t PositionMicroseconds() override;
    void SeekMicroseconds(int64_t time) override;

private:
    bool Loaded() const { return Enabled && module_ && Item && Item->LengthFramesOrMilliseconds > 0; }
    int64_t FrameMicroseconds(int64_t frames) const;
    ChipOutput& output_;
    platform::MessageQueue& window_;
    ModulePtr module_;  // of the last Load; the output plays it
};

}  // namespace halvaren

namespace halvaren {

// Plays tracker modules through the tracker output, one song at a time. Positions and lengths are in
// milliseconds of the song's time, so that the time bar moves as the song is heard and a seek lands on
// the time asked, not at an order's start. The end of a song reaches the window as WindowMessage::SongEnded in `window`, posted from the
// tracker output's audio thread.
class ModPlayer : public Player {
public:
    // `output`: null when the tracker output did not start (the player is enabled only with one). It
    // outlives the player.
    ModPlayer(TrackerOutput* output, platform::MessageQueue& window);
    // A file that cannot be read or that libopenmpt does not load sets Length to -1, leaves nothing to
    // play and throws FileError naming the file and the reason: the file's ("File not found",
    // "Not a regular file", "Empty file", ...) or libopenmpt's ("Not a module (error loading file)").
    // Without a tracker output nothing is read and nothing is said.
    void Load(PlayListItem& item) override;
    // Throws FileError (audio::CannotOpenDevice's words) when the output has no device and cannot open
    // one, unless it waits for a lost one to come back.
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Seek(int32_t position) override;
    void Levels(float& left, float& right) override;
    void Release() override;
    int32_t Position() override;
    int64_t LengthMicroseconds() override;
    int64_t PositionMicroseconds() override;
    void SeekMicroseconds(int64_t time) override;

    const TrackerSong* Song() const { return song_.get(); }  // of the last Load, until Release

private:
    bool Loaded() const { return Enabled && song_ && Item && Item->LengthFramesOrMilliseconds > 0; }
    TrackerOutput* output_;
    platform::MessageQueue& window_;
    std::unique_ptr<TrackerSong> song_;
};

}  // namespace halvaren
