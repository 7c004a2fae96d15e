#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/content.h"
#include "app/media_controls.h"
#include "app/user_settings.h"
#include "chip/ay_chip.h"
#include "engine/render.h"
#include "module/module_file.h"
#include "output/chip_output.h"
#include "tracker/tracker.h"

namespace halvaren {

namespace {

// The scroller's pause reads the keyboard and the mouse through SDL.
class SdlInputState : public TInputState {
public:
    bool ShiftDown() const override { return platform::ShiftHeld(); }
    bool LeftButtonDown() const override { return platform::LeftButtonHeld(); }
};
SdlInputState sdlInput;

constexpr platform::TColor32 BoxGrey = platform::Color32(44, 44, 44);

}  // namespace

MainWindow::MainWindow(platform::Window* window, platform::MessageQueue& queue, TSettings settings)
    : window_(window), queue_(queue), settings_(std::move(settings)) {
    surface_.SetSize(FormWidth, FormHeight, 0xFF000000);
    box.SetSize(BoxWidth, BoxHeight, BoxGrey);
    Title = ApplicationTitle;
}

MainWindow::~MainWindow() {
    if (created_) Destroy();
    // A Create that threw halfway leaves the outputs running: stop them before the members their
    // threads report to are gone.
    if (Tracker) Tracker->Close();
    if (Output) Output->Close();
}

template <typename F>
void MainWindow::Guarded(F&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowError(e.what());  // the command stays incomplete; the program goes on
    }
}

// The message goes to the panel over the paint box (and to stderr, for whoever started the player
// from a terminal); nothing waits for it to be read.
void MainWindow::ShowError(const std::string& text) {
    if (OnError) {
        OnError(text);
        return;
    }
    std::fprintf(stderr, "halvaren: %s\n", text.c_str());
    Messages.Push(text);
}

void MainWindow::QueueError(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(errorsMutex_);
        errors_.push_back(text);
    }
    queue_.Post(WindowMessage::ShowError);
}

// Only a frame that changed is presented: at rest the window costs next to nothing.
void MainWindow::Flush(const TControl& control) {
    if (Surface().Draw(control.Left, control.Top, control.Buffer) && window_) window_->Invalidate();
}

// ---- creation and destruction

void MainWindow::Create() {
    // One chip at the player's volume of 40 (the volume slider does not change it); the engine renders
    // with its closed-form routine, sample for sample the same as rendering tick by tick.
    Output = std::make_unique<ChipOutput>(TChipOutputSetup{
        .Engine = {.SampleRate = 44100, .ChipCount = 1, .Volume = 40},
        .DeviceName = settings_.ChipDevice,
        .Reporter = [this](const std::string& text) { QueueError(text); },
        .OnEnd = [this] { queue_.Post(WindowMessage::SongEnded); },  // on the audio thread: hands over only
    });
    StartTrackerOutput();

    Background = LoadPicture("background");
    Surface().Draw(0, 0, Background);
    auto flush = [this](const TControl& c) { Flush(c); };
    auto addTab = [&](TPlayerTab& tab, const std::string& base, TPlace place, bool selected, int32_t scene) {
        tab.Setup({base + "_normal", base + "_hover", base + "_selected"}, selected, place);
        tab.OnFlush = flush;
        tab.OnTabClick = [this, scene](TPlayerTab&) { ShowScene(scene, 0); };
        Tabs.Add(tab);
        controls_.push_back(&tab);
    };
    addTab(AYTab, "ay", {.Left = 17, .Top = 329}, true, 0);
    addTab(ITTab, "it", {.Left = 96, .Top = 329}, false, 1);
    addTab(CreditsTab, "cred", {.Left = 159, .Top = 329}, false, 2);
    auto addButton = [&](TPlayerButton& button, const std::string& base, TPlace place, void (MainWindow::*click)(),
                         bool latching) {
        button.Setup({base + "_normal", base + "_hover", base + "_click"}, latching, place);
        button.OnFlush = flush;
        button.OnButtonClick = [this, click](TPlayerButton&) { (this->*click)(); };
        controls_.push_back(&button);
    };
    addButton(PrevButton, "prev", {.Left = 17, .Top = 73}, &MainWindow::PrevClick, false);
    addButton(PlayButton, "play", {.Left = 49, .Top = 73}, &MainWindow::PlayClick, false);
    addButton(PauseButton, "pause", {.Left = 82, .Top = 73}, &MainWindow::PauseClick, true);
    addButton(StopButton, "stop", {.Left = 114, .Top = 73}, &MainWindow::StopClick, false);
    addButton(NextButton, "next", {.Left = 146, .Top = 73}, &MainWindow::NextClick, false);
    MinimizeButton.Setup({"minimize_normal", "minimize_hover", "minimize_click"}, false, {.Left = 216, .Top = 2});
    MinimizeButton.OnFlush = flush;
    MinimizeButton.OnButtonClick = [this](TPlayerButton&) {
        if (window_) window_->Minimize();
    };
    controls_.push_back(&MinimizeButton);
    CloseButton.Setup({"close_normal", "close_hover", "close_click"}, false, {.Left = 240, .Top = 2});
    CloseButton.OnFlush = flush;
    CloseButton.OnButtonClick = [this](TPlayerButton&) { CloseRequested(); };
    controls_.push_back(&CloseButton);

    // The slider is the program's master volume, for both outputs.
    VolumeSlider.Setup({"volume_empty", "volume_full"}, {.Value = std::clamp(settings_.VolumePercent, 0, 100), .Min = 0,
                                                         .Max = 100, .Place = {.Left = 189, .Top = 73}});  // percent
    VolumeSlider.OnFlush = flush;
    VolumeSlider.OnSliderClick = [this](TPlayerSlider&) { VolumeChanged(); };
    VolumeSlider.Clickable = true;
    VolumeChanged();  // both outputs start at the slider's volume
    TimeSlider.Setup({"time_empty", "time_full"}, {.Value = 0, .Min = 0, .Max = 100, .Place = {.Left = 19, .Top = 59}});
    TimeSlider.OnFlush = flush;
    TimeSlider.OnSliderClick = [this](TPlayerSlider&) { TimeSliderClick(); };
    TimeSlider.Clickable = false;
    Indicator.Setup({"ind_empty", "ind_full"}, {.Left = 22, .Top = 99});
    Indicator.OnFlush = flush;
    controls_.push_back(&VolumeSlider);
    controls_.push_back(&TimeSlider);
    controls_.push_back(&Indicator);

    Font = std::make_unique<TPFont>("FONT");
    Font->Prepare();
    Messages.Setup(*Font, ProgramName, BoxWidth, BoxHeight);
    Info.Setup({"info", "it", "ay"}, {.Left = 17, .Top = 33}, *Font);
    Info.OnFlush = flush;
    controls_.push_back(&Info);

    BuildContent(*Font);
    ActiveList = 0;
    SetInputState(&sdlInput);
    SetPointerSource([this]() {
        int x = 0, y = 0, wx = 0, wy = 0;
        bool left = false;
        platform::GlobalMouse(x, y, left);
        if (!window_) return std::pair<int, int>(x, y);
        window_->Position(wx, wy);
        const int scale = window_->Scale();
        return std::pair<int, int>((x - wx) / scale, (y - wy) / scale);
    });
    for (TControl* c : controls_) c->Paint();
    created_ = true;
}

void MainWindow::StartTrackerOutput() {
    Tracker.reset();
    Tracker = std::make_unique<TrackerOutput>(
        settings_.TrackerDevice, [this](const std::string& text) { QueueError(text); }, TrackerDeviceWait::Yes);
    Tracker->UpdateStreaming();  // nothing plays yet: the device rests
    // Queued: the message appears once the window shows its face. The output goes on trying.
    if (!Tracker->DeviceOpen()) QueueError("Can't initialize device: " + Tracker->OpenError());
}

void MainWindow::BuildContent(TPFont& font) {
    auto entries = [](const auto& table, uint8_t kind) {
        std::vector<TPlayListItem> items;
        for (const TContentEntry& e : table) items.emplace_back(e.FileName, e.Title, e.LengthText, kind);
        return items;
    };
    auto list = [&](const auto& table, uint8_t kind) {
        return std::make_unique<TPlayList>(font, BoxHeight, entries(table, kind), settings_.MusicFolder, *this,
                                           std::make_unique<TAYPlayer>(*Output, queue_),
                                           std::make_unique<TModPlayer>(Tracker.get(), queue_));
    };
    PlayLists[0] = list(ChipMusicContent, KindChipMusic);
    PlayLists[1] = list(TrackerContent, KindTracker);
    SceneGroups[0] = PlayLists[0]->Scenes.get();
    SceneGroups[1] = PlayLists[1]->Scenes.get();
    std::vector<std::string> credits(CreditsContent.begin(), CreditsContent.end());
    std::vector<std::unique_ptr<TScene>> scenes;
    const TSceneSetup creditsSetup{.Color = CreditsYellow, .BoxHeight = BoxHeight, .Align = AlignScroller};
    scenes.push_back(std::make_unique<TScene>(font, creditsSetup, credits));
    CreditsGroup = std::make_unique<TSceneGroup>(std::move(scenes));
    SceneGroups[2] = CreditsGroup.get();
    FadingScene = -1;
    ShownScene = 0;
}

void MainWindow::Destroy() {
    created_ = false;
    Output->Close();
    if (Tracker) Tracker->Close();
    SetInputState(nullptr);
    SetPointerSource(nullptr);
}

// ---- window operations

void MainWindow::ShowScene(int32_t index, int32_t startFrame) {
    if (index == ShownScene) return;
    FadingScene = ShownScene;
    ShownScene = index;
    SceneGroups[size_t(FadingScene)]->SetFrame(90 - startFrame);
    SceneGroups[size_t(ShownScene)]->SetFrame(startFrame);
}

void MainWindow::FinishFade() {
    if (FadingScene >= 0) SceneGroups[size_t(FadingScene)]->SetFrame(0);
    SceneGroups[size_t(ShownScene)]->SetFrame(90);
}

void MainWindow::SceneMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y) {
    for (TSceneGroup* g : SceneGroups) g->SetMouse(inside, clicked, doubleClicked, x, y);
}

void MainWindow::PrevClick() { PlayLists[size_t(ActiveList)]->Previous(ActiveList == ShownScene); }

void MainWindow::PlayClick() {
    PauseButton.Unlatch();
    PlayLists[size_t(ActiveList)]->Play(ActiveList == ShownScene);
}

void MainWindow::PauseClick() { PlayLists[size_t(ActiveList)]->TogglePause(); }

void MainWindow::StopClick() {
    PauseButton.Unlatch();
    PlayLists[size_t(ActiveList)]->Stop();
    Info.SetSong("", 0);
}

void MainWindow::NextClick() { PlayLists[size_t(ActiveList)]->Next(ActiveList == ShownScene); }

void MainWindow::PlayPause() {
    TPlayList& list = *PlayLists[size_t(ActiveList)];
    if (!list.Playing) {
        PlayClick();
        return;
    }
    PauseClick();
    if (PauseButton.Latched != list.Paused) PauseButton.ToggleLatch();
}

void MainWindow::ChangeVolume(int32_t delta) {
    VolumeSlider.ChangeBy(delta);
    VolumeChanged();
}

void MainWindow::VolumeChanged() {
    const float volume = float(VolumeSlider.Value) / 100.0f;
    Output->SetMasterVolume(volume);
    if (Tracker) Tracker->SetMasterVolume(volume);
    if (KeptSettings) KeptSettings->SetVolumePercent(VolumeSlider.Value);
}

void MainWindow::TimeSliderClick() {
    // Clickable only after a song started; a list made active since then may not have played yet.
    if (TPlayer* player = PlayLists[size_t(ActiveList)]->Player) {
        player->Seek(TimeSlider.Value);
        ++Seeks;
    }
}

void MainWindow::SetZoom(int factor) {
    factor = std::clamp(factor, 1, 3);
    if (factor == zoom_) return;
    if (window_ && !window_->SetScale(factor)) return;
    zoom_ = factor;
    if (factor > 1) largeZoom_ = factor;
    if (OnZoomChanged) OnZoomChanged(factor);
}

void MainWindow::ActivateList(TPlayList& list) {
    ActiveList = &list == PlayLists[0].get() ? 0 : 1;
    PlayLists[size_t(1 - ActiveList)]->Deselect();
}

void MainWindow::StopOtherList(TPlayList& list) {
    TPlayList& other = *PlayLists[&list == PlayLists[0].get() ? 1 : 0];
    if (other.Playing) other.Stop();
}

void MainWindow::SongStarted(TPlayListItem& item) {
    PauseButton.Unlatch();  // a song that starts is not paused
    TimeSlider.Max = item.LengthFramesOrOrders;
    TimeSlider.SetValue(0);
    TimeSlider.Clickable = true;
    Info.SetSong(item.Title, item.Kind == KindChipMusic ? 1 : 0);
}

void MainWindow::NothingPlays() {
    SetApplicationTitle(ApplicationTitle);
    PauseButton.Unlatch();
    Info.SetSong("", 0);
    TimeSlider.SetValue(0);
    TimeSlider.Clickable = false;
}

void MainWindow::SetApplicationTitle(const std::string& title) {
    Title = title;
    if (window_) window_->SetTitle(platform::Cp1251ToUtf8(title));
}

// ---- the command table

void MainWindow::OnKeyDown(platform::Key key, bool ctrl, bool shift) {
    using namespace platform;
    // Return, Space and Esc answer a message that is shown; the other keys go on to the player.
    if (Messages.Visible() && (key == Key::Return || key == Key::Space || key == Key::Escape)) {
        Messages.Dismiss();
        return;
    }
    if (ctrl && key == Key('D')) {
        ToggleZoom();
        return;
    }
    switch (key) {
        case Key::Tab:
            if (ctrl) {
                int32_t tab = ShownScene + (shift ? -1 : 1);
                if (tab > 2) tab = 0;
                if (tab < 0) tab = 2;
                ShowScene(tab, 0);
                Tabs.Select(size_t(tab));
            } else {
                FinishFade();
            }
            break;
        case Key::Return:
            if (ShownScene < 2) PlayLists[size_t(ShownScene)]->PlayCursor();
            break;
        case Key::Escape: CloseRequested(); break;
        case Key::Plus:
            if (ctrl) SetZoom(zoom_ + 1);
            break;
        case Key::Minus:
            if (ctrl) SetZoom(zoom_ - 1);
            break;
        case Key::Space:
            PauseClick();
            PauseButton.ToggleLatch();
            break;
        case Key::PageUp: PrevClick(); break;
        case Key::PageDown: NextClick(); break;
        case Key::Left: ChangeVolume(ctrl ? -1 : -10); break;
        case Key::Up:
            if (ShownScene < 2) PlayLists[size_t(ShownScene)]->CursorUp();
            break;
        case Key::Right: ChangeVolume(ctrl ? 1 : 10); break;
        case Key::Down:
            if (ShownScene < 2) PlayLists[size_t(ShownScene)]->CursorDown();
            break;
        case Key::MediaPlayPause: PlayPause(); break;
        case Key::MediaStop: StopClick(); break;
        case Key::MediaNext: NextClick(); break;
        case Key::MediaPrevious: PrevClick(); break;
        default: break;
    }
}

void MainWindow::OnKeyPress(char key) {
    switch (key >= 'a' && key <= 'z' ? char(key - 32) : key) {
        case 'B': NextClick(); break;
        case 'C':
            PauseClick();
            PauseButton.ToggleLatch();
            break;
        case 'V': StopClick(); break;
        case 'X': PlayClick(); break;
        case 'Z': PrevClick(); break;
        default: break;
    }
}

void MainWindow::OnMouseWheel(int delta, bool ctrl) {
    if (delta == 0) return;
    const int32_t step = ctrl ? 1 : 10;
    ChangeVolume(delta > 0 ? step : -step);
}

// ---- the paint box

void MainWindow::OnPaintBoxMouseEnter() { SceneMouse(true, false, false, -1, -1); }
void MainWindow::OnPaintBoxMouseLeave() { SceneMouse(false, false, false, -1, -1); }

void MainWindow::OnPaintBoxMouseMove(int x, int y) {
    if (ShownScene < 2) PlayLists[size_t(ShownScene)]->HoverAt(y);
    const bool pending = SceneGroups[size_t(ShownScene)]->Scenes[0]->Clicked;
    SceneMouse(true, pending, false, x, y);
}

void MainWindow::OnPaintBoxClick() {
    FinishFade();
    int x = 0, y = 0;
    std::tie(x, y) = PointerInBox();
    SceneMouse(true, true, false, x, y);
}

void MainWindow::OnPaintBoxDoubleClick() {
    int x = 0, y = 0;
    std::tie(x, y) = PointerInBox();
    SceneMouse(true, true, true, x, y);
}

// ---- the display tick

void MainWindow::OnDisplayTick() {
    TPlayList& list = *PlayLists[size_t(ActiveList)];
    if (list.Playing) {
        TimeSlider.SetValue(list.GetPosition());
        Info.Paint();
        float left = 0, right = 0;
        list.GetLevels(left, right);
        if (Output->Paused()) Indicator.SetLevels(0, 0);
        else Indicator.SetLevels(left, right);
    } else {
        TimeSlider.SetValue(0);
        Indicator.SetLevels(0, 0);
    }
    // A box at rest is not composed again: the same scenes with the same cursor and selection paint
    // the same picture.
    uint64_t key = 0;
    const bool atRest = (FadingScene < 0 || SceneGroups[size_t(FadingScene)]->FlownOut()) &&
                        SceneGroups[size_t(ShownScene)]->AtRest(key);
    key = (key * 3 + uint64_t(ShownScene)) * 0x100000001B3ULL + Messages.Generation();
    if (atRest && boxAtRest_ && key == boxKey_) return;
    box.Clear(BoxGrey);
    if (FadingScene >= 0) SceneGroups[size_t(FadingScene)]->DrawFlyOut(box);
    SceneGroups[size_t(ShownScene)]->Draw(box);
    Messages.Draw(box);
    boxAtRest_ = atRest;
    boxKey_ = key;
    if (Surface().Draw(BoxLeft, BoxTop, box) && window_) window_->Invalidate();
}

// ---- messages

void MainWindow::HandleMessage(const platform::TMessage& message) {
    switch (message.Message) {
        case WindowMessage::SongEnded:  // a song ended: the Next command, on this thread
            NextClick();
            break;
        case WindowMessage::ShowError: {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(errorsMutex_);
                if (errors_.empty()) break;
                text = std::move(errors_.front());
                errors_.pop_front();
            }
            ShowError(text);
            break;
        }
        case WindowMessage::ShowInstance:
            if (window_) window_->RestoreAndRaise();
            break;
        case WindowMessage::MediaCommand:
            if (Media) Media->ApplyNext();
            break;
        default: break;
    }
}

// ---- routing of the platform's events

TControl* MainWindow::ControlAt(int x, int y) {
    for (TControl* c : controls_)
        if (c->Contains(x, y)) return c;
    return nullptr;
}

void MainWindow::Drag() {
    int x = 0, y = 0;
    bool left = false;
    platform::GlobalMouse(x, y, left);
    if (!left) {
        dragging_ = false;
        return;
    }
    // Only a pointer the system saw move: its record may lag behind the events' positions.
    if (x == dragGlobalX_ && y == dragGlobalY_) return;
    dragGlobalX_ = x, dragGlobalY_ = y;
    DragTo(x, y);
}

// The window follows the pointer, now at (x, y) on the screen.
void MainWindow::DragTo(int x, int y) {
    if (window_) window_->Move(dragWindowX_ + x - dragMouseX_, dragWindowY_ + y - dragMouseY_);
}

void MainWindow::MouseMove(int x, int y) {
    pointerX_ = x, pointerY_ = y;
    Guarded([&] {
        if (dragging_) {
            // The event says where the pointer is even when it jumps (the system's own record of the
            // pointer may lag behind absolute moves): the window's position plus the event's point.
            int sx = x, sy = y;
            if (window_) window_->PointerOnScreen(sx, sy);
            DragTo(sx, sy);
            return;
        }
        // Enter and leave follow the pointer even while a control holds the button: a pressed button
        // dragged off shows its normal picture, and its pressed one again when the pointer returns.
        TControl* over = ControlAt(x, y);
        if (over != hover_) {
            if (hover_) hover_->MouseLeave();
            hover_ = over;
            if (hover_) hover_->MouseEnter();
        }
        // Over a message the box is the message's: the scenes behind it see the pointer leave.
        const bool inBox = !captured_ && !Messages.Visible() && InBox(x, y);
        if (inBox != boxHover_) {
            boxHover_ = inBox;
            if (inBox) OnPaintBoxMouseEnter();
            else OnPaintBoxMouseLeave();
        }
        if (inBox) OnPaintBoxMouseMove(x - BoxLeft, y - BoxTop);
    });
}

void MainWindow::MouseButton(bool down, int button, int clicks, int x, int y) {
    pointerX_ = x, pointerY_ = y;
    Guarded([&] {
        if (down) {
            // Any button presses a control; the paint box and the background answer the left one.
            if (TControl* c = ControlAt(x, y)) {
                if (captured_) return;
                captured_ = c;
                capturedButton_ = button;
                c->MouseDown(x - c->Left, y - c->Top);
            } else if (button != 1) {
                return;
            } else if (InBox(x, y) && clicks >= 2 && answeredByClick_) {
                answeredByClick_ = false;  // the second click of a double-click that answered a message
            } else if (InBox(x, y) && Messages.Visible()) {
                messagePressed_ = true;  // a click answers the message and reaches nothing behind it
            } else if (InBox(x, y)) {
                boxPressed_ = true;
                boxDoubled_ = clicks >= 2;
                if (boxDoubled_) OnPaintBoxDoubleClick();
            } else if (InsideRegion(x, y) && window_) {
                // The painted background: the window follows the pointer while the button is held.
                bool left = false;
                platform::GlobalMouse(dragMouseX_, dragMouseY_, left);
                dragGlobalX_ = dragMouseX_, dragGlobalY_ = dragMouseY_;
                window_->Position(dragWindowX_, dragWindowY_);
                dragging_ = true;
            }
            return;
        }
        if (TControl* c = captured_) {
            if (button != capturedButton_) return;
            captured_ = nullptr;
            c->MouseUp(x - c->Left, y - c->Top);
            if (c->Contains(x, y)) c->Click();
            MouseMove(x, y);
            return;
        }
        if (button != 1) return;
        dragging_ = false;
        answeredByClick_ = false;
        if (messagePressed_) {
            messagePressed_ = false;
            if (InBox(x, y)) Messages.Dismiss(), answeredByClick_ = true;
            MouseMove(x, y);
            return;
        }
        if (boxPressed_) {
            boxPressed_ = false;
            if (!boxDoubled_ && InBox(x, y)) OnPaintBoxClick();
        }
    });
}

void MainWindow::MouseLeftWindow() {
    Guarded([&] {
        if (captured_ || dragging_) return;
        if (hover_) hover_->MouseLeave();
        hover_ = nullptr;
        if (boxHover_) boxHover_ = false, OnPaintBoxMouseLeave();
    });
}

void MainWindow::Wheel(int delta) {
    Guarded([&] { OnMouseWheel(delta, platform::CtrlHeld()); });
}

void MainWindow::KeyDown(platform::Key key, bool ctrl, bool shift) {
    Guarded([&] { OnKeyDown(key, ctrl, shift); });
}

void MainWindow::KeyPress(char upper) {
    Guarded([&] { OnKeyPress(upper); });
}

void MainWindow::Tick() {
    if (!DisplayTickEnabled) return;
    Guarded([&] {
        if (dragging_) Drag();
        OnDisplayTick();
    });
    AfterEvent();
}

void MainWindow::Message(const platform::TMessage& message) {
    Guarded([&] { HandleMessage(message); });
    AfterEvent();
}

// The desktop hears of what changed; a settled change of the settings is written.
void MainWindow::AfterEvent() {
    Guarded([&] {
        if (Media) Media->Publish();
        if (KeptSettings) KeptSettings->WriteWhenSettled();
    });
}

void MainWindow::Visibility(bool shown) { DisplayTickEnabled = shown; }

void MainWindow::CloseRequested() {
    Terminated = true;
    if (window_) window_->Quit();
}

}  // namespace halvaren
