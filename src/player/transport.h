// The transport: the one owner of playback for the play lists. It knows which list is active, plays,
// pauses, stops, moves to the next and previous entry, seeks, holds the master volume and decides what
// follows the end of any song (chip music and tracker modules alike: the next entry). The window routes
// its input here and draws what the transport says; the media controls read and command it too.
//
// Contract:
// - Window thread only. Other threads reach it through the window's queue: the end of a song arrives as
//   WindowMessage::SongEnded and the window calls SongEnded.
// - Only the active list plays. Starting an entry stops the other list and takes away its selection.
// - Every command that changes what the face shows tells OnChange within the same call, after the state
//   is updated; OnChange reads the state back through the accessors.
// - A command whose entry cannot start (its file fails to load, its sound device fails to open) leaves
//   the list idle, tells NothingPlays and then lets the player's FileError pass to the caller, which
//   shows its text (the room's error rule: player/player.h).
// - Positions and lengths are in the playing entry's units (frames for chip music, milliseconds for
//   tracker modules, see PlayListItem), or in microseconds where the name says so.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/play_list.h"
#include "player/player.h"

namespace halvaren {

// The application title when no song plays (UTF-8).
extern const char* const ApplicationTitle;

enum class PlayStatus : uint8_t { Stopped, Playing, Paused };

// What follows the end of a song: the next entry until the list's end (Off), the same song again
// (One), or the next entry with the list starting over after its last (List).
enum class RepeatMode : uint8_t { Off, One, List };

// What changed, for the face.
enum class TransportChange : uint8_t {
    Started,       // an entry started from its beginning
    NothingPlays,  // an entry could not start, or the song that started cannot be heard
    Stopped,       // the Stop command (also on an idle list)
    PauseToggled,  // the song that plays was paused or resumed
    Volume,        // the master volume was set
    PlayMode,      // repeat or shuffle was set
};

class Transport {
public:
    static constexpr int32_t ListCount = 3;

    // Puts `list` (0: chip music, 1: tracker modules, 2: the user's own music) under the transport with the players of its
    // entries' two kinds. The list outlives the transport; the players are the transport's.
    void Attach(int32_t index, PlayList& list, std::unique_ptr<Player> chipPlayer,
                std::unique_ptr<Player> trackerPlayer);
    // The list whose titles the paint box shows (-1: none). A song that the active list starts while
    // it is shown bursts on its title.
    void SetShownList(int32_t list) { shownList_ = list; }

    // Commands on the active list.
    // Starts the selected entry, the first one when none is.
    void Play();
    // Makes `list` the active one and starts its entry `entry` (a double-click, Enter). The title's
    // burst is the caller's.
    void PlayEntry(int32_t list, int32_t entry);
    void Stop();
    // Pauses the song that plays, or resumes it; nothing on an idle list.
    void TogglePause();
    // Pauses or resumes what plays, else plays (the media keys).
    void PlayPause();
    // The entry after (before) the selected one, wrapping; it starts when the list plays, else only
    // the selection moves.
    void Next() { Step(1); }
    void Previous() { Step(-1); }
    // `entries` on (back when negative), wrapping, as that many Next (Previous) would go, with one start.
    void Step(int32_t entries);
    // The player of the list's last start moves to `position`, in its units (the time slider).
    void Seek(int32_t position);
    // The song that plays moves to `time` (a chip song to the frame that holds it, a tracker song to
    // the time itself).
    void SeekMicroseconds(int64_t time);
    // The song that plays moves by `delta` microseconds (back when negative), saturating: before its
    // start is its start, past its end is the next entry (as Next). Nothing on an idle list.
    void SeekBy(int64_t delta);
    // 0..100 (clamped): the master volume of both outputs.
    void SetVolumePercent(int32_t percent);
    void ChangeVolume(int32_t delta) { SetVolumePercent(volumePercent_ + delta); }

    // What follows a song's end (List at first, the order the lists have always played in).
    void SetRepeat(RepeatMode repeat);
    RepeatMode Repeat() const { return repeat_; }
    // Shuffled, Next and a song's end go through the active list in a random order that holds every
    // entry once; a new order is drawn for every pass, for every start by hand (Play, PlayEntry) and
    // whenever the list that plays changes.
    // Previous keeps to the list's own order.
    void SetShuffle(bool shuffle);
    bool Shuffle() const { return shuffle_; }
    // The random orders are drawn from this seed on (tests).
    void SeedShuffle(uint32_t seed) { random_.seed(seed); }

    // `item` of `list` is about to leave it: when it is the entry of the list's last start, its song
    // stops and the players let go of it.
    void Forget(int32_t list, const PlayListItem& item);

    // What the players report.
    // A song ended by itself: what the repeat and shuffle say follows (the next entry, the same song
    // again, or nothing once the list has played through without repeat).
    void SongEnded();

    // The state.
    int32_t ActiveList() const { return active_; }
    PlayList& List(int32_t index) { return *lists_[size_t(index)].List; }
    PlayStatus Status() const { return StatusOf(active_); }
    PlayStatus StatusOf(int32_t list) const;
    // The entry that plays (or is paused) on the active list and its index; null and -1 when stopped.
    const PlayListItem* PlayingItem() const;
    int32_t PlayingEntry() const;
    // The entry's title, or ApplicationTitle when nothing plays.
    std::string Title() const;
    // Of the song that plays; 0 when stopped.
    int32_t Position();
    int32_t Length() const;
    int64_t PositionMicroseconds();
    int64_t LengthMicroseconds();
    // 0..1 each; 0 when paused or stopped.
    void Levels(float& left, float& right);
    int32_t VolumePercent() const { return volumePercent_; }
    uint64_t Seeks() const { return seeks_; }  // the jumps of the position so far

    // Told of every change of what the face shows (see TransportChange).
    std::function<void(TransportChange)> OnChange;
    // Sets both outputs' master volume, 0..1.
    std::function<void(float volume)> ApplyMasterVolume;

private:
    struct ListPlayback {
        PlayList* List = nullptr;
        std::unique_ptr<Player> ChipPlayer, TrackerPlayer;
        Player* Current = nullptr;      // the player of the last start, null before one
        PlayListItem* Item = nullptr;  // the entry of the last start
        bool Playing = false;
        bool Paused = false;
    };

    ListPlayback& Active() { return lists_[size_t(active_)]; }
    const ListPlayback& Active() const { return lists_[size_t(active_)]; }
    bool Shown(int32_t list) const { return list == shownList_; }
    void Activate(int32_t list);
    void Start(int32_t list);
    void StopOther(int32_t list);
    void Tell(TransportChange change);
    // The entry after the selected one in the play order, -1 past the end of a pass when `wrap` is
    // false; shuffled, a pass's end draws the next order.
    int32_t Following(bool wrap);

    std::array<ListPlayback, ListCount> lists_;
    int32_t active_ = 0;
    int32_t shownList_ = 0;
    int32_t volumePercent_ = 100;
    uint64_t seeks_ = 0;
    RepeatMode repeat_ = RepeatMode::List;
    bool shuffle_ = false;
    std::vector<int32_t> shuffled_;  // the active list's entries in the pass's random order
    int32_t shuffledList_ = -1;      // the list that order is for
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace halvaren
