// One running instance per executable name and user. The first start holds a lock file and listens on
// a Unix socket; a later start of the same name asks it to show its window and steps aside.
//
// Files: <dir>/<name>.lock and <dir>/<name>.sock, <dir> = $XDG_RUNTIME_DIR, or /tmp/<name>-<uid> (made
// with mode 0700 and refused unless it is ours and private). Only a peer of the same user is listened
// to (SO_PEERCRED). `onShow` runs on the guard's own thread: it must only hand the request over.
// That thread waits on every connection at once (one poll), so a client that connects and stays silent
// holds up no other; each is given half a second to send its request.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace halvaren::platform {

class SingleInstance {
public:
    enum class Outcome { First, AnotherRuns, Failed };

    // Tries to become the one instance of `name`. With AnotherRuns the running instance has been asked
    // to show itself (tried for about a second). Failed leaves `error` set; the program may run anyway.
    static std::unique_ptr<SingleInstance> Acquire(const std::string& name, std::function<void()> onShow,
                                                   Outcome& outcome, std::string& error);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    void Listen();

    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    std::function<void()> onShow_;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

}  // namespace halvaren::platform
