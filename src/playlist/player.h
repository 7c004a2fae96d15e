// Play list entries and the players behind one interface: the chip-music player over the program's
// own engine and wave output, the tracker player over the tracker library.
//
// Contract: every operation runs on the window's thread. A player keeps a pointer to the entry of its
// last Load (the play list owns the entries).
#pragma once

#include <cstdint>
#include <string>

#include "module/module.h"
#include "platform/message_queue.h"

namespace halvaren {

enum : uint8_t { KindChipMusic = 0, KindTracker = 1 };

class TPlayListItem {
public:
    TPlayListItem(std::string fileName, std::string title, std::string lengthText, uint8_t kind)
        : FileName(std::move(fileName)), Title(std::move(title)), LengthText(std::move(lengthText)), Kind(kind) {}

    std::string FileName;    // a bare name until the play list makes it a full path
    std::string Title;
    std::string LengthText;  // "m:ss", shown as it is
    uint8_t Kind;            // KindChipMusic or KindTracker
    int32_t Length = 0;      // in the player's position unit; -1 when the last Load failed
    uint32_t Handle = 0;     // tracker entries: the library's handle of the last Load
};

class TPlayer {
public:
    virtual ~TPlayer() = default;
    virtual void Load(TPlayListItem& item) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Seek(int32_t position) = 0;
    virtual void SetVolume(int32_t percent) = 0;
    virtual void GetLevels(float& left, float& right) = 0;
    virtual void Release() = 0;
    virtual int32_t GetPosition() = 0;

    TPlayListItem* Item = nullptr;  // not owned
    bool Enabled = false;
};

class WaveOutput;

// Plays chip-music modules into `module`, the program's one current module, through the engine of
// `output`. Positions and lengths are in frames.
class TAYPlayer : public TPlayer {
public:
    TAYPlayer(TModule& module, WaveOutput& output);
    // Throws EInOutError when the file cannot be read. A file that is no module this program can
    // import sets Length to -1 and leaves nothing to play.
    void Load(TPlayListItem& item) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Seek(int32_t position) override;
    void SetVolume(int32_t percent) override;
    void GetLevels(float& left, float& right) override;
    void Release() override;
    int32_t GetPosition() override;

private:
    bool Loaded() const { return Enabled && Item && Item->Length > 0; }
    TModule& module_;
    WaveOutput& output_;
};

}  // namespace halvaren

namespace halvaren {

// Plays tracker modules through the tracker library. Positions and lengths are in orders. The end of
// a song reaches the window as WindowMessage::TrackerSongEnded in its queue, posted from the library's thread.
class TModPlayer : public TPlayer {
public:
    // `libraryReady`: the tracker library started (the player is enabled only then).
    TModPlayer(bool libraryReady, platform::MessageQueue& window);
    void Load(TPlayListItem& item) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Seek(int32_t position) override;
    void SetVolume(int32_t percent) override;
    void GetLevels(float& left, float& right) override;
    void Release() override;
    int32_t GetPosition() override;

    // The library's end-of-music procedure: hands the Next command to the window's thread.
    static void MusicEndSync(uint32_t handle, uint32_t channel, uint32_t data, void* user);

private:
    bool Loaded() const { return Enabled && Item && Item->Length > 0; }
};

}  // namespace halvaren
