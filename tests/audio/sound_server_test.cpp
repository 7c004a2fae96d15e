// Which sound server a device plays through and whether it is there, how a stalled device is judged,
// and what the user reads when no device opens.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/playback_device.h"
#include "audio/sdl_audio.h"
#include "audio/sound_server.h"
#include "support/audio_capture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren;
using namespace halvaren::audio;
using namespace halvaren::test;
using namespace std::chrono_literals;

namespace {

// A unix socket listening at `path` until destroyed; its file stays behind, as a dead server's does.
struct Listener {
    int Fd = -1;
    explicit Listener(const std::string& path) {
        Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(Fd, 4), 0);
    }
    ~Listener() { ::close(Fd); }
};

SoundServerState Server(SoundServerState::Kind kind, int64_t process = 0) { return {kind, process}; }

}  // namespace

TEST(SoundServer, PulseSocketsFromTheEnvironment) {
    const struct {
        const char *Server, *Runtime, *Xdg;
        std::vector<std::string> Sockets;
    } cases[] = {
        {nullptr, nullptr, "/run/user/1000", {"/run/user/1000/pulse/native"}},
        {"", "", "/run/user/1000", {"/run/user/1000/pulse/native"}},
        {nullptr, "/tmp/p", "/run/user/1000", {"/tmp/p/native"}},
        {"unix:/tmp/a/native", "/tmp/p", "/run/user/1000", {"/tmp/a/native"}},
        {"/tmp/b/native", nullptr, nullptr, {"/tmp/b/native"}},
        {"{4ab1}unix:/tmp/c tcp:host:4713 unix:/tmp/d", nullptr, nullptr, {"/tmp/c", "/tmp/d"}},
        {"tcp:localhost:4713", nullptr, "/run/user/1000", {}},  // only a remote server: nothing to ask
        {"{unclosed unix:/tmp/e", nullptr, nullptr, {"/tmp/e"}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PulseSockets(c.Server, c.Runtime, c.Xdg), c.Sockets)
            << (c.Server ? c.Server : "(unset)") << " / " << (c.Runtime ? c.Runtime : "(unset)");
}

// A socket somebody listens on answers with the listener's process; a file a dead server left and a
// missing one are a server gone; with no socket to ask, nothing is known.
TEST(SoundServer, AskingTheSockets) {
    TempDir dir;
    const std::string live = dir.Path("live"), dead = dir.Path("dead"), missing = dir.Path("missing");
    Listener listening(live);
    { Listener gone(dead); }
    ASSERT_TRUE(std::filesystem::exists(dead));
    const struct {
        std::vector<std::string> Sockets;
        SoundServerState::Kind State;
    } cases[] = {
        {{live}, SoundServerState::Kind::Answers},
        {{dead}, SoundServerState::Kind::Gone},
        {{missing}, SoundServerState::Kind::Gone},
        {{missing, dead, live}, SoundServerState::Kind::Answers},
        {{dir.Path("")}, SoundServerState::Kind::Gone},  // a folder is no socket
        {{}, SoundServerState::Kind::Unknown},
    };
    for (const auto& c : cases) {
        const SoundServerState state = AskSockets(c.Sockets);
        EXPECT_EQ(state.State, c.State) << ::testing::PrintToString(c.Sockets);
        EXPECT_EQ(state.Process, c.State == SoundServerState::Kind::Answers ? int64_t(::getpid()) : 0);
    }
}

TEST(SoundServer, WhatTheUserReadsWhenNoDeviceOpens) {
    const std::string sdl = "ALSA: Couldn't open audio device: No such file or directory";
    const struct {
        SoundServerState::Kind Server;
        bool Card;
        std::string Text;
    } cases[] = {
        {SoundServerState::Kind::Gone, false, "no sound server is running"},
        {SoundServerState::Kind::Gone, true,
         "no sound server is running, and the sound card cannot be opened (" + sdl + ")"},
        {SoundServerState::Kind::Answers, false, sdl},  // the server is there: its refusal in SDL's words
        {SoundServerState::Kind::Unknown, false, sdl},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceOpenProblem(sdl, c.Server, c.Card), c.Text);
    EXPECT_EQ(CannotOpenDevice("no sound server is running"), "Can't initialize device: no sound server is running");
}

// Only SDL's word or a stall whose server is gone (or was replaced) loses a device: a busy machine
// keeps it, and the server is asked only once the callback is late.
TEST(DeviceLiveness, AStallIsALossOnlyWhenTheServerIsGone) {
    const SoundServerState opened = Server(SoundServerState::Kind::Answers, 100);
    const struct {
        const char* Name;
        bool Disabled, Running;
        std::chrono::milliseconds SinceBeat;
        SoundServerState AtOpen, Now;
        bool Lost, Asked;
    } cases[] = {
        {"SDL disabled it", true, true, 0ms, opened, opened, true, false},
        {"SDL disabled it while paused", true, false, 0ms, opened, opened, true, false},
        {"callbacks come", false, true, 1999ms, opened, Server(SoundServerState::Kind::Gone), false, false},
        {"paused: no callbacks expected", false, false, 60s, opened, Server(SoundServerState::Kind::Gone), false,
         false},
        {"a busy machine: the server answers", false, true, 2001ms, opened, opened, false, true},
        {"a long stall, the server answers", false, true, 60s, opened, opened, false, true},
        {"the server is gone", false, true, 2001ms, opened, Server(SoundServerState::Kind::Gone), true, true},
        {"the server died and came back", false, true, 2001ms, opened, Server(SoundServerState::Kind::Answers, 200),
         true, true},
        {"a server that did not answer at the open answers", false, true, 3s, Server(SoundServerState::Kind::Unknown),
         opened, false, true},
        {"no server to ask (ALSA, disk)", false, true, 60s, Server(SoundServerState::Kind::Unknown),
         Server(SoundServerState::Kind::Unknown), false, true},
        {"a server without its process", false, true, 3s, opened, Server(SoundServerState::Kind::Answers, 0), false,
         true},
    };
    for (const auto& c : cases) {
        int asks = 0;
        const bool lost = DeviceCalledLost(c.Disabled, c.Running, c.SinceBeat, c.AtOpen, [&] {
            ++asks;
            return c.Now;
        });
        EXPECT_EQ(lost, c.Lost) << c.Name;
        EXPECT_EQ(asks, c.Asked ? 1 : 0) << c.Name;
    }
}

// Through a real device (SDL's disk driver) with the clock and the server given: the callback held
// in the pull stands for a machine too busy to run it. The device is kept while its server answers and
// called lost once the server is gone; the server is asked at the open, and then only during a stall,
// at most once per AskInterval.
TEST(DeviceLiveness, AStalledDeviceAsksItsServer) {
    UseAudioDriver("disk");
    TempDir dir;
    std::atomic<int64_t> now{1'000'000};
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false, held = false;
    int pulls = 0;
    SoundServerState server = Server(SoundServerState::Kind::Answers, 100);
    int asks = 0;
    PlaybackDeviceSetup setup;
    setup.DeviceName = dir.Path("capture.raw");
    setup.Pull = [&](int16_t* out, size_t frames) {
        std::fill_n(out, frames * 2, int16_t(0));
        std::unique_lock lock(mutex);
        ++pulls;
        held = hold;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        held = false;
    };
    setup.WantsToPlay = [] { return true; };
    setup.Wait = DeviceWait::No;
    setup.RunAtOnce = true;
    setup.Liveness.NowMs = [&] { return now.load(); };
    setup.Liveness.AskServer = [&] {
        std::lock_guard lock(mutex);
        ++asks;
        return server;
    };
    PlaybackDevice device(setup);
    ASSERT_TRUE(device.IsOpen()) << device.OpenError();
    auto askCount = [&] {
        std::lock_guard lock(mutex);
        return asks;
    };
    EXPECT_EQ(askCount(), 1) << "asked once, at the open";
    now += 10'000;  // time passes while the callback comes: no stall, no question
    // A whole callback (its beat, then the pull) since the clock moved: the second pull from now.
    int pulled = 0;
    {
        std::lock_guard lock(mutex);
        pulled = pulls;
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return pulls >= pulled + 2;
    })) << "the callback did not come";
    EXPECT_FALSE(device.Lost());
    EXPECT_EQ(askCount(), 1);

    {
        std::unique_lock lock(mutex);
        hold = true;
        ASSERT_TRUE(changed.wait_for(lock, HangDeadline, [&] { return held; })) << "the callback did not come";
    }
    now += 3'000;  // the callback is late
    EXPECT_FALSE(device.Lost()) << "a busy machine";
    EXPECT_EQ(askCount(), 2);
    EXPECT_FALSE(device.Lost());
    EXPECT_EQ(askCount(), 2) << "asked again only after AskInterval";
    {
        std::lock_guard lock(mutex);
        server = Server(SoundServerState::Kind::Gone);
    }
    EXPECT_FALSE(device.Lost()) << "the last answer holds for AskInterval";
    now += DeviceLiveness::AskInterval.count();
    EXPECT_TRUE(device.Lost()) << "the server is gone";
    EXPECT_EQ(askCount(), 3);
    {
        std::lock_guard lock(mutex);
        server = Server(SoundServerState::Kind::Answers, 200);
    }
    now += DeviceLiveness::AskInterval.count();
    EXPECT_TRUE(device.Lost()) << "another server than the device's";
    {
        std::lock_guard lock(mutex);
        hold = false;
    }
    changed.notify_all();
    device.Close();
}
