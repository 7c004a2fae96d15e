// One running instance per executable name and user. The first start holds a lock file and listens on
// a Unix socket; a later start of the same name asks it to show its window, or to open files, and steps
// aside.
//
// Files: <dir>/<name>.lock and <dir>/<name>.sock, <dir> = $XDG_RUNTIME_DIR, or /tmp/<name>-<uid> (made
// with mode 0700 and refused unless it is ours and private). Only a peer of the same user is listened
// to (SO_PEERCRED). `onRequest` runs on the guard's own thread with the paths asked to be opened (none:
// only show): it must only hand them over. That thread waits on every connection at once (one poll),
// so a client that connects and stays silent holds up no other; each is given half a second to send
// its request. A request that is not one of the two below, is cut short, or exceeds the bounds is
// dropped unheard.
//
// The request: "show\n", or "open <n>\n" followed by n bytes (decimal, 1..MaxRequestBytes) that hold
// 1..MaxRequestPaths absolute paths, each ended by a NUL.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvaren::platform {

class SingleInstance {
public:
    enum class Outcome { First, AnotherRuns, Failed };

    using RequestHandler = std::function<void(std::vector<std::string> paths)>;

    // How long the first instance waits for a connection's request: a whole request arrives at once
    // from a real second start; this is ample for a loaded machine and bounds what an idle connection
    // costs: nothing, as the others are served meanwhile.
    static constexpr std::chrono::milliseconds ClientPatience{500};

    // Tries to become the one instance of `name`. With AnotherRuns the running instance has been asked
    // to show itself, or to open `paths` when there are any (tried for about a second). Failed leaves
    // `error` set; the program may run anyway. Paths beyond the request's bounds fail at once (nothing
    // is sent). `clientPatience`: how long the first instance waits for a connection's request.
    static std::unique_ptr<SingleInstance> Acquire(const std::string& name, const std::vector<std::string>& paths,
                                                   RequestHandler onRequest, Outcome& outcome, std::string& error,
                                                   std::chrono::milliseconds clientPatience = ClientPatience);

    static constexpr size_t MaxRequestBytes = 1 << 20;
    static constexpr size_t MaxRequestPaths = 4096;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    void Listen();

    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    RequestHandler onRequest_;
    std::chrono::milliseconds clientPatience_ = ClientPatience;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

namespace detail {

// The request for `paths` (none: show); empty, with `error`, when they exceed the bounds or one is not
// an absolute path without NUL.
std::string EncodeInstanceRequest(const std::vector<std::string>& paths, std::string& error);

enum class RequestParse { Incomplete, Show, Open, Bad };
// Reads the bytes received so far: Incomplete while they can still become a request, Show or Open (with
// `paths`) when they are exactly one, Bad as soon as they cannot.
RequestParse ParseInstanceRequest(std::string_view bytes, std::vector<std::string>& paths);

}  // namespace detail

}  // namespace halvaren::platform
