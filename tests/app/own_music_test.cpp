// The own-music list in the window: files and folders from outside are listed at once, measured in the
// background, played, named once when they cannot play, and kept for the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/main_window.h"
#include "own_music/own_songs.h"
#include "support/audio_capture.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::test;
namespace fs = std::filesystem;

namespace {

class OwnMusicWindow : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SDL_DISKAUDIODELAY");  // the disk driver plays in real time: songs last while the test looks
        UseAudioDriver("disk");
        fs::create_directories(dir.Path("music/sub"));
        WriteFile(dir.Path("music/a_chip.pt3"), SmallPt3("Chip Tune", 64, 8));
        WriteFile(dir.Path("music/b_second.pt2"), SmallPt2("Second Tune"));
        WriteFile(dir.Path("music/sub/c_third.stp"), SmallStp("Third Tune"));
        WriteFile(dir.Path("music/sub/d_tracker.it"), SmallIt("Tracker Tune", 16));
        std::vector<uint8_t> damaged = SmallPt3("Damaged");
        damaged.resize(110);
        WriteFile(dir.Path("music/broken.pt3"), damaged);
        WriteFile(dir.Path("music/readme.txt"), {'h', 'i'});
        Start();
    }
    void TearDown() override { form.reset(); }
    void Start() {
        form.reset();
        errors.clear();
        MainWindow::Settings s{MusicDir() + "/", dir.Path("chip.raw"), dir.Path("tracker.raw")};
        s.OwnMusicList = dir.Path("data/own-music.list");
        form = std::make_unique<MainWindow>(nullptr, queue, s);
        form->OnError = [this](const std::string& text) { errors.push_back(text); };
        form->Open();
        form->Visibility(true);
        Pump(1);
    }
    void Pump(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            while (auto m = queue.Take()) form->Message(*m);
            form->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Until the scanner has nothing left to do and the window has taken all it said.
    void Settle() {
        const auto end = std::chrono::steady_clock::now() + HangDeadline;
        while (!form->OwnMusic().Settled()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the scanner did not settle";
            Pump(1);
        }
        Pump(2);
    }
    PlayList& Own() { return form->Transport().List(MainWindow::OwnScene); }
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (const auto& item : Own().Items) titles.push_back(item->Title);
        return titles;
    }

    TempDir dir;
    platform::MessageQueue queue;
    std::unique_ptr<MainWindow> form;
    std::vector<std::string> errors;
};

}  // namespace

TEST_F(OwnMusicWindow, AFolderIsListedPlayedAndKeptAndADamagedFileIsNamedOnce) {
    form->OpenPaths({dir.Path("music")});
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Chip Tune", "Second Tune", "Third Tune", "Tracker Tune"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Damaged module"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("broken.pt3"), std::string::npos) << errors[0];
    EXPECT_EQ(form->ShownScene(), MainWindow::OwnScene) << "the own list's tab comes forward";
    EXPECT_EQ(form->Transport().ActiveList(), MainWindow::OwnScene);
    ASSERT_NE(form->Transport().PlayingItem(), nullptr) << "the first song plays";
    EXPECT_EQ(form->Transport().PlayingItem()->Title, "Chip Tune");
    for (const auto& item : Own().Items) EXPECT_FALSE(item->LengthText.empty()) << item->Title;

    // Opening the same folder again adds nothing; the next run finds the list as it was, measured.
    form->OpenPaths({dir.Path("music")});
    Settle();
    EXPECT_EQ(Own().Count(), 4);
    form->Close();
    Start();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Chip Tune", "Second Tune", "Third Tune", "Tracker Tune"}));
    EXPECT_FALSE(Own().Item(3).LengthText.empty()) << "the lengths come back with the list, not measured again";
    EXPECT_EQ(form->Transport().PlayingItem(), nullptr) << "a new run starts nothing by itself";
    EXPECT_EQ(form->ShownScene(), MainWindow::ChipScene) << "the disk stays the first view";
}

TEST_F(OwnMusicWindow, EachKindPlaysThroughItsPlayerWhateverItsFileIsCalled) {
    WriteFile(dir.Path("renamed.pt3"), SmallIt("Renamed Tracker", 16));
    form->OpenPaths({dir.Path("renamed.pt3")});
    Settle();
    ASSERT_NE(form->Transport().PlayingItem(), nullptr);
    EXPECT_EQ(form->Transport().PlayingItem()->Kind, SongKind::Tracker) << "an IT under a chip name is the IT it is";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(OwnMusicWindow, TheDeleteKeyTakesAnEntryOutAndStopsItsSong) {
    form->OpenPaths({dir.Path("music/a_chip.pt3"), dir.Path("music/sub/d_tracker.it")});
    Settle();
    ASSERT_EQ(Own().Count(), 2);
    ASSERT_NE(form->Transport().PlayingItem(), nullptr);
    form->OnKeyDown(platform::Key::Down, false, false);  // the cursor on the first entry, which plays
    form->OnKeyDown(platform::Key::Delete, false, false);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Tracker Tune"}));
    EXPECT_EQ(form->Transport().PlayingItem(), nullptr);
    form->OnKeyDown(platform::Key::Return, false, false);
    ASSERT_NE(form->Transport().PlayingItem(), nullptr);
    EXPECT_EQ(form->Transport().PlayingItem()->Title, "Tracker Tune");
}

TEST_F(OwnMusicWindow, ALongListTurnsItsPagesAndKeepsTheSelection) {
    fs::create_directories(dir.Path("many"));
    for (int i = 0; i < 40; ++i) WriteFile(dir.Path("many/song" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".pt3"), SmallPt3("Song " + std::to_string(i)));
    form->OpenPaths({dir.Path("many")});
    Settle();
    ASSERT_EQ(Own().Count(), 40);
    const int32_t page = Own().PageSize();
    ASSERT_LT(page, 40);
    EXPECT_EQ(Own().Titles().LineCount, page) << "the scenes hold one page";
    for (int i = 0; i <= page; ++i) form->OnKeyDown(platform::Key::Down, false, false);
    EXPECT_EQ(Own().Cursor(), page);
    EXPECT_EQ(Own().FirstShown(), page) << "the cursor turned the page";
    form->OnKeyDown(platform::Key::Return, false, false);
    ASSERT_NE(form->Transport().PlayingItem(), nullptr);
    EXPECT_EQ(form->Transport().PlayingItem()->Title, "Song " + std::to_string(page));
    Own().TurnPage(-1);
    EXPECT_EQ(Own().FirstShown(), 0);
    EXPECT_EQ(Own().Selected(), page) << "the selection stays on its entry off the page";
    form->NextClick();
    EXPECT_EQ(Own().Selected(), page + 1);
    EXPECT_EQ(Own().FirstShown(), page) << "the song that starts brings its page";
}

// The time bar follows the time heard: from one display tick to the next it moves no further than the
// sound the device took meanwhile, for tracker songs as for chip music (songs of 40-odd seconds: 5-6
// pixels a second, so a pixel or two a tick at the window's 20 ms). What the device took is read from
// its capture, so a tick held up on a busy machine is allowed what was heard in the while, and no more.
TEST_F(OwnMusicWindow, TheTimeBarMovesSmoothly) {
    WriteFile(dir.Path("smooth.it"), SmallIt("Smooth", 48));
    WriteFile(dir.Path("smooth.pt3"), SmallPt3("Smooth Chip", 64, 4, 10));
    const struct {
        const char* Name;
        const char* Capture;  // what its output's device wrote
    } songs[] = {{"smooth.it", "tracker.raw"}, {"smooth.pt3", "chip.raw"}};
    for (const auto& song : songs) {
        const std::string name = song.Name, capture = dir.Path(song.Capture);
        form->OpenPaths({dir.Path(name)});
        Settle();
        ASSERT_NE(form->Transport().PlayingItem(), nullptr) << name;
        const Slider& bar = form->Face().TimeSlider;
        const auto pixel = [&] { return int64_t(bar.Value) * bar.Width() / std::max(bar.Max, 1); };
        const double pixelsPerFrame = bar.Width() / (double(form->Transport().LengthMicroseconds()) * 44100 / 1e6);
        // The pixels `bytes` of the capture may move the bar: the position is where a block the device
        // took begins (or ends), and a block taken is written after, so two blocks more; and a pixel for
        // the rounding.
        constexpr uint64_t Block = 4096;
        const auto allowed = [&](uint64_t bytes) { return int64_t((double(bytes / 4) + 2 * Block) * pixelsPerFrame) + 1; };
        const uint64_t start = CaptureBytes(capture);
        uint64_t before = start;  // the capture before the previous tick
        Pump(1);
        int64_t last = pixel(), first = last;
        const auto end = std::chrono::steady_clock::now() + HangDeadline;
        for (int tick = 0; CaptureBytes(capture) < start + 2 * 44100 * 4; ++tick) {  // two seconds heard
            ASSERT_LT(std::chrono::steady_clock::now(), end) << name << ": the device stopped taking sound";
            std::this_thread::sleep_for(std::chrono::milliseconds(18));
            const uint64_t beforeThis = CaptureBytes(capture);
            Pump(1);
            const uint64_t after = CaptureBytes(capture);
            EXPECT_GE(pixel(), last) << name << " went back at tick " << tick;
            EXPECT_LE(pixel() - last, allowed(after - before)) << name << " jumped at tick " << tick;
            last = pixel();
            before = beforeThis;
        }
        EXPECT_GT(last, first) << name << ": the bar did not move";
    }
}
