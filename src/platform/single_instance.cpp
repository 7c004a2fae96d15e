#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace halvaren::platform {

namespace {

constexpr char ShowRequest[] = "show\n";

// The folder of the lock and the socket; empty (and `error`) when it is not safe to use.
std::string RuntimeDir(const std::string& name, std::string& error) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return xdg;
    const std::string dir = "/tmp/" + name + "-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        error = dir + " is not a private folder of this user";
        return {};
    }
    return dir;
}

bool FillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Asks the running instance to show itself; retries for about a second while it starts listening.
bool AskToShow(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(addr, path)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    do {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const bool sent = write(fd, ShowRequest, sizeof ShowRequest - 1) == ssize_t(sizeof ShowRequest - 1);
            close(fd);
            return sent;
        }
        close(fd);
        usleep(50000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& name, std::function<void()> onShow,
                                                        Outcome& outcome, std::string& error) {
    outcome = Outcome::Failed;
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "no usable program name";
        return nullptr;
    }
    const std::string dir = RuntimeDir(name, error);
    if (dir.empty()) return nullptr;
    const std::string lockPath = dir + "/" + name + ".lock";
    std::unique_ptr<SingleInstance> guard(new SingleInstance());
    guard->socketPath_ = dir + "/" + name + ".sock";
    guard->lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (guard->lockFd_ < 0) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    if (flock(guard->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + lockPath + ": " + std::strerror(errno);
            return nullptr;
        }
        outcome = AskToShow(guard->socketPath_) ? Outcome::AnotherRuns : Outcome::Failed;
        if (outcome == Outcome::Failed) error = "another instance runs but does not answer";
        return nullptr;
    }

    // We are the first: listen for later starts.
    sockaddr_un addr{};
    if (!FillAddress(addr, guard->socketPath_)) {
        error = "the socket path is too long";
        return nullptr;
    }
    unlink(guard->socketPath_.c_str());  // left over by an instance that ended without cleaning up
    guard->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (guard->listenFd_ < 0 || bind(guard->listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(guard->listenFd_, 4) != 0) {
        error = "cannot listen on " + guard->socketPath_ + ": " + std::strerror(errno);
        return nullptr;
    }
    chmod(guard->socketPath_.c_str(), 0600);
    guard->onShow_ = std::move(onShow);
    guard->listener_ = std::thread([g = guard.get()] { g->Listen(); });
    outcome = Outcome::First;
    return guard;
}

void SingleInstance::Listen() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t len = sizeof peer;
        char request[sizeof ShowRequest] = {};
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid()) {
            pollfd in{fd, POLLIN, 0};
            if (poll(&in, 1, 500) > 0 && read(fd, request, sizeof request - 1) == ssize_t(sizeof ShowRequest - 1) &&
                std::strcmp(request, ShowRequest) == 0 && onShow_)
                onShow_();
        }
        close(fd);
    }
}

SingleInstance::~SingleInstance() {
    stopping_ = true;
    if (listener_.joinable()) listener_.join();
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) close(lockFd_);  // releases the lock
}

}  // namespace halvaren::platform
