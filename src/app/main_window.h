// The main window: the skinned controls, the paint box with the scenes, the two play lists, the
// command table (buttons, tabs, keys, wheel, mouse in the box), the 20 ms display tick, and the
// messages that end a song.
//
// Contract: window thread only; other threads reach the window through its message queue. Without a
// platform window (tests) everything works the same and nothing reaches a screen.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/window_region.h"
#include "controls/controls.h"
#include "controls/info_panel.h"
#include "controls/message_panel.h"
#include "module/module.h"
#include "output/chip_output.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "playlist/play_list.h"
#include "scenes/font.h"
#include "scenes/scene.h"
#include "tracker/tracker.h"

namespace halvaren {

// The caption of the program's messages.
inline constexpr const char* ProgramName = "Halvaren";

class MediaControls;
class UserSettingsFile;

class MainWindow : public platform::WindowEvents, public TPlayListHost {
public:
    struct TSettings {
        std::string MusicFolder;  // ends with '/'
        std::string ChipDevice;   // the chip-music output's sound device (empty: the default)
        std::string TrackerDevice;
        int32_t VolumePercent = 100;  // the master volume the window starts with
    };
    // `window` may be null (tests).
    MainWindow(platform::Window* window, platform::MessageQueue& queue, TSettings settings);
    ~MainWindow() override;

    void Create();
    void Destroy();
    // Opens the tracker output; when its device fails, says "Can't initialize device: " and SDL's
    // reason; the output tries again in the background and whenever a tracker entry is played.
    void StartTrackerOutput();
    void BuildContent(TPFont& font);

    // Commands.
    void ShowScene(int32_t index, int32_t startFrame);
    void FinishFade();
    void SceneMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void PrevClick();
    void PlayClick();
    void PauseClick();
    void StopClick();
    void NextClick();
    // The media keys' play/pause: pauses or resumes what plays on the active list, else plays.
    void PlayPause();
    void ChangeVolume(int32_t delta);
    void VolumeChanged();
    void TimeSliderClick();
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
    void OnPaintBoxMouseEnter();
    void OnPaintBoxMouseLeave();
    void OnPaintBoxMouseMove(int x, int y);
    void OnPaintBoxClick();
    void OnPaintBoxDoubleClick();
    void OnDisplayTick();
    void HandleMessage(const platform::TMessage& message);

    // TPlayListHost
    void ActivateList(TPlayList& list) override;
    void StopOtherList(TPlayList& list) override;
    void SongStarted(TPlayListItem& item) override;
    void NothingPlays() override;
    void SetApplicationTitle(const std::string& title) override;

    // platform::WindowEvents
    void MouseMove(int x, int y) override;
    void MouseButton(bool down, int button, int clicks, int x, int y) override;
    void MouseLeftWindow() override;
    void Wheel(int delta) override;
    void KeyDown(platform::Key key, bool ctrl, bool shift) override;
    void KeyPress(char upper) override;
    void Tick() override;
    void Message(const platform::TMessage& message) override;
    void Visibility(bool shown) override;
    void CloseRequested() override;

    // Reports an error on the message panel (any thread: the text is queued for the window's thread).
    void QueueError(const std::string& text);
    // Where errors go instead of the panel when set (tests catch them here).
    std::function<void(const std::string&)> OnError;
    TMessagePanel Messages;
    bool Terminated = false;
    // Set by the owner, or null: the desktop's media controls (take their commands on
    // WindowMessage::MediaCommand, published after every message and tick) and the settings kept
    // between runs (told of volume changes, written once settled).
    MediaControls* Media = nullptr;
    UserSettingsFile* KeptSettings = nullptr;
    uint64_t Seeks = 0;  // jumps of the position so far (the time slider, the media controls)

    // The window's surface (the platform window's frame, or a bitmap of our own without one).
    platform::Bitmap32& Surface() { return window_ ? window_->Frame() : surface_; }
    platform::Bitmap32 Background;
    platform::Bitmap32 box;
    static constexpr int BoxLeft = 19, BoxTop = 115, BoxWidth = 244, BoxHeight = 212;
    bool DisplayTickEnabled = false;
    TPlayerTabs Tabs;
    TPlayerTab AYTab, ITTab, CreditsTab;
    TPlayerButton PrevButton, PlayButton, PauseButton, StopButton, NextButton, MinimizeButton, CloseButton;
    TPlayerSlider VolumeSlider, TimeSlider;
    TPlayerIndicator Indicator;
    TPlayerInfo Info;
    std::array<TSceneGroup*, 3> SceneGroups{};
    // The tracker songs' sound device and mixer; declared before the play lists, whose tracker player
    // uses it.
    std::unique_ptr<TrackerOutput> Tracker;
    bool TrackerReady() const { return Tracker && Tracker->DeviceOpen(); }
    std::array<std::unique_ptr<TPlayList>, 2> PlayLists;
    std::unique_ptr<TSceneGroup> CreditsGroup;
    int32_t FadingScene = -1;
    int32_t ShownScene = 0;
    int32_t ActiveList = 0;
    std::string Title;  // the application title (Windows-1251)
    std::unique_ptr<TPFont> Font;
    // The chip-music output and its engine; declared after what its thread plays, so that it stops
    // first.
    std::unique_ptr<ChipOutput> Output;

private:
    template <typename F>
    void Guarded(F&& command);
    void ShowError(const std::string& text);
    void Flush(const TControl& control);
    TControl* ControlAt(int x, int y);
    bool InBox(int x, int y) const {
        return x >= BoxLeft && y >= BoxTop && x < BoxLeft + BoxWidth && y < BoxTop + BoxHeight;
    }
    void AfterEvent();
    void Drag();
    void DragTo(int screenX, int screenY);
    std::pair<int, int> PointerInBox() const { return {pointerX_ - BoxLeft, pointerY_ - BoxTop}; }

    platform::Window* window_;
    platform::MessageQueue& queue_;
    TSettings settings_;
    platform::Bitmap32 surface_;
    std::vector<TControl*> controls_;
    TControl* hover_ = nullptr;
    TControl* captured_ = nullptr;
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
    bool created_ = false;
    bool boxAtRest_ = false;  // the box was last composed at rest, as boxKey_ tells
    uint64_t boxKey_ = 0;
};

}  // namespace halvaren
