// The desktop's media controls on the main window's side, without a bus: the state the desktop is
// told and what its commands and the keyboard's media keys do to the active list, with the real
// engine and tracker layer on SDL's disk audio driver running flat out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "app/content.h"
#include "app/main_window.h"
#include "app/user_settings.h"
#include "audio/chip_output.h"
#include "platform/window.h"
#include "player/media_controls.h"
#include "support/audio_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "tracker/tracker.h"

using namespace halvaren;
using namespace halvaren::test;
using platform::MediaAction;
using platform::MediaStatus;
using platform::MediaCommand;

namespace {

class Media : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        UseAudioDriver("disk");
        Start();
    }
    void Start(int32_t volumePercent = 100) {
        form.reset();
        MainWindow::Settings s{MusicDir() + "/", dir.Path("chip.raw"), dir.Path("tracker.raw"),
                                volumePercent};
        form = std::make_unique<MainWindow>(nullptr, queue, s);
        form->OnError = [this](const std::string& text) { errors.push_back(text); };
        form->Open();
        form->Visibility(true);
        while (auto m = queue.Take()) form->Message(*m);
        form->FinishFade();
    }
    void Do(MediaAction action, int64_t microseconds = 0, std::string track = {}, double volume = 0) {
        ApplyMediaCommand(form->Transport(), form->MediaHooks(), {.Action = action, .Microseconds = microseconds, .TrackId = track, .Volume = volume});
    }
    platform::MediaState State() { return MediaStateOf(form->Transport()); }
    PlayList& List(int i) { return form->Transport().List(i); }
    bool Playing(int i) { return form->Transport().StatusOf(i) != PlayStatus::Stopped; }
    bool Paused(int i) { return form->Transport().StatusOf(i) == PlayStatus::Paused; }
    int32_t Current(int i) { return List(i).Selected(); }  // the entry that plays or that Next moves from

    TempDir dir;
    platform::MessageQueue queue;
    std::unique_ptr<MainWindow> form;
    std::vector<std::string> errors;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(Media, TheStateFollowsTheActiveList) {
    platform::MediaState s = State();
    EXPECT_EQ(s.Status, MediaStatus::Stopped);
    EXPECT_EQ(s.TrackId, "") << "no track";
    EXPECT_DOUBLE_EQ(s.Volume, 1.0);

    Do(MediaAction::Play);
    s = State();
    EXPECT_EQ(s.Status, MediaStatus::Playing);
    EXPECT_EQ(s.TrackId, "/org/halvaren/track/chip/0");
    EXPECT_EQ(s.Title, ChipMusicContent[0].Title);
    EXPECT_EQ(s.Album, "Halvaren");
    EXPECT_EQ(s.Artist, "Halvaren") << "the module's author";
    // 48.828 frames a second.
    EXPECT_EQ(s.LengthMicroseconds, int64_t(List(0).Items[0]->LengthFramesOrMilliseconds) * 1'000'000'000 / 48828);
    Do(MediaAction::Pause);
    EXPECT_EQ(State().Status, MediaStatus::Paused);
    EXPECT_TRUE(form->Face().PauseButton.Latched);

    // Enter on a tracker title makes that list the active one.
    form->OnKeyDown(platform::Key::Tab, true, false);
    form->FinishFade();
    form->OnKeyDown(platform::Key::Down, false, false);
    form->OnKeyDown(platform::Key::Down, false, false);
    form->OnKeyDown(platform::Key::Return, false, false);
    ASSERT_TRUE(Playing(1));
    s = State();
    EXPECT_EQ(s.Status, MediaStatus::Playing);
    EXPECT_EQ(s.TrackId, "/org/halvaren/track/tracker/1");
    const double seconds = TrackerSongSeconds(FileBytes(List(1).Items[1]->FileName));
    EXPECT_NEAR(double(s.LengthMicroseconds), seconds * 1e6, 1.0) << "libopenmpt's duration";
    EXPECT_EQ(s.Artist, "") << "the collection's modules name no artist";

    Do(MediaAction::Stop);
    EXPECT_EQ(State().Status, MediaStatus::Stopped);
    EXPECT_EQ(State().TrackId, "");
    EXPECT_TRUE(errors.empty());
}

// The author as a chip module (padded) or libopenmpt gives it, both in UTF-8.
TEST(MediaArtist, WithoutPaddingOrControls) {
    const struct {
        SongKind Kind;
        std::string Author, Shown;
    } cases[] = {
        {SongKind::Chip, "\xD0\xA2\xD0\xB0\xD0\xBC\xD1\x81\xD0\xBE\xD1\x80 '96      ", "\xD0\xA2\xD0\xB0\xD0\xBC\xD1\x81\xD0\xBE\xD1\x80 '96"},
        {SongKind::Tracker, "\xD0\xA2\xD0\xB0\xD0\xBC\xD1\x81\xD0\xBE\xD1\x80", "\xD0\xA2\xD0\xB0\xD0\xBC\xD1\x81\xD0\xBE\xD1\x80"},
        {SongKind::Tracker, " Two\tnames\r\n", "Two names"},
        {SongKind::Chip, std::string(32, ' '), ""},
        {SongKind::Chip, std::string("\0\x01\x1F", 3), ""},
        {SongKind::Tracker, "", ""},
    };
    for (const auto& c : cases) {
        PlayListItem item("song", "Song", "0:10", c.Kind);
        item.Author = c.Author;
        EXPECT_EQ(MediaArtist(item), c.Shown) << c.Author;
    }
}

TEST_F(Media, PlayAndPauseKeepToTheirWordsPlayPauseToggles) {
    Do(MediaAction::Pause);
    EXPECT_FALSE(Playing(0)) << "Pause starts nothing";
    Do(MediaAction::Play);
    ASSERT_TRUE(Playing(0));
    ASSERT_TRUE(WaitUntil([&] { return form->Transport().Position() > 0; })) << "the song did not move";
    const int32_t position = form->Transport().Position();
    Do(MediaAction::Play);
    EXPECT_GE(form->Transport().Position(), position) << "Play leaves a playing song where it is";
    EXPECT_FALSE(Paused(0));
    Do(MediaAction::PlayPause);
    EXPECT_TRUE(Paused(0));
    EXPECT_TRUE(form->Face().PauseButton.Latched);
    EXPECT_TRUE(form->ChipMusicOutput().Paused());
    Do(MediaAction::Pause);
    EXPECT_TRUE(Paused(0)) << "Pause does not resume";
    Do(MediaAction::Play);
    EXPECT_FALSE(Paused(0)) << "Play resumes";
    EXPECT_FALSE(form->Face().PauseButton.Latched);
    EXPECT_GE(form->Transport().Position(), position);
    Do(MediaAction::PlayPause);
    Do(MediaAction::PlayPause);
    EXPECT_FALSE(Paused(0));
    EXPECT_FALSE(form->ChipMusicOutput().Paused());

    Do(MediaAction::Next);
    EXPECT_EQ(Current(0), 1);
    Do(MediaAction::Previous);
    Do(MediaAction::Previous);
    EXPECT_EQ(Current(0), 14);
    Do(MediaAction::Stop);
    EXPECT_FALSE(Playing(0));
    Do(MediaAction::PlayPause);
    EXPECT_TRUE(Playing(0)) << "PlayPause on a stopped list plays";
    Do(MediaAction::Quit);
    EXPECT_TRUE(form->Terminated());
}

TEST_F(Media, TheKeyboardsMediaKeysWorkTheActiveList) {
    using platform::Key;
    form->OnKeyDown(Key::MediaPlayPause, false, false);
    ASSERT_TRUE(Playing(0));
    form->OnKeyDown(Key::MediaPlayPause, false, false);
    EXPECT_TRUE(Paused(0));
    EXPECT_TRUE(form->Face().PauseButton.Latched);
    form->OnKeyDown(Key::MediaPlayPause, false, false);
    EXPECT_FALSE(Paused(0));
    form->OnKeyDown(Key::MediaNext, false, false);
    EXPECT_EQ(Current(0), 1);
    form->OnKeyDown(Key::MediaPrevious, false, false);
    EXPECT_EQ(Current(0), 0);
    form->OnKeyDown(Key::MediaStop, false, false);
    EXPECT_FALSE(Playing(0));
}

TEST_F(Media, SeeksGoToTheTimeAsked) {
    Do(MediaAction::Play);
    ASSERT_TRUE(Playing(0));
    const uint64_t seeks = form->Transport().Seeks();
    const int64_t length = State().LengthMicroseconds;
    Do(MediaAction::SetPosition, length / 2, "/org/halvaren/track/chip/3");
    EXPECT_EQ(form->Transport().Seeks(), seeks) << "another track: nothing";
    Do(MediaAction::SetPosition, length + 1, "/org/halvaren/track/chip/0");
    EXPECT_EQ(form->Transport().Seeks(), seeks) << "past the end: nothing";
    Do(MediaAction::SetPosition, length / 2, "/org/halvaren/track/chip/0");
    EXPECT_EQ(form->Transport().Seeks(), seeks + 1);
    const int64_t at = State().PositionMicroseconds;
    EXPECT_GE(at, length / 2 - 20480);
    // The disk driver plays flat out: how far the song went on since a seek depends on the machine.
    EXPECT_LT(at, length) << "on from the middle, not past the end";
    Do(MediaAction::SeekBy, -length);
    EXPECT_LT(State().PositionMicroseconds, length / 2 - 20480) << "before the start: the start";
    Do(MediaAction::SeekBy, length + 1'000'000);
    EXPECT_EQ(Current(0), 1) << "past the end: the next song";

    // A tracker song moves to the time itself, not to the start of the order that holds it; the
    // window's time bar, in milliseconds for tracker songs, follows.
    form->OnKeyDown(platform::Key::Tab, true, false);
    form->FinishFade();
    form->OnKeyDown(platform::Key::Down, false, false);
    form->OnKeyDown(platform::Key::Return, false, false);
    ASSERT_TRUE(Playing(1));
    const int64_t trackerLength = State().LengthMicroseconds;
    ASSERT_GT(trackerLength, 31'000'000);
    EXPECT_EQ(form->Face().TimeSlider.Max, int32_t((trackerLength + 500) / 1000));
    // Paused, so that the position read is the one the seek set: the disk device runs flat out, and a
    // playing song could be any distance further by the time it is read.
    Do(MediaAction::Pause);
    Do(MediaAction::SetPosition, 30'000'000, "/org/halvaren/track/tracker/0");  // playerctl position 30
    EXPECT_NEAR(double(State().PositionMicroseconds), 30e6, 100'000);
    form->Tick();
    EXPECT_NEAR(form->Face().TimeSlider.Value, 30'000, 100);
    for (int i = 0; i < 3; ++i) {  // playerctl position 5+, three times
        const int64_t before = State().PositionMicroseconds;
        Do(MediaAction::SeekBy, 5'000'000);
        EXPECT_NEAR(double(State().PositionMicroseconds - before), 5e6, 100'000);
    }
    EXPECT_EQ(State().Status, MediaStatus::Paused);
    const int64_t pausedAt = State().PositionMicroseconds;
    Do(MediaAction::Play);
    EXPECT_EQ(State().Status, MediaStatus::Playing);
    EXPECT_GE(State().PositionMicroseconds, pausedAt - 30'000) << "it plays on from there";
    EXPECT_TRUE(errors.empty());
}

// LoopStatus and Shuffle are the transport's repeat and shuffle: the desktop's words both ways, and
// a list without repeat ends after its last song.
TEST_F(Media, LoopStatusAndShuffleAreRepeatAndShuffle) {
    auto setLoop = [this](platform::MediaLoop loop) {
        MediaCommand command;
        command.Action = MediaAction::SetLoop;
        command.Loop = loop;
        ApplyMediaCommand(form->Transport(), form->MediaHooks(), command);
    };
    auto setShuffle = [this](bool shuffle) {
        MediaCommand command;
        command.Action = MediaAction::SetShuffle;
        command.Shuffle = shuffle;
        ApplyMediaCommand(form->Transport(), form->MediaHooks(), command);
    };
    EXPECT_EQ(State().Loop, platform::MediaLoop::Playlist) << "the list starts over, as it always has";
    EXPECT_FALSE(State().Shuffle);
    const struct {
        platform::MediaLoop Loop;
        RepeatMode Repeat;
    } cases[] = {{platform::MediaLoop::Track, RepeatMode::One},
                 {platform::MediaLoop::None, RepeatMode::Off},
                 {platform::MediaLoop::Playlist, RepeatMode::List}};
    for (const auto& c : cases) {
        setLoop(c.Loop);
        EXPECT_EQ(form->Transport().Repeat(), c.Repeat);
        EXPECT_EQ(State().Loop, c.Loop);
    }
    for (const bool shuffle : {true, false, true}) {
        setShuffle(shuffle);
        EXPECT_EQ(form->Transport().Shuffle(), shuffle);
        EXPECT_EQ(State().Shuffle, shuffle);
    }

    // Track: a song's end plays it again. None: the last song's end stops the list.
    setShuffle(false);
    setLoop(platform::MediaLoop::Track);
    form->Transport().PlayEntry(0, 3);
    form->Transport().SongEnded();
    EXPECT_EQ(form->Transport().PlayingEntry(), 3);
    setLoop(platform::MediaLoop::None);
    form->Transport().PlayEntry(0, int32_t(ChipMusicContent.size()) - 1);
    form->Transport().SongEnded();
    EXPECT_EQ(State().Status, MediaStatus::Stopped);
    EXPECT_EQ(State().TrackId, "");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Media, TheVolumeIsTheMasterVolumeAndIsKept) {
    UserSettingsFile kept(dir.Path("settings.conf"));
    kept.OnNote = [](const std::string&) {};
    kept.Load();
    form->SetKeptSettings(&kept);
    Do(MediaAction::SetVolume, 0, {}, 0.25);
    EXPECT_EQ(form->Face().VolumeSlider.Value, 25);
    EXPECT_FLOAT_EQ(form->ChipMusicOutput().MasterVolume(), 0.25f);
    EXPECT_FLOAT_EQ(form->Tracker()->MasterVolume(), 0.25f);
    EXPECT_DOUBLE_EQ(State().Volume, 0.25);
    EXPECT_TRUE(kept.Pending());
    EXPECT_EQ(kept.VolumePercent(), 25);
    form->SetKeptSettings(nullptr);

    // The next window starts where this one was left.
    Start(kept.VolumePercent());
    EXPECT_EQ(form->Face().VolumeSlider.Value, 25);
    EXPECT_FLOAT_EQ(form->ChipMusicOutput().MasterVolume(), 0.25f);
    EXPECT_FLOAT_EQ(form->Tracker()->MasterVolume(), 0.25f);
}

// A bus client may send any int64 or double: every one of them ends inside the song, on the next song
// or at the volume's ends, without overflow on the way (the sanitized build runs this too).
TEST_F(Media, ExtremeTimesAndVolumesStayInRange) {
    constexpr int64_t Min = std::numeric_limits<int64_t>::min(), Max = std::numeric_limits<int64_t>::max();
    Transport& transport = form->Transport();
    for (const int32_t list : {0, 1}) {
        SCOPED_TRACE(list == 0 ? "chip music" : "tracker module");
        transport.PlayEntry(list, 0);
        ASSERT_TRUE(Playing(list));
        Do(MediaAction::Pause);  // the position read is the one the command left
        const std::string track = MediaTrackId(list, 0);
        const int64_t length = State().LengthMicroseconds;
        ASSERT_GT(length, 0);

        const uint64_t seeks = transport.Seeks();
        for (const int64_t position : {Min, int64_t(-1), length + 1, Max})
            Do(MediaAction::SetPosition, position, track);
        EXPECT_EQ(transport.Seeks(), seeks) << "no position outside the song is taken";

        transport.SeekMicroseconds(Max);
        EXPECT_EQ(Current(list), 0);
        EXPECT_GE(State().PositionMicroseconds, 0);
        EXPECT_LE(State().PositionMicroseconds, length) << "the furthest seek stops at the song's end";
        transport.SeekMicroseconds(Min);
        EXPECT_EQ(State().PositionMicroseconds, 0) << "the earliest seek is the start";

        Do(MediaAction::SetPosition, length / 2, track);
        Do(MediaAction::SeekBy, Min);
        EXPECT_EQ(Current(list), 0);
        EXPECT_EQ(State().PositionMicroseconds, 0) << "back by the most there is: the start";
        Do(MediaAction::SetPosition, length / 2, track);
        Do(MediaAction::SeekBy, Max);
        EXPECT_EQ(Current(list), 1) << "on by the most there is: the next song";
        Do(MediaAction::Stop);
    }

    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double Volume;
        int32_t Percent;
    } volumes[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 100}, {-inf, 0}, {std::numeric_limits<double>::max(), 100}, {std::numeric_limits<double>::lowest(), 0},
        {-0.0, 0}, {std::numeric_limits<double>::denorm_min(), 0}, {0.5, 50}, {1.0 + 1e-9, 100},
    };
    for (const auto& v : volumes) {
        Do(MediaAction::SetVolume, 50, {}, 0.3);
        Do(MediaAction::SetVolume, 0, {}, v.Volume);
        EXPECT_EQ(transport.VolumePercent(), v.Percent) << v.Volume;
        EXPECT_GE(form->ChipMusicOutput().MasterVolume(), 0.0f);
        EXPECT_LE(form->ChipMusicOutput().MasterVolume(), 1.0f);
    }
    EXPECT_TRUE(errors.empty());
}

// A burst from the bus: a thousand calls wait as a few entries, each applied in one step, and what
// they meant together is what happens (the net step, the sum of the seeks, the last volume).
TEST_F(Media, ABurstOfCommandsIsAppliedInAFewSteps) {
    MediaControls media(form->Transport(), form->MediaHooks(), queue);
    form->SetMediaControls(&media);
    Do(MediaAction::Play);
    Do(MediaAction::Pause);
    const int32_t count = List(0).Count();
    ASSERT_GT(count, 1);

    // Runs of each kind, then all kinds mixed: 1000 calls in all.
    int32_t steps = 0, percent = 100;
    auto send = [&](int i, int kind) {
        MediaCommand c;
        switch (kind) {
            case 0: c.Action = MediaAction::Next, ++steps; break;
            case 1: c.Action = MediaAction::Previous, --steps; break;
            case 2: c.Action = MediaAction::SeekBy, c.Microseconds = 1; break;
            default: c.Action = MediaAction::SetVolume, c.Volume = (percent = i % 100) / 100.0; break;
        }
        media.Queue(c);
    };
    int i = 0;
    for (int kind = 0; kind < 4; ++kind)
        for (int n = 0; n < 100; ++n) send(i++, kind);
    while (i < 1000) send(i, i % 4), ++i;
    EXPECT_LE(media.QueuedCount(), MediaControls::MaxQueuedCommands);
    EXPECT_EQ(queue.Count(WindowMessage::MediaCommand), media.QueuedCount()) << "one message per entry";

    int32_t applied = 0;
    while (auto m = queue.Take()) {
        form->Message(*m);
        ++applied;
    }
    EXPECT_LE(applied, int32_t(MediaControls::MaxQueuedCommands));
    EXPECT_EQ(media.QueuedCount(), 0u);
    EXPECT_EQ(Current(0), ((steps % count) + count) % count) << "the net step of every Next and Previous";
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(form->Transport().VolumePercent(), percent) << "the last volume";

    // A full queue still ends the player on Quit.
    MediaCommand command;
    for (int n = 0; n < 200; ++n) {
        command.Action = n % 2 ? MediaAction::Play : MediaAction::Pause;
        media.Queue(command);
    }
    EXPECT_EQ(media.QueuedCount(), MediaControls::MaxQueuedCommands);
    command.Action = MediaAction::Quit;
    media.Queue(command);
    EXPECT_EQ(media.QueuedCount(), MediaControls::MaxQueuedCommands);
    while (auto m = queue.Take()) form->Message(*m);
    EXPECT_TRUE(form->Terminated());
    form->SetMediaControls(nullptr);
    EXPECT_TRUE(errors.empty());
}

// OpenUri's paths reach the window's OpenPaths through the command queue, on the thread that applies
// it, each in its own entry and in order; the list and its song are left as they were.
TEST_F(Media, OpenedFilesReachTheWindowEachInTurn) {
    std::vector<std::string> opened;
    MediaWindow window = form->MediaHooks();
    window.OpenPaths = [&](const std::vector<std::string>& paths) {
        ASSERT_EQ(paths.size(), 1u);
        opened.push_back(paths[0]);
    };
    MediaControls media(form->Transport(), window, queue);
    Do(MediaAction::Play);
    const int32_t playing = Current(0);
    const std::vector<std::string> paths = {"/a/one.pt3", "/a/two.it", "/a/one.pt3", "/b/"};
    for (const std::string& path : paths) {
        MediaCommand command;
        command.Action = MediaAction::Open;
        command.Path = path;
        media.Queue(command);
    }
    EXPECT_TRUE(opened.empty()) << "nothing is opened on the queuing thread";
    EXPECT_EQ(queue.Count(WindowMessage::MediaCommand), paths.size());
    while (queue.Take()) media.ApplyNext();
    EXPECT_EQ(opened, paths);
    EXPECT_EQ(Current(0), playing);
    EXPECT_TRUE(Playing(0));
}

// The desktop entry offers the player for the same MIME types the media controls name, and passes it
// the files to open.
TEST(MediaMimeTypes, AreTheDesktopEntrys) {
    std::ifstream in(DesktopFile());
    ASSERT_TRUE(in) << DesktopFile();
    std::string line, mimeTypes, exec;
    while (std::getline(in, line)) {
        if (line.rfind("MimeType=", 0) == 0) mimeTypes = line.substr(9);
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    std::string expected;
    for (const char* type : MediaMimeTypes) expected += std::string(type) + ";";
    EXPECT_EQ(mimeTypes, expected);
    EXPECT_EQ(exec, "halvaren %F");
    EXPECT_EQ(std::vector<std::string>(MediaUriSchemes.begin(), MediaUriSchemes.end()), std::vector<std::string>{"file"});
}
