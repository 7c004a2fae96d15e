/*
 * Finds out whether the local PulseAudio or PipeWire server behind SDL's audio is there, and words
 * the message for a device that won't open. The SDL driver name picks the server, environment
 * variables give its candidate socket paths, and a non-blocking connect to those paths gives a
 * state of Answers, Gone or Unknown. That state is either handed to the caller or, together with a
 * look for a sound card, decides between SDL's own error and a plainer text. Nothing is cached, so
 * each query reads the environment and the sockets afresh.
 */
#include "audio/sound_server.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace halvaren::audio {

namespace {

// One connect to a unix socket without waiting: Answers with the listener's process, Gone when nobody
// listens there (no file, or a file left behind by a server that died).
SoundServerState AskSocket(const std::string& path) {
    sockaddr_un address{};
    // A path as long as sun_path is refused because the copy below also takes the terminating
    // zero: with 108 bytes, 107 characters is the longest that fits.
    if (path.empty() || path.size() >= sizeof address.sun_path) return {SoundServerState::Kind::Gone, 0};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Failing to get a descriptor says nothing about the server, so the answer is Unknown rather
    // than Gone, which would be reported to the user as a missing server.
    if (fd < 0) return {SoundServerState::Kind::Unknown, 0};
    SoundServerState state{SoundServerState::Kind::Gone, 0};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        state.State = SoundServerState::Kind::Answers;
        ucred peer{};
        socklen_t size = sizeof peer;
        // When the credentials can't be read, Process stays 0 and the server still counts as
        // answering.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) state.Process = peer.pid;
    } else if (errno == EAGAIN || errno == EINPROGRESS) {
        state.State = SoundServerState::Kind::Answers;  // a listener whose queue is full: there, but busy
    }
    ::close(fd);
    return state;
}

const char* Env(const char* name) { return std::getenv(name); }

// An empty variable counts as unset, as in PulseSockets. With XDG_RUNTIME_DIR=/run/user/1000 and
// nothing else set, the result is /run/user/1000/pipewire-0. Without a directory the list is
// empty, which AskSockets turns into Unknown.
std::vector<std::string> PipeWireSockets() {
    const char* name = Env("PIPEWIRE_REMOTE");
    std::string socket = name && *name ? name : "pipewire-0";
    if (socket[0] == '/') return {socket};
    const char* dir = Env("PIPEWIRE_RUNTIME_DIR");
    if (!dir || !*dir) dir = Env("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return {};
    return {std::string(dir) + "/" + socket};
}

// The audio driver SDL runs or, before it runs, the one it was told to use (empty: its own choice).
std::string DriverName() {
    if (const char* current = SDL_GetCurrentAudioDriver()) return current;
    const char* asked = Env("SDL_AUDIODRIVER");
    return asked ? asked : "";
}

// A playback device of the kernel's sound layer: /dev/snd/pcmC<card>D<device>p.
bool HasSoundCard() {
    DIR* dir = ::opendir("/dev/snd");
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The final letter separates playback from capture: pcmC0D0p matches, pcmC0D0c does not.
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::vector<std::string> PulseSockets(const char* pulseServer, const char* pulseRuntimePath, const char* xdgRuntimeDir) {
    std::vector<std::string> sockets;
    // A set server list is final: even if it holds no local socket, the runtime directories are
    // not tried, and the empty result makes AskSockets say Unknown instead of judging a server the
    // client would not use.
    if (pulseServer && *pulseServer) {
        // A list of servers separated by spaces, each maybe behind a "{machine id}"; only the local
        // sockets can be asked.
        std::istringstream servers(pulseServer);
        for (std::string server; servers >> server;) {
            // "{id}unix:/tmp/p" loses its prefix here and yields /tmp/p below. An entry without
            // the closing brace is skipped, and one that is only "{id}" becomes empty, hence the
            // test for empty further down.
            if (server[0] == '{') {
                const auto close = server.find('}');
                if (close == std::string::npos) continue;
                server.erase(0, close + 1);
            }
            if (server.rfind("unix:", 0) == 0) sockets.push_back(server.substr(5));
            else if (!server.empty() && server[0] == '/') sockets.push_back(server);
        }
        return sockets;
    }
    if (pulseRuntimePath && *pulseRuntimePath) sockets.push_back(std::string(pulseRuntimePath) + "/native");
    else if (xdgRuntimeDir && *xdgRuntimeDir) sockets.push_back(std::string(xdgRuntimeDir) + "/pulse/native");
    return sockets;
}

SoundServerState AskSockets(const std::vector<std::string>& sockets) {
    if (sockets.empty()) return {};
    // Gone holds only if every socket was found gone; a single Unknown replaces it, and the first
    // socket that answers ends the search.
    SoundServerState result{SoundServerState::Kind::Gone, 0};
    for (const std::string& socket : sockets) {
        const SoundServerState state = AskSocket(socket);
        if (state.State == SoundServerState::Kind::Answers) return state;
        if (state.State == SoundServerState::Kind::Unknown) result = state;
    }
    return result;
}

SoundServerState AskSoundServer() {
    const std::string driver = DriverName();
    if (driver == "pipewire") return AskSockets(PipeWireSockets());
    // An empty name means SDL has not settled on a driver, and is treated like PulseAudio.
    if (!driver.empty() && driver != "pulseaudio" && driver != "pulse") return {};
    return AskSockets(PulseSockets(Env("PULSE_SERVER"), Env("PULSE_RUNTIME_PATH"), Env("XDG_RUNTIME_DIR")));
}

std::string DeviceOpenProblem(const std::string& sdlError) {
    const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const std::string driver = asked ? asked : "";
    // The hint is read here, not the running driver as in AskSoundServer, because this is about a
    // device that failed to open.
    if (!driver.empty() && driver != "pulseaudio" && driver != "pulse" && driver != "pipewire")
        return sdlError;  // the driver the user chose failed in its own words
    const auto sockets = driver == "pipewire" ? PipeWireSockets()
                                              : PulseSockets(Env("PULSE_SERVER"), Env("PULSE_RUNTIME_PATH"),
                                                             Env("XDG_RUNTIME_DIR"));
    // The card is looked for only when no driver was chosen. With PulseAudio or PipeWire asked for
    // by name, SDL has no ALSA to fall back on, so a card would not matter.
    return DeviceOpenProblem(sdlError, AskSockets(sockets).State, driver.empty() && HasSoundCard());
}

std::string DeviceOpenProblem(const std::string& sdlError, SoundServerState::Kind serverState, bool soundCard) {
    if (serverState != SoundServerState::Kind::Gone) return sdlError;
    if (!soundCard) return "no sound server is running";
    return "no sound server is running, and the sound card cannot be opened (" + sdlError + ")";
}

std::string CannotOpenDevice(const std::string& problem) { return "Can't initialize device: " + problem; }

// The handler belongs to libasound as a whole, so this silences its error lines for the entire
// process.
void QuietAlsa() { snd_lib_error_set_handler(Quiet); }

}  // namespace halvaren::audio
