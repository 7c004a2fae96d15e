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
#include <string>
#include <vector>
#include <thread>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

using namespace halvaren::platform;
using namespace std::chrono_literals;

namespace {
struct RuntimeDir {
    halvaren::test::TempDir dir;
    RuntimeDir() { setenv("XDG_RUNTIME_DIR", dir.Path("").c_str(), 1); }
    ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};
}  // namespace

TEST(SingleInstance, SecondStartAsksTheFirstToShow) {
    RuntimeDir runtime;
    std::atomic<int> shown{0};
    SingleInstance::Outcome outcome;
    std::string error;
    auto first = SingleInstance::Acquire("halvaren-test", [&] { ++shown; }, outcome, error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);

    auto second = SingleInstance::Acquire("halvaren-test", [] {}, outcome, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns);
    for (int i = 0; i < 50 && shown == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(shown, 1);

    // A copy under another name runs on its own.
    auto other = SingleInstance::Acquire("halvaren-copy", [] {}, outcome, error);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);

    // When the first ends, the next start is the first again.
    first.reset();
    auto again = SingleInstance::Acquire("halvaren-test", [] {}, outcome, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);
}

TEST(SingleInstance, RefusesUnsafeNamesAndFolders) {
    SingleInstance::Outcome outcome;
    std::string error;
    EXPECT_EQ(SingleInstance::Acquire("../evil", [] {}, outcome, error), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Failed);

    unsetenv("XDG_RUNTIME_DIR");
    const std::string name = "halvaren-open-" + std::to_string(getpid());
    const std::string dir = "/tmp/" + name + "-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    chmod(dir.c_str(), 0777);  // readable by others: not used
    EXPECT_EQ(SingleInstance::Acquire(name, [] {}, outcome, error), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Failed);
    EXPECT_NE(error.find("private"), std::string::npos) << error;
    chmod(dir.c_str(), 0700);
    auto ok = SingleInstance::Acquire(name, [] {}, outcome, error);
    EXPECT_NE(ok, nullptr) << error;
    ok.reset();
    std::remove((dir + "/" + name + ".lock").c_str());
    rmdir(dir.c_str());
}

// Clients that connect and then send nothing, half a request or something else hold up no one: a
// second start is heard at once, and the silent ones are let go.
TEST(SingleInstance, SilentClientsDoNotHoldUpASecondStart) {
    RuntimeDir runtime;
    std::atomic<int> shown{0};
    SingleInstance::Outcome outcome;
    std::string error;
    auto first = SingleInstance::Acquire("halvaren-test", [&] { ++shown; }, outcome, error);
    ASSERT_NE(first, nullptr) << error;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = runtime.dir.Path("halvaren-test.sock");
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const char* const sends[] = {"", "sh", "show", "hello\n"};  // never a whole request
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
            << "connection " << i << ": " << std::strerror(errno);
        const std::string text = sends[i % std::size(sends)];
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    }

    const auto asked = std::chrono::steady_clock::now();
    auto second = SingleInstance::Acquire("halvaren-test", [] {}, outcome, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::AnotherRuns) << error;
    while (shown == 0 && std::chrono::steady_clock::now() - asked < 1s) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(shown, 1) << "the second start is heard within a second";

    // The silent clients are closed by the listener once their time is up: each sees its end.
    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        char byte;
        const ssize_t n = read(fd, &byte, 1);
        // A reset when the listener closed with bytes of ours unread.
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "closed without an answer: " << n;
        close(fd);
    }
    EXPECT_EQ(shown, 1) << "no partial or foreign request counted";
}
