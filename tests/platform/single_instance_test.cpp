#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "platform/single_instance.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace halvaren::platform;
using namespace std::chrono_literals;

namespace {
struct RuntimeDir {
    halvaren::test::TempDir Dir;
    RuntimeDir() { setenv("XDG_RUNTIME_DIR", Dir.Path("").c_str(), 1); }
    ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};
}  // namespace

TEST(SingleInstance, SecondStartAsksTheFirstToShow) {
    RuntimeDir runtime;
    std::atomic<int> shown{0};
    SingleInstance::Outcome outcome;
    std::string error;
    auto first = SingleInstance::Acquire("halvaren-test", {}, [&](std::vector<std::string>) { ++shown; }, outcome, error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);

    auto second = SingleInstance::Acquire("halvaren-test", {}, nullptr, outcome, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns);
    EXPECT_TRUE(halvaren::test::WaitUntil([&] { return shown > 0; })) << "the first did not hear it";
    EXPECT_EQ(shown, 1);

    // A copy under another name runs on its own.
    auto other = SingleInstance::Acquire("halvaren-copy", {}, nullptr, outcome, error);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);

    // When the first ends, the next start is the first again.
    first.reset();
    auto again = SingleInstance::Acquire("halvaren-test", {}, nullptr, outcome, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);
}

TEST(SingleInstance, RefusesUnsafeNamesAndFolders) {
    SingleInstance::Outcome outcome;
    std::string error;
    EXPECT_EQ(SingleInstance::Acquire("../evil", {}, nullptr, outcome, error), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Failed);

    unsetenv("XDG_RUNTIME_DIR");
    const std::string name = "halvaren-open-" + std::to_string(getpid());
    const std::string dir = "/tmp/" + name + "-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    chmod(dir.c_str(), 0777);  // readable by others: not used
    EXPECT_EQ(SingleInstance::Acquire(name, {}, nullptr, outcome, error), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Failed);
    EXPECT_NE(error.find("private"), std::string::npos) << error;
    chmod(dir.c_str(), 0700);
    auto ok = SingleInstance::Acquire(name, {}, nullptr, outcome, error);
    EXPECT_NE(ok, nullptr) << error;
    ok.reset();
    std::remove((dir + "/" + name + ".lock").c_str());
    rmdir(dir.c_str());
}

// Clients that connect and then send nothing, half a request or something else hold up no one: a
// second start is heard while they all still wait (given an hour here, so that a listener serving them
// in turn would never hear it), and with the usual half second the silent ones are let go.
TEST(SingleInstance, SilentClientsDoNotHoldUpASecondStart) {
    for (const auto patience : {std::chrono::milliseconds(std::chrono::hours(1)), SingleInstance::ClientPatience}) {
        const bool hour = patience > SingleInstance::ClientPatience;
        SCOPED_TRACE(hour ? "an hour's patience" : "the usual patience");
        RuntimeDir runtime;
        std::atomic<int> shown{0};
        SingleInstance::Outcome outcome;
        std::string error;
        auto first = SingleInstance::Acquire("halvaren-test", {}, [&](std::vector<std::string>) { ++shown; }, outcome,
                                             error, patience);
        ASSERT_NE(first, nullptr) << error;

        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = runtime.Dir.Path("halvaren-test.sock");
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const struct {
            const char* Text;
            bool Waits;  // the start of a request: the listener waits for the rest
        } sends[] = {{"", true}, {"sh", true}, {"show", true}, {"hello\n", false}};  // never a whole request
        std::vector<int> idle;
        std::vector<bool> waiting;
        for (int i = 0; i < 40; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ASSERT_GE(fd, 0);
            idle.push_back(fd);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
                << "connection " << i << ": " << std::strerror(errno);
            const std::string text = sends[i % std::size(sends)].Text;
            waiting.push_back(sends[i % std::size(sends)].Waits);
            ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        }

        auto second = SingleInstance::Acquire("halvaren-test", {}, nullptr, outcome, error);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns) << error;
        EXPECT_TRUE(halvaren::test::WaitUntil([&] { return shown > 0; })) << "the second start was not heard";
        EXPECT_EQ(shown, 1);

        if (hour) {
            // Every client that may still send its request still waits: none was answered or let go.
            for (size_t i = 0; i < idle.size(); ++i) {
                if (!waiting[i]) continue;
                pollfd p{idle[i], POLLIN, 0};
                EXPECT_EQ(poll(&p, 1, 0), 0) << "client " << i << " was let go before its time";
            }
        } else {
            // The silent clients are closed by the listener once their time is up (the foreign one at
            // once): each sees its end.
            for (const int fd : idle) {
                pollfd p{fd, POLLIN, 0};
                EXPECT_EQ(poll(&p, 1, int(std::chrono::milliseconds(halvaren::test::HangDeadline).count())), 1);
                char byte;
                const ssize_t n = read(fd, &byte, 1);
                // A reset when the listener closed with bytes of ours unread.
                EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "closed without an answer: " << n;
            }
        }
        for (const int fd : idle) close(fd);
        EXPECT_EQ(shown, 1) << "no partial or foreign request counted";
    }
}

namespace {

using halvaren::platform::detail::EncodeInstanceRequest;
using halvaren::platform::detail::ParseInstanceRequest;
using halvaren::platform::detail::RequestParse;

RequestParse Parse(std::string_view bytes) {
    std::vector<std::string> paths;
    return ParseInstanceRequest(bytes, paths);
}

std::vector<std::string> ManyPaths(size_t count, size_t length) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        std::string p = "/music/" + std::to_string(i) + "/";
        p.resize(length, 'x');
        paths.push_back(p);
    }
    return paths;
}

// Connects to the guard's socket, sends `bytes`, waits until the guard has let go of the connection
// (dropped the request or given up waiting for the rest) and closes.
void SendRaw(const std::string& socketPath, const std::string& bytes) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the listener may drop a hostile request before reading it all
        sent += size_t(n);
    }
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, int(std::chrono::milliseconds(halvaren::test::HangDeadline).count())), 1)
        << "the guard held on to a bad request";
    char byte;
    const ssize_t n = recv(fd, &byte, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "an answer to a bad request: " << n;
    close(fd);
}

}  // namespace

// Whatever paths a start is given arrive as they were, byte for byte; every proper prefix of a request
// waits for more, so a request read in pieces is heard once, whole.
TEST(InstanceRequest, PathsMakeTheRoundTripAndPrefixesWait) {
    const std::vector<std::vector<std::string>> cases = {
        {"/a"},
        {"/home/me/chip music/song 1.pt3", "/home/me/chip/", "/tmp/Ünïcode — τραγούδι.it"},
        {"/with\nnewline\r\tand tab", "/%41%/?#", "/"},
        ManyPaths(SingleInstance::MaxRequestPaths, 200),  // the most paths
        ManyPaths(256, SingleInstance::MaxRequestBytes / 256 - 1),  // the most bytes
    };
    for (const auto& paths : cases) {
        std::string error;
        const std::string request = EncodeInstanceRequest(paths, error);
        ASSERT_FALSE(request.empty()) << error;
        std::vector<std::string> got;
        EXPECT_EQ(ParseInstanceRequest(request, got), RequestParse::Open);
        EXPECT_EQ(got, paths);
    }
    std::string error;
    const std::string request = EncodeInstanceRequest(cases[1], error);
    for (size_t n = 0; n < request.size(); ++n)
        EXPECT_EQ(Parse(std::string_view(request).substr(0, n)), RequestParse::Incomplete) << n;
    EXPECT_EQ(EncodeInstanceRequest({}, error), "show\n");
    EXPECT_EQ(Parse("show\n"), RequestParse::Show);
}

// What a start cannot send is refused before anything is sent, with the reason.
TEST(InstanceRequest, BeyondTheBoundsNothingIsEncoded) {
    const std::vector<std::vector<std::string>> cases = {
        ManyPaths(SingleInstance::MaxRequestPaths + 1, 10),
        ManyPaths(256, SingleInstance::MaxRequestBytes / 256),  // one byte a path too many
        {"/ok", "relative/song.pt3"},
        {""},
        {std::string("/nul\0inside", 11)},
    };
    for (const auto& paths : cases) {
        std::string error;
        EXPECT_EQ(EncodeInstanceRequest(paths, error), "") << paths.size() << " paths";
        EXPECT_FALSE(error.empty());
    }
}

// A hostile or broken request is Bad as soon as it cannot become a request, never later.
TEST(InstanceRequest, HostileRequestsAreBad) {
    using namespace std::string_literals;
    const std::string tooManyPaths = [] {
        std::string body;
        for (size_t i = 0; i <= SingleInstance::MaxRequestPaths; ++i) body += "/p\0"s;
        return "open " + std::to_string(body.size()) + "\n" + body;
    }();
    const std::pair<std::string, RequestParse> cases[] = {
        {"SHOW\n", RequestParse::Bad},
        {"show\nmore", RequestParse::Bad},
        {"shows", RequestParse::Bad},
        {"open\n", RequestParse::Bad},
        {"opena", RequestParse::Bad},
        {"open \n", RequestParse::Bad},                   // no length
        {"open 0\n", RequestParse::Bad},                  // no paths
        {"open 03\n/a\0"s, RequestParse::Bad},            // a leading zero
        {"open -3\n/a\0"s, RequestParse::Bad},
        {"open 3x\n/a\0"s, RequestParse::Bad},
        {"open 12345678", RequestParse::Bad},             // more digits than the bound has
        {"open 1048577\n", RequestParse::Bad},            // one byte over the bound
        {"open 1048576\n/", RequestParse::Incomplete},    // the bound itself may still come
        {"open 3\n/a\0/"s, RequestParse::Bad},            // more than it said
        {"open 3\n/ab"s, RequestParse::Bad},              // not ended by a NUL
        {"open 4\n/a\0\0"s, RequestParse::Bad},           // an empty path
        {"open 3\nab\0"s, RequestParse::Bad},             // a relative path
        {"open 5\n/a\0b\0"s, RequestParse::Bad},           // the second path relative
        {tooManyPaths, RequestParse::Bad},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(Parse(bytes), expected) << bytes;
}

// Through the socket: a second start's paths reach the first (a megabyte of them, more than the
// socket holds at once); truncated, oversized and empty requests are dropped unheard, and the guard
// goes on listening.
TEST(SingleInstance, ASecondStartsPathsReachTheFirstAndBadRequestsDoNot) {
    RuntimeDir runtime;
    std::mutex mutex;
    std::vector<std::vector<std::string>> heard;
    auto handler = [&](std::vector<std::string> paths) {
        std::lock_guard lock(mutex);
        heard.push_back(std::move(paths));
    };
    auto heardCount = [&] {
        std::lock_guard lock(mutex);
        return heard.size();
    };
    auto waitHeard = [&](size_t count) { halvaren::test::WaitUntil([&] { return heardCount() >= count; }); };
    SingleInstance::Outcome outcome;
    std::string error;
    auto first = SingleInstance::Acquire("halvaren-test", {}, handler, outcome, error);
    ASSERT_NE(first, nullptr) << error;
    const std::string socketPath = runtime.Dir.Path("halvaren-test.sock");

    using namespace std::string_literals;
    SendRaw(socketPath, "open 10\n/a\0"s);                 // cut short
    SendRaw(socketPath, "open 9999999\n" + std::string(70000, '/'));  // over the bound
    SendRaw(socketPath, "open 0\n");                       // nothing to open
    SendRaw(socketPath, "open 3\n/a\0/b\0"s);              // more than it said
    // Each was let go before SendRaw returned (the one cut short once the listener's patience ran out).
    EXPECT_EQ(heardCount(), 0u);

    const std::vector<std::string> paths = ManyPaths(4000, 250);
    auto second = SingleInstance::Acquire("halvaren-test", paths, nullptr, outcome, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns) << error;
    waitHeard(1);
    second = SingleInstance::Acquire("halvaren-test", {}, nullptr, outcome, error);
    EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns) << error;
    waitHeard(2);
    std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], paths);
    EXPECT_TRUE(heard[1].empty()) << "a start without paths only asks to show";
}
