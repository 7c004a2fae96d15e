// One play list: its entries, the scene group that shows them, its two players and what it plays.
// Transport commands (play, stop, pause, next, previous, the cursor) go to the active list; a list
// plays on from its last entry to its first until stopped or until an entry fails to start.
//
// Contract: window thread only. The window provides the host operations. Errors of a player's Load
// (an entry whose file is missing, no regular file, empty or no module, with the file's name) propagate
// to the caller, the list left idle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "playlist/player.h"
#include "scenes/scene.h"

namespace halvaren {

// The window's side of a play list.
class TPlayListHost {
public:
    virtual ~TPlayListHost() = default;
    virtual void ActivateList(class TPlayList& list) = 0;
    virtual void StopOtherList(TPlayList& list) = 0;
    virtual void SongStarted(TPlayListItem& item) = 0;
    // An entry could not start: the face shows that nothing plays.
    virtual void NothingPlays() = 0;
    virtual void SetApplicationTitle(const std::string& title) = 0;  // Windows-1251 text
};

// The application title when no song plays.
extern const char* const ApplicationTitle;

class TPlayList {
public:
    // `musicFolder` ends with a path separator; every entry's FileName is made a path inside it.
    // `tracker` is the tracker player (enabled only when the tracker library started).
    TPlayList(const TPFont& font, int32_t boxHeight, std::vector<TPlayListItem> items, const std::string& musicFolder,
              TPlayListHost& host, std::unique_ptr<TPlayer> chipPlayer, std::unique_ptr<TPlayer> trackerPlayer);

    void Play(bool visible);
    void Stop();
    // The entry that was started could not be heard after all (its sound device failed).
    void StartFailed();
    void TogglePause();
    void Next(bool visible);
    void Previous(bool visible);
    void PlayCursor();
    void CursorDown();
    void CursorUp();
    void HoverAt(int32_t y);
    void Deselect();
    int32_t GetPosition();
    void GetLevels(float& left, float& right);
    void OnSceneSelect();

    TScene& Titles() { return *Scenes->Scenes[0]; }

    std::vector<std::unique_ptr<TPlayListItem>> Items;
    std::unique_ptr<TSceneGroup> Scenes;
    const TPFont& Font;
    int32_t Current = -1;
    bool Playing = false;
    bool Paused = false;
    std::unique_ptr<TPlayer> ModPlayer;
    std::unique_ptr<TPlayer> AYPlayer;
    TPlayer* Player = nullptr;
    TPlayListItem* Item = nullptr;

private:
    TPlayListHost& host_;
};

}  // namespace halvaren
