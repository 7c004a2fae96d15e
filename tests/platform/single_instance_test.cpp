#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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
