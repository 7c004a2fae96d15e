// The sound system under SDL's audio: whether the sound server a device plays through is there, what
// to tell the user when no device opens, and ALSA's own error lines kept off standard error.
//
// Contract:
// - Every call may come from any thread except SDL's audio threads. AskSoundServer costs one
//   non-blocking connect to a local socket: it neither waits for nor talks to the server.
// - The texts name what is missing ("no sound server is running") where the machine tells it, and
//   carry SDL's own reason otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::audio {

struct SoundServerState {
    enum class Kind { Unknown, Gone, Answers };
    Kind State = Kind::Unknown;  // Unknown: the device does not go through a local server we can ask
    int64_t Process = 0;   // of a server that answers: its process id, which a restarted server changes
};

// The local sockets a PulseAudio client (PipeWire's PulseAudio server included) would connect to, for
// the environment given as name lookups: $PULSE_SERVER's unix sockets when it is set (none when it names
// only remote servers), else $PULSE_RUNTIME_PATH/native or $XDG_RUNTIME_DIR/pulse/native.
std::vector<std::string> PulseSockets(const char* pulseServer, const char* pulseRuntimePath,
                                      const char* xdgRuntimeDir);

// Asks the sockets: Answers (with the first listener's process) when one accepts a connection, Gone
// when there are sockets and none does, Unknown when there are none to ask.
SoundServerState AskSockets(const std::vector<std::string>& sockets);

// The server behind SDL's audio driver in use (or the one it would use when none runs yet): PulseAudio
// or PipeWire through their sockets; Unknown for drivers without a server (ALSA, disk, dummy).
SoundServerState AskSoundServer();

// What the user reads when no sound device can be opened: "no sound server is running" when SDL would
// go through a server whose socket nobody listens on and no sound card is there to fall back on;
// SDL's reason (without its driver's name when that adds nothing) otherwise.
std::string DeviceOpenProblem(const std::string& sdlError);

// The same decision with the machine's answers given: `serverState` of the PulseAudio or PipeWire
// sockets, and whether the machine has a sound card for ALSA.
std::string DeviceOpenProblem(const std::string& sdlError, SoundServerState::Kind serverState, bool soundCard);

// What the program says when no sound device can be opened, for every output: "Can't initialize
// device: " and the problem (DeviceOpenProblem's words).
std::string CannotOpenDevice(const std::string& problem);

// What a program that does not wait for its device says when the device went away while it played.
inline constexpr const char* DeviceWentAway = "The sound device went away (its sound server stopped or it was removed)";

// Sends libasound's own error lines nowhere (SDL's ALSA driver and ALSA's PulseAudio plugin write them
// to standard error for every device they try); the program reports failures in its own words.
void QuietAlsa();

}  // namespace halvaren::audio
