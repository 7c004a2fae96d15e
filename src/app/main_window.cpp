#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/content.h"
#include "app/key_help.h"
#include "app/user_settings.h"
#include "audio/chip_output.h"
#include "audio/sound_server.h"
#include "module/module_file.h"
#include "player/media_controls.h"
#include "tracker/tracker.h"

namespace halvaren {

namespace {

constexpr gfx::Color32 BoxGrey = gfx::Argb(44, 44, 44);

}  // namespace

MainWindow::MainWindow(platform::Window* window, platform::MessageQueue& queue, Settings settings)
    : window_(window), queue_(queue), settings_(std::move(settings)) {
    surface_.SetSize(FormWidth, FormHeight, 0xFF000000);
    if (window_) window_->SetFrame({surface_.Bits(), surface_.Width(), surface_.Height()});
    box_.SetSize(BoxWidth, BoxHeight, BoxGrey);
    title_ = ApplicationTitle;
    transport_.OnChange = [this](TransportChange change) { ShowTransport(change); };
    // Before any kept settings are told: the modes come from them.
    transport_.SetRepeat(settings_.Repeat);
    transport_.SetShuffle(settings_.Shuffle);
    transport_.ApplyMasterVolume = [this](float volume) {
        if (output_) output_->SetMasterVolume(volume);
        if (tracker_) tracker_->SetMasterVolume(volume);
    };
}

MainWindow::~MainWindow() {
    if (open_) Close();
    // An Open that threw halfway leaves the outputs running: stop them before the members their
    // threads report to are gone.
    if (tracker_) tracker_->Close();
    if (output_) output_->Close();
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
    std::fprintf(stderr, "halvaren: %s\n", PrintableText(text).c_str());  // names may hold control bytes
    face_.Messages.Push(text);
}

void MainWindow::QueueError(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(errorsMutex_);
        errors_.push_back(text);
    }
    queue_.Post(WindowMessage::ShowError);
}

// Only a frame that changed is presented: at rest the window costs next to nothing.
void MainWindow::Flush(const Control& control) {
    if (Surface().Draw(control.Left, control.Top, control.Buffer) && window_) window_->Invalidate();
}

// ---- creation and destruction

void MainWindow::Open() {
    // One chip at the player's volume of 40 (the volume slider does not change it); the engine renders
    // with its closed-form routine, sample for sample the same as rendering tick by tick.
    output_ = std::make_unique<ChipOutput>(ChipOutputSetup{
        .Engine = {.SampleRate = 44100, .ChipCount = 1, .Volume = 40},
        .DeviceName = settings_.ChipDevice,
        .Reporter = [this](const std::string& text) { QueueError(text); },
        .OnEnd = [this] { queue_.Post(WindowMessage::SongEnded); },  // on the audio thread: hands over only
    });
    StartTrackerOutput();

    background_ = LoadPicture("background");
    Surface().Draw(0, 0, background_);
    auto flush = [this](const Control& c) { Flush(c); };
    auto addTab = [&](SceneTab& tab, const std::string& base, Location place, bool selected, int32_t scene) {
        tab.Setup({base + "_normal", base + "_hover", base + "_selected"}, selected, place);
        tab.OnFlush = flush;
        tab.OnTabClick = [this, scene](SceneTab&) { ShowScene(scene, 0); };
        face_.Tabs.Add(tab);
        controls_.push_back(&tab);
    };
    addTab(face_.AYTab, "ay", {.Left = 17, .Top = 329}, true, ChipScene);
    addTab(face_.ITTab, "it", {.Left = 96, .Top = 329}, false, TrackerScene);
    addTab(face_.OwnTab, "own", {.Left = 159, .Top = 329}, false, OwnScene);
    addTab(face_.CreditsTab, "cred", {.Left = 214, .Top = 329}, false, CreditsScene);
    auto addButton = [&](Button& button, const std::string& base, Location place, void (MainWindow::*click)(),
                         bool latching) {
        button.Setup({base + "_normal", base + "_hover", base + "_click"}, latching, place);
        button.OnFlush = flush;
        button.OnButtonClick = [this, click](Button&) { (this->*click)(); };
        controls_.push_back(&button);
    };
    addButton(face_.PrevButton, "prev", {.Left = 17, .Top = 73}, &MainWindow::PrevClick, false);
    addButton(face_.PlayButton, "play", {.Left = 49, .Top = 73}, &MainWindow::PlayClick, false);
    addButton(face_.PauseButton, "pause", {.Left = 82, .Top = 73}, &MainWindow::PauseClick, true);
    addButton(face_.StopButton, "stop", {.Left = 114, .Top = 73}, &MainWindow::StopClick, false);
    addButton(face_.NextButton, "next", {.Left = 146, .Top = 73}, &MainWindow::NextClick, false);
    face_.MinimizeButton.Setup({"minimize_normal", "minimize_hover", "minimize_click"}, false, {.Left = 216, .Top = 2});
    face_.MinimizeButton.OnFlush = flush;
    face_.MinimizeButton.OnButtonClick = [this](Button&) {
        if (window_) window_->Minimize();
    };
    controls_.push_back(&face_.MinimizeButton);
    face_.CloseButton.Setup({"close_normal", "close_hover", "close_click"}, false, {.Left = 240, .Top = 2});
    face_.CloseButton.OnFlush = flush;
    face_.CloseButton.OnButtonClick = [this](Button&) { CloseRequested(); };
    controls_.push_back(&face_.CloseButton);

    // The slider is the program's master volume, for both outputs.
    face_.VolumeSlider.Setup({"volume_empty", "volume_full"}, {.Value = std::clamp(settings_.VolumePercent, 0, 100), .Min = 0,
                                                         .Max = 100, .Place = {.Left = 189, .Top = 73}});  // percent
    face_.VolumeSlider.OnFlush = flush;
    face_.VolumeSlider.OnSliderClick = [this](Slider& slider) { transport_.SetVolumePercent(slider.Value); };
    face_.VolumeSlider.Clickable = true;
    transport_.SetVolumePercent(settings_.VolumePercent);  // both outputs start at it
    face_.TimeSlider.Setup({"time_empty", "time_full"}, {.Value = 0, .Min = 0, .Max = 100, .Place = {.Left = 19, .Top = 59}});
    face_.TimeSlider.OnFlush = flush;
    face_.TimeSlider.OnSliderClick = [this](Slider& slider) { transport_.Seek(slider.Value); };
    face_.TimeSlider.Clickable = false;
    face_.Indicator.Setup({"ind_empty", "ind_full"}, {.Left = 22, .Top = 99});
    face_.Indicator.OnFlush = flush;
    controls_.push_back(&face_.VolumeSlider);
    controls_.push_back(&face_.TimeSlider);
    controls_.push_back(&face_.Indicator);

    font_ = std::make_unique<Font>("FONT");
    font_->Prepare();
    face_.Messages.Setup(*font_, ProgramName, BoxWidth, BoxHeight);
    face_.Info.Setup({"info", "it", "ay"}, {.Left = 17, .Top = 33}, *font_);
    face_.Info.OnFlush = flush;
    controls_.push_back(&face_.Info);
    // Not among the controls: a press on the strip drags the window as the painted background does.
    face_.Time.OnFlush = flush;
    face_.Time.Setup(background_, {.Left = TimeLeft, .Top = TimeTop}, TimeWidth, TimeHeight, *font_);

    BuildContent(*font_);
    for (Control* c : controls_) c->Paint();
    open_ = true;
}

void MainWindow::StartTrackerOutput() {
    tracker_.reset();
    tracker_ = std::make_unique<TrackerOutput>(
        settings_.TrackerDevice, [this](const std::string& text) { QueueError(text); }, TrackerDeviceWait::Yes);
    tracker_->UpdateStreaming();  // nothing plays yet: the device rests
    // Queued: the message appears once the window shows its face. The output goes on trying.
    if (!tracker_->DeviceOpen()) QueueError(audio::CannotOpenDevice(tracker_->OpenError()));
}

void MainWindow::BuildContent(Font& font) {
    auto entries = [](const auto& table, SongKind kind) {
        std::vector<PlayListItem> items;
        for (const ContentEntry& e : table) items.emplace_back(e.FileName, e.Title, e.LengthText, kind);
        return items;
    };
    auto list = [&](const auto& table, SongKind kind) {
        return std::make_unique<PlayList>(font, random_, BoxHeight, entries(table, kind), settings_.MusicFolder);
    };
    lists_[ChipScene] = list(ChipMusicContent, SongKind::Chip);
    lists_[TrackerScene] = list(TrackerContent, SongKind::Tracker);
    std::vector<std::string> credits(CreditsContent.begin(), CreditsContent.end());
    std::vector<std::unique_ptr<Scene>> scenes;
    const SceneSetup creditsSetup{.Color = CreditsYellow, .BoxHeight = BoxHeight, .Align = LineAlign::Scroller};
    scenes.push_back(std::make_unique<Scene>(font, creditsSetup, credits, random_));
    creditsGroup_ = std::make_unique<SceneGroup>(std::move(scenes));
    // The own list comes last: the disk's scenes draw their scatter from the window's generator first,
    // as they always have.
    lists_[OwnScene] = std::make_unique<PlayList>(font, random_, BoxHeight, std::vector<PlayListItem>{}, "");
    for (int32_t i = 0; i < ListScenes; ++i)
        transport_.Attach(i, *lists_[size_t(i)], std::make_unique<AYPlayer>(*output_, queue_),
                          std::make_unique<ModPlayer>(tracker_.get(), queue_));
    ownMusic_ = std::make_unique<OwnMusicList>(*lists_[OwnScene], OwnListSetup{
        .FilePath = settings_.OwnMusicList,
        .Wake = [this] { queue_.Post(WindowMessage::OwnMusic); },  // on the scanner's thread: posts only
        .Note = [this](const std::string& text) { ShowError(text); },
        .Play = [this](int32_t entry) {
            ShowTab(OwnScene);
            Guarded([&] { transport_.PlayEntry(OwnScene, entry); });
        },
        .BeforeRemove = [this](const PlayListItem& item) { transport_.Forget(OwnScene, item); },
    });
    fadingScene_ = -1;
    shownScene_ = 0;
    transport_.SetShownList(shownScene_);
}

void MainWindow::Close() {
    open_ = false;
    if (ownMusic_) ownMusic_->Save();
    output_->Close();
    if (tracker_) tracker_->Close();
}

// ---- window operations

void MainWindow::ShowScene(int32_t index, int32_t startFrame) {
    if (index == shownScene_) return;
    fadingScene_ = shownScene_;
    shownScene_ = index;
    transport_.SetShownList(index < ListScenes ? index : -1);
    SceneGroupAt(fadingScene_).SetFrame(90 - startFrame);
    SceneGroupAt(shownScene_).SetFrame(startFrame);
}

// The scene with its tab lit, as a click on the tab shows it.
void MainWindow::ShowTab(int32_t scene) {
    ShowScene(scene, 0);
    face_.Tabs.Select(size_t(scene));
}

void MainWindow::FinishFade() {
    if (fadingScene_ >= 0) SceneGroupAt(fadingScene_).SetFrame(0);
    SceneGroupAt(shownScene_).SetFrame(90);
}

void MainWindow::SceneMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y) {
    for (int32_t i = 0; i <= CreditsScene; ++i) SceneGroupAt(i).SetMouse(inside, clicked, doubleClicked, x, y);
}

void MainWindow::OpenPaths(const std::vector<std::string>& paths) {
    if (ownMusic_) ownMusic_->Open(paths, true);
}

// A double-click that the shown list's titles can answer starts that entry now; one they cannot
// answer yet (the list still flies in) waits for a later tick.
void MainWindow::TakeSceneClick() {
    if (!ListShown()) return;
    const int32_t entry = lists_[size_t(shownScene_)]->TakeDoubleClick();
    if (entry >= 0) transport_.PlayEntry(shownScene_, entry);
}

// The pause button has latched or unlatched itself already; on an idle list that look is all.
void MainWindow::PauseClick() { transport_.TogglePause(); }

// Space and C pause or resume what plays; with nothing playing there is nothing to pause, and the
// button stays as it is.
void MainWindow::PauseKey() { transport_.TogglePause(); }

void MainWindow::SetZoom(int factor) {
    factor = std::clamp(factor, 1, 3);
    if (factor == zoom_) return;
    if (window_ && !window_->SetScale(factor)) return;
    zoom_ = factor;
    if (factor > 1) largeZoom_ = factor;
    if (OnZoomChanged) OnZoomChanged(factor);
}

// What the face shows follows the transport, within the command that changed it.
void MainWindow::ShowTransport(TransportChange change) {
    SetApplicationTitle(transport_.Title());
    switch (change) {
        case TransportChange::Started: {
            const PlayListItem& item = *transport_.PlayingItem();
            face_.PauseButton.Unlatch();  // a song that starts is not paused
            face_.TimeSlider.Max = item.LengthFramesOrMilliseconds;
            face_.TimeSlider.SetValue(0);
            face_.TimeSlider.Clickable = true;
            face_.Info.SetSong(item.Title, item.Kind == SongKind::Chip ? 1 : 0);
            face_.Time.SetTime(transport_.PositionMicroseconds(), transport_.LengthMicroseconds());
            break;
        }
        case TransportChange::NothingPlays:
            face_.PauseButton.Unlatch();
            face_.Info.SetSong("", 0);
            face_.Time.Clear();
            face_.TimeSlider.SetValue(0);
            face_.TimeSlider.Clickable = false;
            break;
        case TransportChange::Stopped:
            face_.PauseButton.Unlatch();
            face_.Info.SetSong("", 0);
            face_.Time.Clear();
            break;
        case TransportChange::PauseToggled:
            if (face_.PauseButton.Latched != (transport_.Status() == PlayStatus::Paused))
                face_.PauseButton.ToggleLatch();
            break;
        case TransportChange::Volume:
            face_.VolumeSlider.SetValue(transport_.VolumePercent());
            if (keptSettings_) keptSettings_->SetVolumePercent(transport_.VolumePercent());
            break;
        case TransportChange::PlayMode:  // the face does not show it; the settings keep it
            if (keptSettings_) {
                keptSettings_->SetRepeat(transport_.Repeat());
                keptSettings_->SetShuffle(transport_.Shuffle());
            }
            break;
    }
}

void MainWindow::CycleRepeat() {
    const RepeatMode next = transport_.Repeat() == RepeatMode::Off   ? RepeatMode::One
                         : transport_.Repeat() == RepeatMode::One ? RepeatMode::List
                                                               : RepeatMode::Off;
    transport_.SetRepeat(next);
    face_.Messages.Notify(next == RepeatMode::One    ? "Repeat: one song"
                          : next == RepeatMode::List ? "Repeat: the list"
                                                  : "Repeat: off");
}

void MainWindow::ToggleShuffle() {
    transport_.SetShuffle(!transport_.Shuffle());
    face_.Messages.Notify(transport_.Shuffle() ? "Shuffle on" : "Shuffle off");
}

void MainWindow::ShowKeys() {
    for (const std::string& page : KeyHelpPages(MessagePanel::MaxTextLines)) face_.Messages.Push(page);
}

void MainWindow::SetApplicationTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    if (window_) window_->SetTitle(title);
}

// ---- the command table

void MainWindow::OnKeyDown(platform::Key key, bool ctrl, bool shift) {
    using namespace platform;
    // Return, Space and Esc answer a message that is shown; the other keys go on to the player. Return
    // and Space turn the key help's pages; Esc closes the help, whatever page it shows.
    if (face_.Messages.Visible() && (key == Key::Return || key == Key::Space || key == Key::Escape)) {
        if (key == Key::Escape) {
            const std::vector<std::string> pages = KeyHelpPages(MessagePanel::MaxTextLines);
            auto helpShown = [&] { return std::find(pages.begin(), pages.end(), face_.Messages.Text()) != pages.end(); };
            if (helpShown()) {
                while (face_.Messages.Visible() && helpShown()) face_.Messages.Dismiss();
                return;
            }
        }
        face_.Messages.Dismiss();
        return;
    }
    if (ctrl && key == Key('D')) {
        ToggleZoom();
        return;
    }
    switch (key) {
        case Key::Tab:
            if (ctrl) {
                int32_t tab = shownScene_ + (shift ? -1 : 1);
                if (tab > CreditsScene) tab = 0;
                if (tab < 0) tab = CreditsScene;
                ShowTab(tab);
            } else {
                FinishFade();
            }
            break;
        case Key::Return:
            // The cursor's entry starts now; its burst is the picture of that.
            if (ListShown() && lists_[size_t(shownScene_)]->Cursor() >= 0) {
                PlayList& list = *lists_[size_t(shownScene_)];
                list.Select(list.Cursor(), true);
                transport_.PlayEntry(shownScene_, list.Cursor());
            }
            break;
        case Key::Escape: CloseRequested(); break;
        case Key::Plus:
            if (ctrl) SetZoom(zoom_ + 1);
            break;
        case Key::Minus:
            if (ctrl) SetZoom(zoom_ - 1);
            break;
        case Key::Space: PauseKey(); break;
        case Key::PageUp: PrevClick(); break;
        case Key::PageDown: NextClick(); break;
        case Key::Left: transport_.ChangeVolume(ctrl ? -1 : -10); break;
        case Key::Up:
            if (ListShown()) lists_[size_t(shownScene_)]->CursorUp();
            break;
        case Key::Right: transport_.ChangeVolume(ctrl ? 1 : 10); break;
        case Key::Down:
            if (ListShown()) lists_[size_t(shownScene_)]->CursorDown();
            break;
        case Key::F1: ShowKeys(); break;
        case Key::Comma: transport_.SeekBy(-SeekStepMicroseconds); break;
        case Key::Period: transport_.SeekBy(SeekStepMicroseconds); break;
        case Key::MediaPlayPause: transport_.PlayPause(); break;
        case Key::MediaStop: StopClick(); break;
        case Key::MediaNext: NextClick(); break;
        case Key::MediaPrevious: PrevClick(); break;
        case Key::Delete:
            // Only the own list's entries can leave it; the disk's lists stay as they are.
            if (shownScene_ == OwnScene && ownMusic_) ownMusic_->Remove(lists_[OwnScene]->Cursor());
            break;
        default: break;
    }
}

void MainWindow::OnKeyPress(char key) {
    switch (key >= 'a' && key <= 'z' ? char(key - 32) : key) {
        case 'B': NextClick(); break;
        case 'C': PauseKey(); break;
        case 'V': StopClick(); break;
        case 'R': CycleRepeat(); break;
        case 'S': ToggleShuffle(); break;
        case 'X': PlayClick(); break;
        case '?': ShowKeys(); break;
        case 'Z': PrevClick(); break;
        default: break;
    }
}

void MainWindow::OnMouseWheel(int delta, bool ctrl) {
    if (delta == 0) return;
    // Over a list longer than the box the wheel turns its pages; everywhere else it is the volume.
    if (ListShown() && InBox(pointerX_, pointerY_) && lists_[size_t(shownScene_)]->Count() > lists_[size_t(shownScene_)]->PageSize()) {
        lists_[size_t(shownScene_)]->TurnPage(delta > 0 ? -1 : 1);
        return;
    }
    const int32_t step = ctrl ? 1 : 10;
    transport_.ChangeVolume(delta > 0 ? step : -step);
}

// ---- the paint box

void MainWindow::OnPaintBoxMouseEnter() { SceneMouse(true, false, false, -1, -1); }
void MainWindow::OnPaintBoxMouseLeave() { SceneMouse(false, false, false, -1, -1); }

void MainWindow::OnPaintBoxMouseMove(int x, int y) {
    if (ListShown()) lists_[size_t(shownScene_)]->HoverAt(y);
    const bool pending = SceneGroupAt(shownScene_).Scenes[0]->Clicked;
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
    TakeSceneClick();
}

// ---- the display tick

void MainWindow::OnDisplayTick() {
    face_.Messages.Tick();
    if (transport_.Status() != PlayStatus::Stopped) {
        face_.TimeSlider.SetValue(transport_.Position());
        face_.Time.SetTime(transport_.PositionMicroseconds(), transport_.LengthMicroseconds());  // drawn on a new second
        face_.Info.Paint();
        float left = 0, right = 0;
        transport_.Levels(left, right);
        face_.Indicator.SetLevels(left, right);
    } else {
        face_.TimeSlider.SetValue(0);
        face_.Time.Clear();
        face_.Indicator.SetLevels(0, 0);
    }
    // A double-click held while the list flew in is answered once the titles are home, before the
    // box is drawn; the box is drawn whatever that start says.
    Guarded([&] { TakeSceneClick(); });
    // A box at rest is not composed again: the same scenes with the same cursor and selection paint
    // the same picture.
    uint64_t key = 0;
    const bool atRest = (fadingScene_ < 0 || SceneGroupAt(fadingScene_).FlownOut()) && SceneGroupAt(shownScene_).AtRest(key);
    key = (key * 3 + uint64_t(shownScene_)) * 0x100000001B3ULL + face_.Messages.Generation();
    if (ListShown()) key = key * 0x100000001B3ULL + lists_[size_t(shownScene_)]->Generation();
    if (atRest && boxAtRest_ && key == boxKey_) return;
    box_.Clear(BoxGrey);
    if (fadingScene_ >= 0) SceneGroupAt(fadingScene_).DrawFlyOut(box_);
    // The scroller pauses while Shift or the left button is held: asked of the system as it is now.
    SceneGroupAt(shownScene_).Draw(box_, {.Shift = platform::ShiftHeld(), .LeftButton = platform::LeftButtonHeld()});
    face_.Messages.Draw(box_);
    boxAtRest_ = atRest;
    boxKey_ = key;
    if (Surface().Draw(BoxLeft, BoxTop, box_) && window_) window_->Invalidate();
}

// ---- messages

void MainWindow::HandleMessage(const platform::QueuedMessage& message) {
    switch (message.Message) {
        case WindowMessage::SongEnded: transport_.SongEnded(); break;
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
            if (media_) media_->ApplyNext();
            break;
        case WindowMessage::OwnMusic:
            if (ownMusic_) ownMusic_->Update();
            break;
        case WindowMessage::OpenPaths:
            if (window_) window_->RestoreAndRaise();
            OpenPaths(message.Paths);
            break;
        default: break;
    }
}

// ---- routing of the platform's events

Control* MainWindow::ControlAt(int x, int y) {
    for (Control* c : controls_)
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
        Control* over = ControlAt(x, y);
        if (over != hover_) {
            if (hover_) hover_->MouseLeave();
            hover_ = over;
            if (hover_) hover_->MouseEnter();
        }
        // Over a message the box is the message's: the scenes behind it see the pointer leave.
        const bool inBox = !captured_ && !face_.Messages.Visible() && InBox(x, y);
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
            if (Control* c = ControlAt(x, y)) {
                if (captured_) return;
                captured_ = c;
                capturedButton_ = button;
                c->MouseDown(x - c->Left, y - c->Top);
            } else if (button != 1) {
                return;
            } else if (InBox(x, y) && clicks >= 2 && answeredByClick_) {
                answeredByClick_ = false;  // the second click of a double-click that answered a message
            } else if (InBox(x, y) && face_.Messages.Visible()) {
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
        if (Control* c = captured_) {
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
            if (InBox(x, y)) face_.Messages.Dismiss(), answeredByClick_ = true;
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
    if (!displayTickEnabled_) return;
    Guarded([&] {
        if (dragging_) Drag();
        OnDisplayTick();
    });
    AfterEvent();
}

void MainWindow::Message(const platform::QueuedMessage& message) {
    Guarded([&] { HandleMessage(message); });
    AfterEvent();
}

// The desktop hears of what changed; a settled change of the settings is written.
void MainWindow::AfterEvent() {
    Guarded([&] {
        if (media_) media_->Publish();
        if (keptSettings_) keptSettings_->WriteWhenSettled();
        if (ownMusic_) ownMusic_->SaveWhenSettled(OwnMusicList::Clock::now());
    });
}

void MainWindow::Visibility(bool shown) { displayTickEnabled_ = shown; }

MediaWindow MainWindow::MediaHooks() {
    return {.Raise = [this] { HandleMessage({WindowMessage::ShowInstance, {}}); },
            .Quit = [this] { CloseRequested(); },
            .OpenPaths = [this](const std::vector<std::string>& paths) { OpenPaths(paths); }};
}

void MainWindow::FilesDropped(const std::vector<std::string>& paths) {
    Guarded([&] { OpenPaths(paths); });
    AfterEvent();
}

void MainWindow::CloseRequested() {
    terminated_ = true;
    if (window_) window_->Quit();
}

}  // namespace halvaren
