// The main window: the skinned controls, the paint box with the scenes, the three play lists (chip
// music and tracker modules of the disk, and the user's own music), the
// command table (buttons, tabs, keys, wheel, mouse in the box) and the 20 ms display tick. Every play
// command goes to the transport (player/transport.h) within the event that carries it; the window
// draws what the transport says, and hands it the messages that end a song.
//
// Contract:
// - Errors (the whole room): nothing reaches the window's loop. Every event runs guarded: what a room
//   below throws (its text is written for the user) goes to the message panel and to stderr, and the
//   program goes on. The settings file's faults are notes (app/user_settings.h). Only Open throws,
//   when the program's own pictures or font are missing (a broken build): main reports it and ends.
// - Window thread only; other threads reach the window through its message queue. Without a platform
//   window (tests) everything works the same and nothing reaches a screen. No drawing pass reads a
//   file or opens a device: a double-click on a title starts its song in the mouse event.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/chip_output.h"
#include "gfx/font.h"
#include "gfx/window_region.h"
#include "module/module.h"
#include "own_music/own_list.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "player/media_controls.h"
#include "player/play_list.h"
#include "player/transport.h"
#include "tracker/tracker.h"
#include "ui/controls.h"
#include "ui/info_panel.h"
#include "ui/message_panel.h"
#include "ui/scene.h"
#include "ui/time_display.h"

namespace halvaren {

// The caption of the program's messages.
inline constexpr const char* ProgramName = "Halvaren";

class UserSettingsFile;

// The window's face: the skinned controls and the message panel over the paint box.
struct WindowFace {
    SceneTabs Tabs;
    SceneTab AYTab, ITTab, OwnTab, CreditsTab;
    Button PrevButton, PlayButton, PauseButton, StopButton, NextButton, MinimizeButton, CloseButton;
    Slider VolumeSlider, TimeSlider;  // the master volume in percent; the song's position
    LevelIndicator Indicator;
    InfoPanel Info;
    TimeDisplay Time;  // elapsed and total time on the strip at the window's foot
    MessagePanel Messages;
};

class MainWindow : public platform::WindowEvents {
public:
    struct Settings {
        std::string MusicFolder;  // ends with '/'
        std::string ChipDevice;   // the chip-music output's sound device (empty: the default)
        std::string TrackerDevice;
        int32_t VolumePercent = 100;  // the master volume the window starts with
        RepeatMode Repeat = RepeatMode::List;  // and the play mode
        bool Shuffle = false;
        std::string OwnMusicList{};      // where the own-music list is kept (empty: not kept)
    };
    // The paint box's scenes: the three play lists, then the credits.
    static constexpr int32_t ChipScene = 0, TrackerScene = 1, OwnScene = 2, CreditsScene = 3;
    static constexpr int32_t ListScenes = 3;
    // `window` may be null (tests).
    MainWindow(platform::Window* window, platform::MessageQueue& queue, Settings settings);
    ~MainWindow() override;

    void Open();
    void Close();

    // Commands.
    void ShowScene(int32_t index, int32_t startFrame);
    void FinishFade();
    void PrevClick() { transport_.Previous(); }
    void PlayClick() { transport_.Play(); }
    void PauseClick();
    void StopClick() { transport_.Stop(); }
    void NextClick() { transport_.Next(); }
    // Files and folders from outside (the command line, a drop, the desktop, a second start): added to
    // the own-music list, whose tab is shown, and the first of them that plays starts.
    void OpenPaths(const std::vector<std::string>& paths);
    // R: repeat off, one song, the list, off again; S: shuffle on and off. Each says so in a note.
    void CycleRepeat();
    void ToggleShuffle();
    // ',' and '.': the song that plays goes back or on by this much (past its end: the next song).
    static constexpr int64_t SeekStepMicroseconds = 5'000'000;
    // F1 and '?': the keys on the message panel, a page at a time (Return, Space or a click turns the
    // page; Esc closes them all).
    void ShowKeys();
    // The window's zoom (1..3): each pixel of the face shown as factor x factor screen pixels. A factor
    // the display cannot hold is not taken. Ctrl+D toggles between 1 and the last larger factor.
    void SetZoom(int factor);
    void ToggleZoom() { SetZoom(zoom_ > 1 ? 1 : largeZoom_); }
    int Zoom() const { return zoom_; }
    // Told every factor the window takes (the settings keep it).
    std::function<void(int factor)> OnZoomChanged;
    void OnKeyDown(platform::Key key, bool ctrl, bool shift);
    void OnKeyPress(char key);
    void OnMouseWheel(int delta, bool ctrl);
    void HandleMessage(const platform::QueuedMessage& message);

    // platform::WindowEvents
    void MouseMove(int x, int y) override;
    void MouseButton(bool down, int button, int clicks, int x, int y) override;
    void MouseLeftWindow() override;
    void Wheel(int delta) override;
    void KeyDown(platform::Key key, bool ctrl, bool shift) override;
    void KeyPress(char upper) override;
    void Tick() override;
    void Message(const platform::QueuedMessage& message) override;
    void Visibility(bool shown) override;
    void CloseRequested() override;
    void FilesDropped(const std::vector<std::string>& paths) override;

    // Reports an error on the message panel (any thread: the text is queued for the window's thread).
    void QueueError(const std::string& text);
    // Where errors go instead of the panel when set (tests catch them here).
    std::function<void(const std::string&)> OnError;
    // Set by the owner, or null: the desktop's media controls (take their commands on
    // WindowMessage::MediaCommand, published after every message and tick) and the settings kept
    // between runs (told of volume changes, written once settled).
    void SetMediaControls(MediaControls* media) { media_ = media; }
    // What the media controls ask of the window itself: come forward, quit, open files.
    MediaWindow MediaHooks();
    void SetKeptSettings(UserSettingsFile* settings) { keptSettings_ = settings; }

    // What the window shows and plays.
    halvaren::Transport& Transport() { return transport_; }
    const WindowFace& Face() const { return face_; }
    SceneGroup& SceneGroupAt(int32_t index) {
        return index < ListScenes ? *lists_[size_t(index)]->Scenes : *creditsGroup_;
    }
    OwnMusicList& OwnMusic() { return *ownMusic_; }
    int32_t ShownScene() const { return shownScene_; }
    int32_t FadingScene() const { return fadingScene_; }
    const std::string& Title() const { return title_; }  // the application title (UTF-8)
    bool Terminated() const { return terminated_; }
    // The window's surface (the platform window's frame, or a bitmap of our own without one).
    gfx::Bitmap32& Surface() { return surface_; }  // the window presents it
    static constexpr int BoxLeft = 19, BoxTop = 115, BoxWidth = 244, BoxHeight = 212;
    // The time's strip: below the tabs, between the corner marks, centred on the window.
    static constexpr int TimeLeft = 20, TimeTop = 346, TimeWidth = 242, TimeHeight = 11;
    // The sound outputs (after Open).
    ChipOutput& ChipMusicOutput() { return *output_; }
    TrackerOutput* Tracker() { return tracker_.get(); }
    bool TrackerReady() const { return tracker_ && tracker_->DeviceOpen(); }

private:
    template <typename F>
    void Guarded(F&& command);
    void ShowError(const std::string& text);
    void Flush(const Control& control);
    // Opens the tracker output; when its device fails, says so (audio::CannotOpenDevice); the
    // output tries again in the background and whenever a tracker entry is played.
    void StartTrackerOutput();
    void BuildContent(Font& font);
    void ShowTransport(TransportChange change);
    void SetApplicationTitle(const std::string& title);
    void PauseKey();
    void SceneMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void TakeSceneClick();
    bool ListShown() const { return shownScene_ < ListScenes; }
    void ShowTab(int32_t scene);
    void OnPaintBoxMouseEnter();
    void OnPaintBoxMouseLeave();
    void OnPaintBoxMouseMove(int x, int y);
    void OnPaintBoxClick();
    void OnPaintBoxDoubleClick();
    void OnDisplayTick();
    Control* ControlAt(int x, int y);
    bool InBox(int x, int y) const {
        return x >= BoxLeft && y >= BoxTop && x < BoxLeft + BoxWidth && y < BoxTop + BoxHeight;
    }
    void AfterEvent();
    void Drag();
    void DragTo(int screenX, int screenY);
    std::pair<int, int> PointerInBox() const { return {pointerX_ - BoxLeft, pointerY_ - BoxTop}; }

    platform::Window* window_;
    platform::MessageQueue& queue_;
    Settings settings_;
    MediaControls* media_ = nullptr;
    UserSettingsFile* keptSettings_ = nullptr;
    bool terminated_ = false;
    bool displayTickEnabled_ = false;
    gfx::Bitmap32 surface_;
    gfx::Bitmap32 background_;
    gfx::Bitmap32 box_;
    WindowFace face_;
    int32_t fadingScene_ = -1;
    int32_t shownScene_ = 0;
    std::string title_;  // the application title (UTF-8)
    // The generator every scene's scatter comes from, in the order they are built; declared before the
    // lists that keep drawing from it.
    ScatterRandom random_;
    // The tracker songs' sound device and mixer; declared before the transport, whose tracker players
    // use it.
    std::unique_ptr<TrackerOutput> tracker_;
    std::array<std::unique_ptr<PlayList>, ListScenes> lists_;
    std::unique_ptr<SceneGroup> creditsGroup_;
    halvaren::Transport transport_;
    std::unique_ptr<Font> font_;
    // After the transport and the lists: it may tell the transport that an entry leaves.
    std::unique_ptr<OwnMusicList> ownMusic_;
    // The chip-music output and its engine; declared after the players whose modules its device
    // plays, so that it closes first.
    std::unique_ptr<ChipOutput> output_;

    std::vector<Control*> controls_;
    Control* hover_ = nullptr;
    Control* captured_ = nullptr;
    int capturedButton_ = 0;  // the mouse button that pressed captured_
    bool boxHover_ = false, boxPressed_ = false, boxDoubled_ = false;
    bool messagePressed_ = false;  // the left button went down on a shown message
    bool answeredByClick_ = false;  // the last click answered a message
    int zoom_ = 1;
    int largeZoom_ = 2;  // where Ctrl+D goes from 1
    bool dragging_ = false;
    int pointerX_ = -1, pointerY_ = -1;  // where the pointer was at the last mouse event
    int dragMouseX_ = 0, dragMouseY_ = 0, dragWindowX_ = 0, dragWindowY_ = 0;
    int dragGlobalX_ = 0, dragGlobalY_ = 0;  // the system's pointer position the drag last followed
    std::mutex errorsMutex_;
    std::deque<std::string> errors_;
    bool open_ = false;
    bool boxAtRest_ = false;  // the box was last composed at rest, as boxKey_ tells
    uint64_t boxKey_ = 0;
};

}  // namespace halvaren
