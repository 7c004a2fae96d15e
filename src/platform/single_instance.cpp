#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace halvaren::platform {

namespace {

constexpr std::string_view ShowRequest = "show\n";
constexpr std::string_view OpenRequest = "open ";
constexpr size_t MaxLengthDigits = 7;  // of MaxRequestBytes
static_assert(SingleInstance::MaxRequestBytes < 10'000'000);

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

// Writes all of `bytes` to the non-blocking `fd` by `deadline`.
bool SendAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left));
    }
    return true;
}

// Hands the request to the running instance; retries for about a second while it starts listening.
bool SendRequest(const std::string& path, const std::string& request) {
    sockaddr_un addr{};
    if (!FillAddress(addr, path)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    do {
        // Non-blocking: a listener whose backlog is full makes connect fail (EAGAIN) and this loop
        // retry, where a blocking connect would wait past the deadline.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // A megabyte of paths fills the socket's buffer: the listener reads as it goes.
            const bool sent = SendAll(fd, request, std::chrono::steady_clock::now() + std::chrono::milliseconds(1000));
            close(fd);
            return sent;
        }
        close(fd);
        usleep(50000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::string& name, const std::vector<std::string>& paths,
                                                        RequestHandler onRequest, Outcome& outcome, std::string& error,
                                                        std::chrono::milliseconds clientPatience) {
    outcome = Outcome::Failed;
    if (name.empty() || name.find('/') != std::string::npos) {
        error = "no usable program name";
        return nullptr;
    }
    const std::string request = detail::EncodeInstanceRequest(paths, error);
    if (request.empty()) return nullptr;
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
        outcome = SendRequest(guard->socketPath_, request) ? Outcome::AnotherRuns : Outcome::Failed;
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
    // Non-blocking, so the listener's accept loop stops when the backlog is empty.
    guard->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (guard->listenFd_ < 0 || bind(guard->listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(guard->listenFd_, SOMAXCONN) != 0) {
        error = "cannot listen on " + guard->socketPath_ + ": " + std::strerror(errno);
        return nullptr;
    }
    chmod(guard->socketPath_.c_str(), 0600);
    guard->onRequest_ = std::move(onRequest);
    guard->clientPatience_ = clientPatience;
    guard->listener_ = std::thread([g = guard.get()] { g->Listen(); });
    outcome = Outcome::First;
    return guard;
}

namespace {

// One connection the listener waits on: the bytes of its request so far and when it is given up.
struct PendingClient {
    int Fd = -1;
    std::chrono::steady_clock::time_point Deadline;
    std::string Request;
};

// Connections waited on at once; a newer one pushes out the oldest, so a flood cannot lock others out.
constexpr size_t MaxPendingClients = 64;

}  // namespace

// One thread serves every connection through one poll: a client that connects and says nothing holds
// up no other, and is dropped after clientPatience_.
void SingleInstance::Listen() {
    std::vector<PendingClient> clients;
    std::vector<pollfd> polled;
    auto drop = [&](size_t i) {
        close(clients[i].Fd);
        clients.erase(clients.begin() + std::ptrdiff_t(i));
    };
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = clients.size(); i-- > 0;)
            if (clients[i].Deadline <= now) drop(i);
        int timeoutMs = 100;  // how soon `stopping_` is seen
        for (const PendingClient& c : clients) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.Deadline - now).count();
            timeoutMs = std::min(timeoutMs, int(std::max<int64_t>(left, 0)));
        }
        polled.assign(1, pollfd{listenFd_, POLLIN, 0});
        for (const PendingClient& c : clients) polled.push_back({c.Fd, POLLIN, 0});
        if (poll(polled.data(), nfds_t(polled.size()), timeoutMs) <= 0) continue;

        // Requests first, from the newest client down, so that erasing keeps the indices of the rest.
        for (size_t i = clients.size(); i-- > 0;) {
            if (polled[i + 1].revents == 0) continue;
            PendingClient& c = clients[i];
            char bytes[65536];
            const ssize_t n = read(c.Fd, bytes, sizeof bytes);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n > 0) c.Request.append(bytes, size_t(n));
            std::vector<std::string> paths;
            const detail::RequestParse parse = detail::ParseInstanceRequest(c.Request, paths);
            const bool whole = parse == detail::RequestParse::Show || parse == detail::RequestParse::Open;
            if (whole && onRequest_) onRequest_(std::move(paths));
            // Done when the request is whole, cannot become one, or the client went away.
            if (whole || n <= 0 || parse == detail::RequestParse::Bad) drop(i);
        }

        if ((polled[0].revents & POLLIN) == 0) continue;
        for (;;) {  // every connection waiting, so the backlog empties at once
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            ucred peer{};
            socklen_t len = sizeof peer;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
                close(fd);
                continue;
            }
            if (clients.size() >= MaxPendingClients) drop(0);
            clients.push_back({fd, std::chrono::steady_clock::now() + clientPatience_, {}});
        }
    }
    for (const PendingClient& c : clients) close(c.Fd);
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

namespace detail {

std::string EncodeInstanceRequest(const std::vector<std::string>& paths, std::string& error) {
    if (paths.empty()) return std::string(ShowRequest);
    if (paths.size() > SingleInstance::MaxRequestPaths) {
        error = "more than " + std::to_string(SingleInstance::MaxRequestPaths) + " files and folders at once";
        return {};
    }
    std::string body;
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            error = "not an absolute path: " + path;
            return {};
        }
        body += path;
        body += '\0';
    }
    if (body.size() > SingleInstance::MaxRequestBytes) {
        error = "the files' names add up to more than " + std::to_string(SingleInstance::MaxRequestBytes) + " bytes";
        return {};
    }
    return std::string(OpenRequest) + std::to_string(body.size()) + "\n" + body;
}

RequestParse ParseInstanceRequest(std::string_view bytes, std::vector<std::string>& paths) {
    paths.clear();
    if (bytes.size() < ShowRequest.size() && ShowRequest.substr(0, bytes.size()) == bytes) return RequestParse::Incomplete;
    if (bytes == ShowRequest) return RequestParse::Show;
    if (bytes.size() < OpenRequest.size())
        return OpenRequest.substr(0, bytes.size()) == bytes ? RequestParse::Incomplete : RequestParse::Bad;
    if (bytes.substr(0, OpenRequest.size()) != OpenRequest) return RequestParse::Bad;
    bytes.remove_prefix(OpenRequest.size());

    // The body's length: decimal digits without a leading zero, then a newline.
    const size_t digits = std::min(bytes.find('\n'), bytes.size());
    for (size_t i = 0; i < digits; ++i)
        if (bytes[i] < '0' || bytes[i] > '9') return RequestParse::Bad;
    if (digits > MaxLengthDigits || (digits > 0 && bytes[0] == '0')) return RequestParse::Bad;
    if (digits == bytes.size()) return RequestParse::Incomplete;
    if (digits == 0) return RequestParse::Bad;
    size_t length = 0;
    for (size_t i = 0; i < digits; ++i) length = length * 10 + size_t(bytes[i] - '0');
    if (length > SingleInstance::MaxRequestBytes) return RequestParse::Bad;
    bytes.remove_prefix(digits + 1);
    if (bytes.size() < length) return RequestParse::Incomplete;
    if (bytes.size() > length || bytes.back() != '\0') return RequestParse::Bad;

    std::vector<std::string> found;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\0');
        const std::string_view path = bytes.substr(0, end);
        if (path.empty() || path.front() != '/' || found.size() == SingleInstance::MaxRequestPaths) return RequestParse::Bad;
        found.emplace_back(path);
        bytes.remove_prefix(end + 1);
    }
    paths = std::move(found);
    return RequestParse::Open;
}

}  // namespace detail

}  // namespace halvaren::platform
