// The main window's commands and the play lists, with the real engine, the real tracker layer and
// SDL's disk audio driver running flat out; no display is needed (the window runs without a screen).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/content.h"
#include "app/key_help.h"
#include "app/main_window.h"
#include "app/user_settings.h"
#include "audio/chip_output.h"
#include "chip/ay_chip.h"
#include "support/audio_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "tracker/tracker.h"

using namespace halvaren;
using namespace halvaren::test;
using halvaren::platform::Key;
using platform::Key::Down;
using platform::Key::Left;
using platform::Key::PageDown;
using platform::Key::Return;
using platform::Key::Right;
using platform::Key::Space;
using platform::Key::Tab;
using platform::Key::Up;

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        UseAudioDriver("disk");
        Start(MusicDir() + "/");
    }
    void TearDown() override {
        form.reset();
    }
    void Start(const std::string& music, const std::string& trackerDevice = "") {
        form.reset();
        errors.clear();
        MainWindow::Settings s{music, dir.Path("chip.raw"), trackerDevice.empty() ? dir.Path("tracker.raw") : trackerDevice};
        form = std::make_unique<MainWindow>(nullptr, queue, s);
        form->OnError = [this](const std::string& text) { errors.push_back(text); };
        form->Open();
        form->Visibility(true);
        while (auto m = queue.Take()) form->Message(*m);  // what Open queued, as the loop's first pass
    }
    // Runs the window's side for a while: posted messages and the 20 ms tick.
    void Pump(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            while (auto m = queue.Take()) form->Message(*m);
            form->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Runs the window's side until `done` holds; false when it still does not after HangDeadline
    // (what the sound devices do meanwhile depends on the machine, not on the ticks).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + HangDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            Pump(1);
        }
        return true;
    }
    PlayList& List(int i) { return form->Transport().List(i); }
    bool Playing(int i) { return form->Transport().StatusOf(i) != PlayStatus::Stopped; }
    bool Paused(int i) { return form->Transport().StatusOf(i) == PlayStatus::Paused; }
    int32_t Current(int i) { return List(i).Selected(); }  // the entry that plays or that Next moves from
    // A double-click on line `line` of the shown list, as the platform delivers it.
    void DoubleClickLine(int line) {
        const Scene& titles = *form->SceneGroupAt(form->ShownScene()).Scenes[0];
        const int x = MainWindow::BoxLeft + 40, y = MainWindow::BoxTop + 5 + line * titles.LineHeight + titles.LineHeight / 2;
        form->MouseMove(x, y);
        form->MouseButton(true, 1, 1, x, y);
        form->MouseButton(false, 1, 1, x, y);
        form->MouseButton(true, 1, 2, x, y);
        form->MouseButton(false, 1, 2, x, y);
    }
    // A click of the left button on a control, the pointer at `x` inside it.
    void ClickControl(const Control& control, int x) {
        const int wx = control.Left + x, wy = control.Top + control.Height() / 2;
        form->MouseMove(wx, wy);
        form->MouseButton(true, 1, 1, wx, wy);
        form->MouseButton(false, 1, 1, wx, wy);
    }

    TempDir dir;
    platform::MessageQueue queue;
    std::unique_ptr<MainWindow> form;
    std::vector<std::string> errors;
};

}  // namespace

TEST(WindowRegion, CornersAreCutInSteps) {
    const struct {
        int X, Y;
        bool Inside;
    } points[] = {{0, 0, false}, {11, 1, true}, {10, 1, false}, {270, 1, true}, {271, 1, false}, {1, 11, true},
                  {1, 10, false}, {2, 8, true}, {280, 349, true}, {281, 200, false}, {280, 350, false},
                  {12, 360, true}, {11, 360, false}, {269, 360, true}, {140, 361, false}, {140, 180, true}};
    for (const auto& p : points) EXPECT_EQ(InsideRegion(p.X, p.Y), p.Inside) << p.X << "," << p.Y;
}

TEST_F(Window, StartsWithTheCollectionShown) {
    EXPECT_EQ(form->ChipMusicOutput().Engine().Levels.Volume, 40);
    EXPECT_EQ(form->ShownScene(), 0);
    EXPECT_EQ(form->FadingScene(), -1);
    EXPECT_EQ(form->Transport().ActiveList(), 0);
    EXPECT_TRUE(form->TrackerReady());
    EXPECT_EQ(form->Face().VolumeSlider.Value, 100);  // the tracker output's master volume
    EXPECT_FALSE(form->Face().TimeSlider.Clickable);
    EXPECT_EQ(List(0).Items.size(), 15u);
    EXPECT_EQ(List(1).Items.size(), 14u);
    EXPECT_EQ(form->SceneGroupAt(MainWindow::CreditsScene).Scenes[0]->LineCount, 64);
    EXPECT_EQ(List(MainWindow::OwnScene).Count(), 0) << "no own music in a fresh run";
    EXPECT_EQ(List(0).Items[0]->FileName, MusicDir() + "/" + ChipMusicContent[0].FileName);
    EXPECT_EQ(form->Title(), "\"Halvaren\" by Tamsor'96-09");
    EXPECT_EQ(form->Face().AYTab.State, 2);
}

TEST_F(Window, TabsKeysAndWheel) {
    form->OnKeyDown(Key::Tab, true, false);
    EXPECT_EQ(form->ShownScene(), 1);
    EXPECT_EQ(form->FadingScene(), 0);
    EXPECT_EQ(form->Face().ITTab.State, 2);
    form->OnKeyDown(Key::Tab, true, false);
    EXPECT_EQ(form->ShownScene(), MainWindow::OwnScene);
    EXPECT_EQ(form->Face().OwnTab.State, 2);
    form->OnKeyDown(Key::Tab, true, false);
    form->OnKeyDown(Key::Tab, true, false);
    EXPECT_EQ(form->ShownScene(), 0) << "from the credits to the chip-music list";
    form->OnKeyDown(Key::Tab, true, true);
    EXPECT_EQ(form->ShownScene(), MainWindow::CreditsScene) << "backwards from the first tab to the credits";
    form->OnKeyDown(Key::Tab, false, false);
    EXPECT_EQ(form->SceneGroupAt(MainWindow::CreditsScene).Scenes[0]->Frame, 90) << "Tab ends the transition";
    EXPECT_EQ(form->SceneGroupAt(0).Scenes[0]->Frame, 0);

    // Enter, Up and Down do nothing on the credits.
    form->OnKeyDown(Key::Down, false, false);
    form->OnKeyDown(Key::Return, false, false);
    EXPECT_EQ(List(0).Titles().Cursor, -1);
    EXPECT_FALSE(Playing(0));

    const struct {
        Key Pressed;
        bool Ctrl;
        int From, To;
    } volume[] = {{Key::Right, false, 95, 100}, {Key::Left, true, 0, 0}, {Key::Left, false, 50, 40}, {Key::Right, true, 50, 51}};
    for (const auto& v : volume) {
        form->Transport().SetVolumePercent(v.From);
        form->OnKeyDown(v.Pressed, v.Ctrl, false);
        EXPECT_EQ(form->Face().VolumeSlider.Value, v.To) << int(v.Pressed) << " from " << v.From;
    }
    EXPECT_FLOAT_EQ(form->Tracker()->MasterVolume(), 0.51f);
    EXPECT_FLOAT_EQ(form->ChipMusicOutput().MasterVolume(), 0.51f) << "one master volume for both outputs";
    form->Transport().SetVolumePercent(50);
    form->OnMouseWheel(360, false);
    EXPECT_EQ(form->Face().VolumeSlider.Value, 60);
    form->OnMouseWheel(-360, true);
    EXPECT_EQ(form->Face().VolumeSlider.Value, 59);
    form->OnMouseWheel(0, false);
    EXPECT_EQ(form->Face().VolumeSlider.Value, 59);
    // A click on the slider sets the master volume where it points.
    const Slider& volumeSlider = form->Face().VolumeSlider;
    ClickControl(volumeSlider, volumeSlider.Width() / 4);
    EXPECT_NEAR(form->Transport().VolumePercent(), 25, 1);
    EXPECT_EQ(volumeSlider.Value, form->Transport().VolumePercent());
    EXPECT_FLOAT_EQ(form->Tracker()->MasterVolume(), float(volumeSlider.Value) / 100.0f);
    EXPECT_EQ(form->ChipMusicOutput().Engine().Levels.Volume, 40) << "the chip engine's volume stays";

    // Space and C with nothing playing do nothing: the pause button does not light.
    form->OnKeyDown(Key::Space, false, false);
    form->OnKeyPress('c');
    form->OnKeyPress('C');
    EXPECT_FALSE(form->Face().PauseButton.Latched);
    EXPECT_FALSE(Playing(0));
}

TEST_F(Window, TransportOnTheActiveList) {
    form->OnKeyDown(Key::Tab, true, true);  // the credits are shown; list 0 stays active
    form->OnKeyPress('x');                // Play: entry 0 starts directly
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(Current(0), 0);
    EXPECT_EQ(List(0).Titles().Selected, 0);
    EXPECT_EQ(form->Title(), ChipMusicContent[0].Title);
    EXPECT_EQ(form->Face().Info.Title, ChipMusicContent[0].Title);
    EXPECT_TRUE(form->Face().TimeSlider.Clickable);
    EXPECT_EQ(form->Face().TimeSlider.Max, List(0).Items[0]->LengthFramesOrMilliseconds);

    form->OnKeyDown(Key::PageDown, false, false);
    EXPECT_EQ(Current(0), 1);
    EXPECT_EQ(form->Title(), ChipMusicContent[1].Title);
    form->OnKeyPress('Z');
    form->OnKeyPress('z');
    EXPECT_EQ(Current(0), 14) << "Previous wraps to the last entry";
    form->OnKeyPress('B');
    EXPECT_EQ(Current(0), 0) << "Next wraps to the first";

    EXPECT_TRUE(PumpUntil([&] { return form->Face().TimeSlider.Value > 0; })) << "the time bar did not move";
    form->OnKeyPress('C');
    EXPECT_TRUE(Paused(0));
    EXPECT_TRUE(form->Face().PauseButton.Latched);
    float l = 1, r = 1;
    form->Transport().Levels(l, r);
    EXPECT_EQ(l + r, 0.0f);
    form->OnKeyDown(Key::Space, false, false);
    EXPECT_FALSE(Paused(0));

    form->OnKeyPress('v');  // Stop
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(form->Title(), "\"Halvaren\" by Tamsor'96-09");
    EXPECT_EQ(form->Face().Info.Title, "");
    EXPECT_FALSE(form->Face().PauseButton.Latched);
    EXPECT_EQ(form->Transport().Position(), 0);

    // Next on an idle list only moves the highlight; Play then starts it.
    form->NextClick();
    EXPECT_EQ(List(0).Titles().Selected, 1);
    EXPECT_FALSE(Playing(0));
    form->PlayClick();
    EXPECT_EQ(Current(0), 1);
    EXPECT_TRUE(Playing(0));
}

TEST_F(Window, DoubleClickStartsALineAndTheOtherListStops) {
    form->FinishFade();
    DoubleClickLine(3);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(Current(0), 3);
    EXPECT_EQ(form->Title(), ChipMusicContent[3].Title);

    form->OnKeyDown(Key::Tab, true, false);
    form->OnKeyDown(Key::Tab, false, false);
    form->OnKeyDown(Key::Down, false, false);
    form->OnKeyDown(Key::Down, false, false);
    form->OnKeyDown(Key::Up, false, false);
    EXPECT_EQ(List(1).Titles().Cursor, 0);
    form->OnKeyDown(Key::Return, false, false);  // plays the cursor's line through its scene
    EXPECT_EQ(form->Transport().ActiveList(), 1);
    EXPECT_TRUE(Playing(1));
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(List(0).Titles().Selected, -1) << "the other list is deselected";
    EXPECT_EQ(form->Title(), TrackerContent[0].Title);
    EXPECT_EQ(form->Face().Info.IconIndex, 0);

    // The tracker song's end arrives as the Next command.
    queue.Post(WindowMessage::SongEnded);
    Pump(1);
    EXPECT_EQ(Current(1), 1);
    EXPECT_TRUE(Playing(1));
}

// A double-click on a title and Enter start the song inside the event that carries them, with no tick
// or drawing pass in between; the burst is the picture of it. A double-click while a burst runs
// starts nothing, and one that arrives while the titles still fly in is answered once they are home.
TEST_F(Window, ADoubleClickOrEnterStartsTheSongWithinItsEvent) {
    form->FinishFade();
    DoubleClickLine(4);  // no Tick and no message in between
    EXPECT_EQ(form->Transport().Status(), PlayStatus::Playing);
    EXPECT_EQ(form->Transport().PlayingEntry(), 4);
    EXPECT_EQ(form->Title(), ChipMusicContent[4].Title);
    EXPECT_EQ(form->Face().Info.Title, ChipMusicContent[4].Title);
    EXPECT_TRUE(form->ChipMusicOutput().Playing());
    EXPECT_TRUE(List(0).Titles().Burst) << "the burst runs as the picture of the start";
    DoubleClickLine(6);
    EXPECT_EQ(form->Transport().PlayingEntry(), 4) << "a double-click while the burst runs starts nothing";
    EXPECT_EQ(Current(0), 4);

    // The burst is over. (The disk driver plays flat out: a chip song may end meanwhile and the next one
    // bursts; a burst left running while its list is hidden would still run when the list comes back.)
    Pump(30);
    ASSERT_TRUE(PumpUntil([&] { return !List(0).Titles().Burst; }));
    form->OnKeyDown(Key::Tab, true, false);
    form->OnKeyDown(Key::Tab, false, false);
    form->OnKeyDown(Key::Down, false, false);
    form->OnKeyDown(Key::Down, false, false);
    form->OnKeyDown(Key::Return, false, false);
    EXPECT_EQ(form->Transport().ActiveList(), 1);
    EXPECT_EQ(form->Transport().Status(), PlayStatus::Playing);
    EXPECT_EQ(form->Transport().PlayingEntry(), 1);
    EXPECT_EQ(form->Title(), TrackerContent[1].Title);
    EXPECT_FALSE(Playing(0));
    EXPECT_TRUE(List(1).Titles().Burst);

    // Back on the chip-music list while it flies in, a double-click reaches the titles alone (as when
    // the click before it ended outside the box): it waits for them to come home.
    form->OnKeyDown(Key::Tab, true, true);
    ASSERT_LT(form->SceneGroupAt(0).Scenes[0]->Frame, 90);
    const Scene& titles = *form->SceneGroupAt(0).Scenes[0];
    const int x = MainWindow::BoxLeft + 40, y = MainWindow::BoxTop + 5 + 2 * titles.LineHeight + 3;
    form->MouseMove(x, y);
    form->MouseButton(true, 1, 2, x, y);
    form->MouseButton(false, 1, 2, x, y);
    EXPECT_EQ(form->Transport().ActiveList(), 1) << "nothing yet";
    for (int i = 0; i < 100 && form->Transport().ActiveList() == 1; ++i) Pump(1);
    EXPECT_EQ(titles.Frame, 90);
    EXPECT_EQ(form->Transport().ActiveList(), 0);
    EXPECT_EQ(form->Transport().PlayingEntry(), 2);
    EXPECT_FALSE(Playing(1));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A chip-music song that ends by itself is followed by the next entry, on whatever tab is shown.
TEST_F(Window, AChipSongThatEndsAdvancesTheList) {
    form->OnKeyDown(Key::Tab, true, true);
    form->PlayClick();
    ASSERT_TRUE(Playing(0));
    EXPECT_TRUE(PumpUntil([&] { return Current(0) != 0; })) << "the song did not end";
    EXPECT_EQ(Current(0), 1);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(form->Title(), ChipMusicContent[1].Title);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Window, AMissingSongIsReportedAndTheProgramGoesOn) {
    const std::string music = dir.Path("music") + "/";
    std::filesystem::create_directories(music);
    std::filesystem::copy_file(MusicDir() + "/" + ChipMusicContent[1].FileName,
                               music + ChipMusicContent[1].FileName);
    Start(music);
    form->KeyPress('B');  // entry 1 plays, paused
    form->KeyPress('B');
    form->KeyPress('X');
    form->KeyPress('C');
    ASSERT_TRUE(Playing(0));
    ASSERT_TRUE(form->Face().PauseButton.Latched);
    form->KeyPress('Z');  // as the platform delivers it: errors of a command end in a message box
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "File not found: music/" + std::string(ChipMusicContent[0].FileName));
    // The face says that nothing plays.
    EXPECT_FALSE(Playing(0));
    EXPECT_FALSE(form->ChipMusicOutput().Playing());
    EXPECT_EQ(form->Title(), "\"Halvaren\" by Tamsor'96-09");
    EXPECT_EQ(form->Face().Info.Title, "");
    EXPECT_FALSE(form->Face().PauseButton.Latched);
    EXPECT_FALSE(form->Face().TimeSlider.Clickable);
    form->KeyPress('B');  // an idle list moves its highlight; Play starts the file that is there
    form->KeyPress('X');
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(Current(0), 1);
}

// The tracker output's device cannot open: one message; a tracker entry tries it again, says so when
// it still fails and does not start, and starts once the device can open; chip music plays meanwhile.
TEST_F(Window, WithoutTheTrackerOutput) {
    Start(MusicDir() + "/", dir.Path("no-such-folder/tracker.raw"));
    ASSERT_EQ(errors.size(), 1u);
    // SDL's own reason follows, not a number.
    EXPECT_EQ(errors[0].rfind("Can't initialize device: ", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("Can't initialize device: ").size()) << errors[0];
    EXPECT_EQ(errors[0].find("error code"), std::string::npos) << errors[0];
    EXPECT_FALSE(form->TrackerReady());
    EXPECT_EQ(form->Face().VolumeSlider.Value, 100) << "the master volume starts full, tracker output or not";
    form->OnKeyDown(Key::Left, false, false);
    EXPECT_EQ(form->Face().VolumeSlider.Value, 90);
    EXPECT_FLOAT_EQ(form->ChipMusicOutput().MasterVolume(), 0.9f) << "the chip output follows the slider";

    form->OnKeyDown(Key::Tab, true, false);
    form->OnKeyDown(Key::Down, false, false);
    form->KeyDown(Key::Return, false, false);
    EXPECT_EQ(form->Transport().ActiveList(), 1);
    EXPECT_FALSE(Playing(1));
    EXPECT_EQ(List(1).Titles().Selected, 0) << "the highlight moved";
    EXPECT_EQ(form->Title(), "\"Halvaren\" by Tamsor'96-09");
    ASSERT_EQ(errors.size(), 2u) << "the entry tried the device again";
    EXPECT_EQ(errors[1].rfind("Can't initialize device: ", 0), 0u) << errors[1];
    EXPECT_FALSE(form->Face().Info.Title.size()) << "the face says that nothing plays";

    std::filesystem::create_directory(dir.Path("no-such-folder"));
    form->KeyDown(Key::Return, false, false);
    EXPECT_TRUE(Playing(1));
    EXPECT_TRUE(form->TrackerReady());
    EXPECT_EQ(form->Title(), TrackerContent[0].Title);
    EXPECT_EQ(errors.size(), 2u);

    form->OnKeyDown(Key::Tab, true, true);
    form->OnKeyDown(Key::Down, false, false);
    form->KeyDown(Key::Return, false, false);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(form->Title(), ChipMusicContent[0].Title);
}

// The whole collection through the window: each list plays every entry in turn by itself (the
// sound devices run flat out) and wraps from its last entry to its first.
class WindowCollection : public Window {};

TEST_F(WindowCollection, EachListPlaysThroughAndWraps) {
    for (int list = 0; list < 2; ++list) {
        SCOPED_TRACE(list);
        if (list == 1) {
            form->OnKeyDown(Key::Tab, true, false);
            form->OnKeyDown(Key::Down, false, false);
            form->KeyDown(Key::Return, false, false);
        } else {
            form->KeyPress('X');
        }
        ASSERT_TRUE(Playing(list));
        const int count = int(List(list).Items.size());
        std::vector<int> order = {Current(list)};
        while (int(order.size()) <= count) {
            ASSERT_TRUE(PumpUntil([&] { return Current(list) != order.back() || !Playing(list); }))
                << "entry " << order.back() << " did not end";
            ASSERT_TRUE(Playing(list)) << "stopped after entry " << order.back();
            order.push_back(Current(list));
        }
        ASSERT_EQ(int(order.size()), count + 1);
        for (int k = 0; k <= count; ++k) EXPECT_EQ(order[size_t(k)], k % count);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

TEST_F(Window, TheTimeSliderSeeksOnceASongStarted) {
    EXPECT_FALSE(form->Face().TimeSlider.Clickable);
    form->OnKeyDown(Key::Tab, true, true);  // from the credits: the chip-music list plays entry 0
    form->KeyPress('X');
    ASSERT_TRUE(Playing(0));
    EXPECT_TRUE(form->Face().TimeSlider.Clickable);
    const Slider& slider = form->Face().TimeSlider;
    const int32_t middle = slider.Max / 2;
    ClickControl(slider, slider.Width() / 2);
    EXPECT_NEAR(slider.Value, middle, 1);
    EXPECT_EQ(form->Transport().Seeks(), 1u);
    // The disk driver plays flat out, so how far the song has gone on since the seek depends on the
    // machine: it went on from the middle, and has not reached the end.
    const int32_t position = form->Transport().Position();
    EXPECT_GE(position, slider.Value);
    EXPECT_LT(position, slider.Max);
}

// A chip song has ended by itself and its end message waits in the queue when a command arrives: the
// command decides what plays, the stale message advances nothing and nothing waits on the new song.
TEST_F(Window, ACommandBetweenASongsEndAndItsMessageWins) {
    const struct {
        const char* Command;
        std::function<void()> Issue;
        int List;          // the list that should play afterwards (-1: none)
        int32_t Current;   // its entry
    } cases[] = {
        {"Stop", [this] { form->OnKeyPress('V'); }, -1, 0},
        {"another chip entry",
         [this] {
             for (int i = 0; i < 4; ++i) form->OnKeyDown(Down, false, false);
             form->OnKeyDown(Return, false, false);
         },
         0, 3},
        {"Next", [this] { form->OnKeyPress('B'); }, 0, 1},
        {"Enter on a tracker entry",
         [this] {
             form->OnKeyDown(Tab, true, false);
             form->OnKeyDown(Tab, false, false);
             form->OnKeyDown(Down, false, false);
             form->OnKeyDown(Down, false, false);
             form->OnKeyDown(Return, false, false);
         },
         1, 1},
    };
    // The devices play in real time, so that the new song lasts its 40 seconds or more: a window that
    // waited on it would take that long and then find it ended, however busy the machine.
    unsetenv("SDL_DISKAUDIODELAY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        Start(MusicDir() + "/");
        form->FinishFade();
        form->PlayClick();
        ASSERT_TRUE(Playing(0));
        // Half a second before its end, the song ends by itself; its message is left waiting.
        form->Transport().SeekMicroseconds(form->Transport().LengthMicroseconds() - 500'000);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count(WindowMessage::SongEnded) > 0; })) << "the song did not end";
        ASSERT_EQ(queue.Count(WindowMessage::SongEnded), 1u);

        c.Issue();
        // The messages waiting are taken without waiting on the new song (the bound is half the
        // shortest song's length: only a window that waited for it comes near).
        const auto start = std::chrono::steady_clock::now();
        while (auto m = queue.Take()) form->Message(*m);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the window waited";
        Pump(3);
        ASSERT_EQ(form->Transport().ActiveList(), c.List < 0 ? 0 : c.List);
        EXPECT_EQ(queue.Count(WindowMessage::SongEnded), 0u);
        if (c.List < 0) {
            EXPECT_FALSE(Playing(0));
            EXPECT_FALSE(Playing(1));
            EXPECT_FALSE(form->ChipMusicOutput().Playing());
        } else {
            EXPECT_TRUE(Playing(c.List));
            EXPECT_EQ(Current(c.List), c.Current);
            EXPECT_FALSE(Playing(1 - c.List));
        }
    }
}

// A song that starts is never shown as paused: Play, Space, then Next or another title.
TEST_F(Window, ASongThatStartsUnlatchesThePauseButton) {
    form->FinishFade();
    const std::function<void()> starts[] = {[this] { form->OnKeyPress('B'); }, [this] { DoubleClickLine(5); }};
    for (const auto& start : starts) {
        form->OnKeyPress('X');
        form->OnKeyDown(Space, false, false);
        ASSERT_TRUE(Paused(0));
        ASSERT_TRUE(form->Face().PauseButton.Latched);
        Pump(100);  // the selection's burst runs out; the paused song does not move on
        const int32_t before = Current(0);
        start();
        EXPECT_NE(Current(0), before);
        EXPECT_TRUE(Playing(0));
        EXPECT_FALSE(Paused(0));
        EXPECT_FALSE(form->Face().PauseButton.Latched);
        EXPECT_FALSE(form->ChipMusicOutput().Paused());
    }
}

// The chip output's device cannot open: one message, and the face says that nothing plays.
TEST_F(Window, AChipSongWithoutASoundDeviceLeavesTheListIdle) {
    form.reset();
    MainWindow::Settings s{MusicDir() + "/", dir.Path("no-such-folder/chip.raw"),
                            dir.Path("tracker.raw")};
    form = std::make_unique<MainWindow>(nullptr, queue, s);
    form->OnError = [this](const std::string& text) { errors.push_back(text); };
    form->Open();
    form->Visibility(true);
    form->KeyPress('X');  // as the platform delivers it: the failed start is shown, the program goes on
    Pump(3);
    ASSERT_EQ(errors.size(), 1u);
    // Worded as the tracker output's failure is.
    EXPECT_EQ(errors[0].rfind("Can't initialize device: ", 0), 0u) << errors[0];
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(form->Title(), "\"Halvaren\" by Tamsor'96-09");
    EXPECT_EQ(form->Face().Info.Title, "");
    EXPECT_FALSE(form->Face().TimeSlider.Clickable);
}

// A button held and dragged off shows its normal picture while the control under the pointer shows
// its hover; back on it, it is pressed again; any mouse button presses it.
TEST_F(Window, AButtonHeldFollowsThePointerAndAnyButtonPresses) {
    form->FinishFade();
    form->PlayClick();
    ASSERT_TRUE(Playing(0));
    const Button& stop = form->Face().StopButton;
    const Button& next = form->Face().NextButton;
    const int sx = stop.Left + 5, sy = stop.Top + 5, nx = next.Left + 5, ny = next.Top + 5;
    form->MouseMove(sx, sy);
    form->MouseButton(true, 3, 1, sx, sy);  // the right button
    EXPECT_EQ(stop.State, 2);
    form->MouseMove(nx, ny);
    EXPECT_EQ(stop.State, 0);
    EXPECT_EQ(next.State, 1);
    form->MouseMove(sx, sy);
    EXPECT_EQ(stop.State, 2);
    EXPECT_EQ(next.State, 0);
    form->MouseButton(false, 1, 1, sx, sy);  // another button's release does not end the press
    EXPECT_TRUE(Playing(0));
    form->MouseButton(false, 3, 1, sx, sy);
    EXPECT_FALSE(Playing(0)) << "the right button clicked Stop";
    EXPECT_EQ(stop.State, 1);
}

// Without a hook errors go to the panel over the paint box: the window goes on behind it, and the
// input that answers it (a click or double-click in the box, Return, Space, Esc) reaches nothing else.
TEST_F(Window, AMessageIsAnsweredWithoutReachingThePlayerBehindIt) {
    const std::string music = dir.Path("music") + "/";
    std::filesystem::create_directories(music);
    for (int i : {1, 2})
        std::filesystem::copy_file(MusicDir() + "/" + ChipMusicContent[size_t(i)].FileName,
                                   music + ChipMusicContent[size_t(i)].FileName);
    Start(music);
    form->OnError = nullptr;
    Pump(100);  // the list has flown in
    const auto boxPixels = [&] {
        std::vector<gfx::Color32> p;
        for (int y = 0; y < MainWindow::BoxHeight; ++y)
            for (int x = 0; x < MainWindow::BoxWidth; ++x)
                p.push_back(form->Surface().Pixel(MainWindow::BoxLeft + x, MainWindow::BoxTop + y));
        return p;
    };
    const auto before = boxPixels();

    form->KeyPress('X');  // entry 0 is missing
    ASSERT_TRUE(form->Face().Messages.Visible());
    EXPECT_EQ(form->Face().Messages.Text(), "File not found: music/" + std::string(ChipMusicContent[0].FileName));
    Pump(1);
    EXPECT_NE(boxPixels(), before) << "the message is drawn over the box";

    form->KeyDown(Key::Return, false, false);
    EXPECT_FALSE(form->Face().Messages.Visible());
    EXPECT_FALSE(Playing(0)) << "Return answered the message and played nothing";
    Pump(50);  // the failed entry's burst is over
    const auto listAlone = boxPixels();

    form->QueueError("one");
    form->QueueError("two");
    form->QueueError("one");  // already waiting: not shown twice
    Pump(1);
    EXPECT_EQ(form->Face().Messages.Pending(), 2u);
    DoubleClickLine(1);
    EXPECT_EQ(form->Face().Messages.Text(), "two") << "the double-click answered one message";
    EXPECT_FALSE(Playing(0)) << "and did not reach the line behind it";
    form->KeyDown(Key::Escape, false, false);
    EXPECT_FALSE(form->Face().Messages.Visible());
    EXPECT_FALSE(form->Terminated()) << "Esc answered the message, the player goes on";
    Pump(2);
    EXPECT_EQ(boxPixels(), listAlone) << "the box shows the list again";

    // A song that ends while a message is up is followed; other keys still reach the player.
    DoubleClickLine(1);
    ASSERT_TRUE(Playing(0));
    form->QueueError("three");
    Pump(1);
    ASSERT_TRUE(form->Face().Messages.Visible());
    EXPECT_TRUE(PumpUntil([&] { return Current(0) != 1; })) << "the song did not end";
    EXPECT_EQ(Current(0), 2);
    EXPECT_TRUE(Playing(0));
    form->KeyPress('V');
    EXPECT_FALSE(Playing(0));
    EXPECT_TRUE(form->Face().Messages.Visible());
}

// Entries that are no song, in a copy of the music folder, for a chip-music and a tracker entry: the
// list reaching the entry by itself (the song before it ended) and a double-click on it each give one
// message naming the file and the reason; nothing more comes while the window runs on, the list is
// idle, and the next entry plays. Random bytes in place of a song give at most one message each time.
class WindowHostileEntries : public Window {};

TEST_F(WindowHostileEntries, OneMessageNamingTheFileAndTheProgramGoesOn) {
    enum class Make { Missing, Empty, Fifo, Folder, Unreadable, RandomBytes, CutTo100Bytes };
    const struct {
        const char* Name;
        Make Making;
        const char* ChipReason;     // "" = it plays
        const char* TrackerReason;
    } rows[] = {
        {"missing", Make::Missing, "File not found", "File not found"},
        {"empty", Make::Empty, "Empty file", "Empty file"},
        {"FIFO", Make::Fifo, "Not a regular file", "Not a regular file"},
        {"folder", Make::Folder, "Is a directory", "Is a directory"},
        {"unreadable", Make::Unreadable, "Access denied", "Access denied"},
        // Chip music whose structure holds no song is refused with what is wrong (these random bytes
        // have a version digit of 7 to 9 and no blank at byte 98: a Turbo Sound header).
        {"random bytes", Make::RandomBytes,
         "Damaged module (the first position names pattern 75, which the Turbo Sound numbering of 74 patterns "
         "does not hold)",
         "Not a module (error loading file)"},
        {"cut to 100 bytes", Make::CutTo100Bytes,
         "Damaged module (the file ends after 100 bytes, inside the 201-byte header)", "Not a module (error loading file)"},
    };
    const std::string music = dir.Path("music") + "/";
    for (const auto& row : rows) {
        if (row.Making == Make::Unreadable && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] the unreadable row: running as root, a file without permissions stays "
                         "readable\n";
            continue;
        }
        for (int list = 0; list < 2; ++list) {
            SCOPED_TRACE(std::string(row.Name) + (list == 0 ? ", chip music" : ", tracker"));
            form.reset();
            std::filesystem::remove_all(music);
            std::filesystem::copy(MusicDir(), music);
            const std::string name = list == 0 ? ChipMusicContent[1].FileName : TrackerContent[1].FileName;
            const std::string path = music + name;
            std::filesystem::remove(path);
            switch (row.Making) {
                case Make::Missing: break;
                case Make::Empty: WriteFile(path, {}); break;
                case Make::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
                case Make::Folder: std::filesystem::create_directory(path); break;
                case Make::Unreadable:
                    WriteFile(path, {1, 2, 3});
                    ::chmod(path.c_str(), 0);
                    break;
                case Make::RandomBytes: {
                    std::vector<uint8_t> noise(5000);
                    uint32_t x = 2024;
                    for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
                    WriteFile(path, noise);
                    break;
                }
                case Make::CutTo100Bytes: {
                    std::ifstream original(MusicDir() + "/" + name, std::ios::binary);
                    std::vector<uint8_t> head(100);
                    original.read(reinterpret_cast<char*>(head.data()), 100);
                    WriteFile(path, head);
                    break;
                }
            }
            Start(music);
            if (list == 1) form->OnKeyDown(Key::Tab, true, false);
            form->FinishFade();
            const std::string reason = list == 0 ? row.ChipReason : row.TrackerReason;
            const std::vector<std::string> once =
                reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{reason + ": music/" + name};

            // The entry before it ends: the list moves on to it by itself.
            DoubleClickLine(0);
            ASSERT_TRUE(Playing(list));
            queue.Post(list == 0 ? WindowMessage::SongEnded : WindowMessage::SongEnded);
            Pump(50);
            EXPECT_EQ(errors, once);
            EXPECT_EQ(Current(list), 1);
            if (!reason.empty()) {
                EXPECT_FALSE(Playing(list));
                EXPECT_EQ(form->Title(), ApplicationTitle);
                EXPECT_FALSE(form->Face().TimeSlider.Clickable);
            }

            // A double-click on it: one message more, and none while the window runs on.
            errors.clear();
            DoubleClickLine(1);
            Pump(100);
            EXPECT_EQ(errors, once);
            if (!reason.empty()) {
                EXPECT_FALSE(Playing(list));
            }

            // The program goes on: the next entry plays. (Looked at before the window runs on: on the
            // disk device, which runs flat out, a short song can reach its end within a few ticks.)
            errors.clear();
            DoubleClickLine(2);
            EXPECT_TRUE(Playing(list));
            EXPECT_EQ(Current(list), 2);
            EXPECT_EQ(form->Title(), list == 0 ? ChipMusicContent[2].Title : TrackerContent[2].Title);
            Pump(5);
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
    }
}

// R goes through repeat off, one song and the list, S turns shuffle on and off; each change is a note
// on the panel and a change of the kept settings. ',' and '.' go back and on 5 s in a chip and a
// tracker song alike; before the start is the start, past the end the next song.
TEST_F(Window, RepeatShuffleAndSeekKeys) {
    UserSettingsFile kept(dir.Path("config/settings.conf"));
    kept.OnNote = [](const std::string&) {};
    {
        // The modes a run starts with are the kept ones, and they stay as kept: neither is written
        // back over the other while the window takes them.
        kept.SetRepeat(RepeatMode::One);
        kept.SetShuffle(true);
        ASSERT_TRUE(kept.Write());
        kept.Load();
        MainWindow::Settings s{MusicDir() + "/", dir.Path("chip2.raw"), dir.Path("tracker2.raw")};
        s.Repeat = kept.Settings().Repeat;
        s.Shuffle = kept.Settings().Shuffle;
        MainWindow started(nullptr, queue, s);
        started.SetKeptSettings(&kept);
        started.Open();
        EXPECT_EQ(started.Transport().Repeat(), RepeatMode::One);
        EXPECT_TRUE(started.Transport().Shuffle());
        EXPECT_FALSE(kept.Pending());
        started.Close();
        kept.SetRepeat(RepeatMode::List);
        kept.SetShuffle(false);
    }
    form->SetKeptSettings(&kept);
    const struct {
        char Pressed;
        RepeatMode Repeat;
        bool Shuffle;
        const char* Notice;
    } modes[] = {
        {'r', RepeatMode::Off, false, "Repeat: off"},   {'R', RepeatMode::One, false, "Repeat: one song"},
        {'s', RepeatMode::One, true, "Shuffle on"},     {'r', RepeatMode::List, true, "Repeat: the list"},
        {'S', RepeatMode::List, false, "Shuffle off"},
    };
    for (const auto& m : modes) {
        form->OnKeyPress(m.Pressed);
        EXPECT_EQ(form->Transport().Repeat(), m.Repeat) << m.Notice;
        EXPECT_EQ(form->Transport().Shuffle(), m.Shuffle) << m.Notice;
        EXPECT_EQ(form->Face().Messages.Notice(), m.Notice);
        EXPECT_FALSE(form->Face().Messages.Visible()) << "a note asks for no answer";
        EXPECT_EQ(kept.Settings().Repeat, m.Repeat);
        EXPECT_EQ(kept.Settings().Shuffle, m.Shuffle);
    }
    form->OnKeyPress('s');
    form->Transport().SetShuffle(false);  // as the media controls set it
    EXPECT_FALSE(kept.Settings().Shuffle) << "every change is kept, not only the keys'";
    EXPECT_EQ(form->Face().Messages.Notice(), "Shuffle on") << "only the keys' changes are told on the panel";
    Pump(MessagePanel::NoticeTicks);
    EXPECT_EQ(form->Face().Messages.Notice(), "");

    form->OnKeyDown(Key::Period, false, false);
    EXPECT_EQ(form->Transport().Seeks(), 0u) << "nothing plays: nothing to seek";
    for (int list : {0, 1}) {
        for (int press = 0; press < 4 && (press == 0 || form->ShownScene() != list); ++press)
            form->OnKeyDown(Tab, true, false);
        ASSERT_EQ(form->ShownScene(), list);
        form->Transport().PlayEntry(list, 0);
        ASSERT_TRUE(Playing(list));
        form->OnKeyDown(Space, false, false);  // paused, the position holds still between the keys
        ASSERT_TRUE(Paused(list));
        Transport& t = form->Transport();
        const int64_t start = t.PositionMicroseconds();
        const uint64_t seeks = t.Seeks();
        form->OnKeyDown(Key::Period, false, false);
        EXPECT_EQ(t.Seeks(), seeks + 1);
        EXPECT_NEAR(double(t.PositionMicroseconds() - start), 5e6, 0.25e6) << "list " << list;
        form->OnKeyDown(Key::Period, false, false);
        form->OnKeyDown(Key::Comma, false, false);
        EXPECT_NEAR(double(t.PositionMicroseconds() - start), 5e6, 0.25e6) << "list " << list;
        form->OnKeyDown(Key::Comma, false, false);
        form->OnKeyDown(Key::Comma, false, false);
        EXPECT_LT(t.PositionMicroseconds(), 250'000) << "list " << list << ": held at the start";
        t.SeekMicroseconds(t.LengthMicroseconds() - 2'000'000);
        form->OnKeyDown(Key::Period, false, false);
        EXPECT_EQ(t.PlayingEntry(), 1) << "list " << list << ": past the end, the next song";
        EXPECT_EQ(t.Status(), PlayStatus::Playing);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The strip at the foot shows elapsed and total time of what plays, chip music and tracker songs
// alike, follows a seek at the next tick, holds while paused and is empty when nothing plays.
TEST_F(Window, TheTimeShowsWhilePlaying) {
    const TimeDisplay& time = form->Face().Time;
    EXPECT_EQ(time.Text(), "");
    Pump(2);
    EXPECT_EQ(time.Text(), "") << "nothing plays";
    for (int list : {0, 1}) {
        Transport& t = form->Transport();
        t.PlayEntry(list, 1);
        const std::string total = FormatPlayTime(t.LengthMicroseconds(), false);
        EXPECT_GT(t.LengthMicroseconds(), 10'000'000) << "a song of the collection";
        // At once on the start (the disk driver plays flat out: a second may have gone by already).
        ASSERT_NE(time.Text().find(" / "), std::string::npos) << time.Text();
        EXPECT_EQ(time.Text().substr(0, 3), "0:0") << time.Text();
        EXPECT_EQ(time.Text().substr(time.Text().find(" / ")), " / " + total);
        form->OnKeyDown(Space, false, false);
        t.SeekMicroseconds(62'300'000);
        Pump(1);
        EXPECT_EQ(time.Text(), "1:02 / " + total) << "list " << list;
        Pump(3);
        EXPECT_EQ(time.Text(), "1:02 / " + total) << "paused, the time holds";
        form->OnKeyPress('V');
        EXPECT_EQ(time.Text(), "") << "stopped";
    }
}

// F1 and '?' show the keys a page at a time on the panel; Return turns the page, the last one closes,
// Esc closes them all, and the music goes on meanwhile. Asked again while shown, the pages are not
// queued twice.
TEST_F(Window, F1AndQuestionMarkShowTheKeys) {
    const std::vector<std::string> pages = KeyHelpPages(MessagePanel::MaxTextLines);
    ASSERT_GE(pages.size(), 1u);
    form->Transport().PlayEntry(0, 0);
    for (int way = 0; way < 2; ++way) {
        if (way == 0) form->OnKeyDown(Key::F1, false, false);
        else form->OnKeyPress('?');
        form->OnKeyDown(Key::F1, false, false);
        EXPECT_EQ(form->Face().Messages.Pending(), pages.size());
        for (const std::string& page : pages) {
            EXPECT_EQ(form->Face().Messages.Text(), page);
            form->OnKeyDown(Return, false, false);
        }
        EXPECT_FALSE(form->Face().Messages.Visible());
        EXPECT_TRUE(Playing(0)) << "the keys only turn the pages";
    }
    EXPECT_TRUE(errors.empty()) << "help is no error";

    // Esc closes the help on any page, and only the help: a message queued behind it stays.
    ASSERT_GE(pages.size(), 3u);
    form->OnError = nullptr;  // messages to the panel
    form->OnKeyDown(Key::F1, false, false);
    form->OnKeyDown(Return, false, false);
    form->QueueError("A message after the help");
    Pump(1);
    ASSERT_EQ(form->Face().Messages.Pending(), pages.size());
    form->OnKeyDown(Key::Escape, false, false);
    EXPECT_EQ(form->Face().Messages.Text(), "A message after the help");
    EXPECT_EQ(form->Face().Messages.Pending(), 1u);
    EXPECT_FALSE(form->Terminated()) << "Esc answered the panel; the player goes on";
}
