/*
 * Answers the desktop's media controls over sd-bus from a published copy of the player's state.
 * Publish stores a state under the mutex and writes to an eventfd when something worth a signal
 * has changed; that wakes the bus thread in Run, and Announce emits the difference from what was
 * last announced. In the other direction, calls reach the vtable handlers on the bus thread, which
 * turn them into a MediaCommand for OnCommand. Once Open has started the thread, the connection
 * belongs to it alone until the destructor has joined it.
 */
#include "platform/media_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace halvaren::platform {

namespace {

constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
// Sent as mpris:trackid when the state has no track id: the value is an object path, and an empty
// string is not a valid one.
constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

const char* StatusText(MediaStatus status) {
    switch (status) {
        case MediaStatus::Playing: return "Playing";
        case MediaStatus::Paused: return "Paused";
        default: return "Stopped";
    }
}

// SetLoop reads the same three words back, so a new mode has to be added in both places.
const char* LoopText(MediaLoop loop) {
    switch (loop) {
        case MediaLoop::Track: return "Track";
        case MediaLoop::Playlist: return "Playlist";
        default: return "None";
    }
}

// sd-bus calls return a negative errno, so the sign is turned for strerror.
std::string ErrorText(int negativeErrno) { return std::strerror(-negativeErrno); }

MediaCommand CommandOf(MediaAction action) {
    MediaCommand command;
    command.Action = action;
    return command;
}

uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
}

// Gives -1 for anything but a hex digit, which FileUriToPath takes as a malformed escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// uint8_t casts keep bytes above 127 from reaching tolower as negative numbers, which is
// undefined.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

constexpr size_t MaxPathBytes = 4096;  // PATH_MAX: no longer path can be opened

}  // namespace

std::string PathToFileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto u = uint8_t(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 0xF];
        }
    }
    return uri;
}

// Cuts the URI from the left: scheme, optional authority, path. The path is decoded last, so an
// escaped '?' or '#' counts as part of a file name. A successful result begins with '/' and is
// never empty, which lets the empty string stand for failure.
std::string FileUriToPath(const std::string& uri, const std::string& localHost, std::string& error) {
    const size_t colon = uri.find(':');
    const std::string_view scheme = colon == std::string::npos ? std::string_view() : std::string_view(uri).substr(0, colon);
    // A colon after a slash, as in "/music/a:b", belongs to a plain path and does not end a
    // scheme.
    if (scheme.empty() || scheme.find('/') != std::string_view::npos) {
        error = "not a URI (no scheme)";
        return {};
    }
    if (!EqualNoCase(scheme, "file")) {
        error = "only file URIs are opened, not " + std::string(scheme);
        return {};
    }
    std::string_view rest = std::string_view(uri).substr(colon + 1);
    if (rest.find_first_of("?#") != std::string_view::npos) {
        error = "a file URI has no query or fragment";
        return {};
    }
    if (rest.substr(0, 2) == "//") {  // an authority: empty, localhost or this machine
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        // With no slash after the host, substr takes everything as the host; if that host is
        // accepted, `rest` ends up empty and fails the absolute path test below.
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !EqualNoCase(host, "localhost") && !(!localHost.empty() && EqualNoCase(host, localHost))) {
            error = "the file is on another host (" + std::string(host) + ")";
            return {};
        }
        rest.remove_prefix(host.size());
    }
    if (rest.empty() || rest.front() != '/') {
        error = "not an absolute path";
        return {};
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the string: in "/a%4" the '%' is at index 2, and 2 + 2 is
        // not below the size 4, so the escape is malformed. A whole one such as %C3 gives 12 * 16
        // + 3 = 195, one byte of the path.
        const int h = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int l = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
        if (h < 0 || l < 0) {
            error = "a malformed percent escape";
            return {};
        }
        // C functions take a path to end at its first NUL, so the file opened would not be the one
        // named.
        if (h == 0 && l == 0) {
            error = "an escaped NUL in the path";
            return {};
        }
        path += char(h * 16 + l);
        // Skips the two digits; the loop's own ++i passes the '%'.
        i += 2;
    }
    // Measured after decoding, so an escape of three characters counts as one byte.
    if (path.size() > MaxPathBytes) {
        error = "the path is longer than 4096 bytes";
        return {};
    }
    return path;
}

// sd-bus and the bus thread both hold this object's raw address, so it must not move between Open
// and the join; MediaBus keeps it behind a unique_ptr and moves only the pointer.
struct MediaBus::Impl {
    // Not changed once the thread runs, so the handlers read it without the mutex.
    MediaBusSetup Setup;
    std::string BusName;
    sd_bus* Bus = nullptr;
    sd_bus_slot* RootSlot = nullptr;
    sd_bus_slot* PlayerSlot = nullptr;
    int WakeFd = -1;  // eventfd: a publication worth announcing, or the stop
    std::atomic<bool> Stopping{false};
    std::thread Thread;

    std::mutex Mutex;  // the published state
    MediaState State;

    // Starts as a default MediaState, so the first announcement tells only what differs from a
    // stopped player without a track.
    MediaState Announced;  // bus thread: what the last signals told

    // The thread is joined first, since it uses the bus and the eventfd until it ends; Stopping is
    // set before the wake so that Run sees it when poll returns. The rest also serves an Open that
    // failed halfway: the thread is then not joinable, unref accepts a null slot, and Bus and
    // WakeFd are tested.
    ~Impl() {
        if (Thread.joinable()) {
            Stopping = true;
            Wake();
            Thread.join();
        }
        sd_bus_slot_unref(PlayerSlot);
        sd_bus_slot_unref(RootSlot);
        if (Bus) sd_bus_flush_close_unref(Bus);
        if (WakeFd >= 0) close(WakeFd);
    }

    // Adds 1 to the eventfd's counter, which makes poll in Run return. Wakes that come before the
    // thread reads add up and are taken by one read, so a burst of publications can end in a
    // single announcement of the latest state.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(WakeFd, &one, sizeof one);
    }

    // Copies the whole state, so a handler works on one publication and the mutex is free while
    // sd-bus builds the reply.
    MediaState Snapshot() {
        std::lock_guard lock(Mutex);
        return State;
    }

    // The position now: a playing song advances with the clock since it was published.
    int64_t PositionNow() {
        const MediaState s = Snapshot();
        int64_t position = s.PositionMicroseconds;
        if (s.Status == MediaStatus::Playing) {
            const auto since = std::chrono::steady_clock::now() - s.PositionTime;
            position += std::chrono::duration_cast<std::chrono::microseconds>(since).count();
            // The clock can pass the end before the next publication: 179 s published 3 s ago in a
            // song of 180 s is reported as 180 s. A length of 0 sets no limit.
            if (s.LengthMicroseconds > 0) position = std::min(position, s.LengthMicroseconds);
        }
        return std::max<int64_t>(position, 0);
    }

    // Does not touch State: a property shows the new value only after the owner has acted and
    // published it. Without a callback the command is dropped, and the desktop still gets its
    // normal reply.
    void Command(const MediaCommand& command) {
        if (Setup.OnCommand) Setup.OnCommand(command);
    }

    void Run();
    void Announce();
};

namespace {

// The userdata is the Impl pointer given to sd_bus_add_object_vtable; the offset 0 in the vtable
// entries makes sd-bus pass it on unchanged.
MediaBus::Impl& Of(void* userdata) { return *static_cast<MediaBus::Impl*>(userdata); }

// ---- properties

int AnswerIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
    // A getter appends the bare value; sd-bus puts the variant around it and turns a negative
    // result into an error reply.
    return sd_bus_message_append(reply, "s", Of(userdata).Setup.Identity.c_str());
}

int AnswerDesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                    sd_bus_error*) {
    return sd_bus_message_append(reply, "s", Of(userdata).Setup.DesktopEntry.c_str());
}

int AnswerTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int AnswerFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

// sd-bus wants an array of char pointers ended by a null. The pointers borrow from `strings`,
// which has to live through the call; an empty vector leaves just the null and is sent as an empty
// array.
int AppendStrings(sd_bus_message* reply, const std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (const std::string& s : strings) list.push_back(const_cast<char*>(s.c_str()));
    list.push_back(nullptr);
    return sd_bus_message_append_strv(reply, list.data());
}

int AnswerUriSchemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
    return AppendStrings(reply, Of(userdata).Setup.UriSchemes);
}

int AnswerMimeTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
    return AppendStrings(reply, Of(userdata).Setup.MimeTypes);
}

// Serves Rate, MinimumRate and MaximumRate; the same value for all three tells clients that the
// speed cannot be changed.
int AnswerOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int AnswerStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", StatusText(Of(userdata).Snapshot().Status));
}

// Appends one dictionary entry, a key and a variant with one basic value. For strings and object
// paths `value` is the char pointer itself, for numbers the address of the number, as
// sd_bus_message_append_basic expects. The first failure skips the remaining steps and is
// returned.
int AppendEntry(sd_bus_message* m, const char* key, char type, const void* value) {
    const char signature[2] = {type, 0};
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', signature);
    if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// xesam:artist is a list of names: the song's one author.
int AppendArtist(sd_bus_message* m, const std::string& artist) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', "xesam:artist");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
    // The 1 is the number of array elements that follow.
    if (r >= 0) r = sd_bus_message_append(m, "as", 1, artist.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int AnswerMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
    // One snapshot serves all the entries, so the title and the track id cannot come from two
    // different songs.
    const MediaState s = Of(userdata).Snapshot();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    if (s.TrackId.empty()) {
        r = AppendEntry(reply, "mpris:trackid", 'o', NoTrack);
    } else {
        r = AppendEntry(reply, "mpris:trackid", 'o', s.TrackId.c_str());
        if (r >= 0) r = AppendEntry(reply, "mpris:length", 'x', &s.LengthMicroseconds);
        if (r >= 0) r = AppendEntry(reply, "xesam:title", 's', s.Title.c_str());
        if (r >= 0) r = AppendEntry(reply, "xesam:album", 's', s.Album.c_str());
        if (r >= 0 && !s.Artist.empty()) r = AppendArtist(reply, s.Artist);
        if (r >= 0 && !s.Url.empty()) r = AppendEntry(reply, "xesam:url", 's', s.Url.c_str());
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(reply);
}

int AnswerPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
    return sd_bus_message_append(reply, "x", Of(userdata).PositionNow());
}

int AnswerVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", Of(userdata).Snapshot().Volume);
}

int SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    double volume = 0;
    const int r = sd_bus_message_read(value, "d", &volume);
    if (r < 0) return r;
    // Written as a negated test because comparisons with NaN are false: `volume < 0` would let NaN
    // through. With the std::min below, -0.2 becomes 0 and 1.5 becomes 1.
    if (!(volume >= 0)) volume = 0;  // negative values and NaN mean silence
    MediaCommand command = CommandOf(MediaAction::SetVolume);
    command.Volume = std::min(volume, 1.0);
    Of(userdata).Command(command);
    return 1;
}

int AnswerLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", LoopText(Of(userdata).Snapshot().Loop));
}

int SetLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
            sd_bus_error* error) {
    const char* text = nullptr;
    const int r = sd_bus_message_read(value, "s", &text);
    if (r < 0) return r;
    MediaCommand command = CommandOf(MediaAction::SetLoop);
    const std::string word = text;
    // The match is exact, so "track" is refused with an error and no command goes out.
    if (word == "None") command.Loop = MediaLoop::None;
    else if (word == "Track") command.Loop = MediaLoop::Track;
    else if (word == "Playlist") command.Loop = MediaLoop::Playlist;
    else return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist, not %s", text);
    Of(userdata).Command(command);
    return 1;
}

int AnswerShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
    return sd_bus_message_append(reply, "b", int(Of(userdata).Snapshot().Shuffle));
}

int SetShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    // sd-bus stores a D-Bus boolean as an int; a bool here would be too small for what it writes.
    int shuffle = 0;
    const int r = sd_bus_message_read(value, "b", &shuffle);
    if (r < 0) return r;
    MediaCommand command = CommandOf(MediaAction::SetShuffle);
    command.Shuffle = shuffle != 0;
    Of(userdata).Command(command);
    return 1;
}

// Only the normal rate is offered: other values are ignored.
int SetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    double rate = 0;
    const int r = sd_bus_message_read(value, "d", &rate);
    return r < 0 ? r : 1;
}

// ---- methods

template <MediaAction action>
int Simple(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // The reply goes out once OnCommand has returned, so it confirms that the request was taken,
    // not that the player has acted on it.
    Of(userdata).Command(CommandOf(action));
    return sd_bus_reply_method_return(m, "");
}

int Seek(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int64_t offset = 0;
    const int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    MediaCommand command = CommandOf(MediaAction::SeekBy);
    // The offset may be negative and is passed on as it came; keeping the target inside the song
    // is up to the receiver.
    command.Microseconds = offset;
    Of(userdata).Command(command);
    return sd_bus_reply_method_return(m, "");
}

int SetPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    const int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    MediaCommand command = CommandOf(MediaAction::SetPosition);
    command.Microseconds = position;
    // The track id goes along so that the receiver can tell a request meant for an earlier song;
    // nothing is compared here. `track` points into the message, so the text is copied into the
    // command.
    command.TrackId = track;
    Of(userdata).Command(command);
    return sd_bus_reply_method_return(m, "");
}

int OpenUri(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const char* uri = nullptr;
    const int r = sd_bus_message_read(m, "s", &uri);
    if (r < 0) return r;
    char host[256] = {};
    // The last byte of the zeroed buffer is held back, so the name ends in a NUL even if it is cut
    // short. If the call fails the name is empty, and only URIs with no host or localhost pass.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string reason;
    MediaCommand command = CommandOf(MediaAction::Open);
    command.Path = FileUriToPath(uri, host, reason);
    if (command.Path.empty())
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Cannot open %s: %s", uri, reason.c_str());
    Of(userdata).Command(command);
    return sd_bus_reply_method_return(m, "");
}

// Const tells clients that they may keep the value they read; Emits promises a PropertiesChanged
// signal, which Announce has to send for each such property whose value can change.
constexpr uint64_t Const = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t Emits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable RootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", Simple<MediaAction::Raise>, 0),
    SD_BUS_METHOD("Quit", "", "", Simple<MediaAction::Quit>, 0),
    SD_BUS_PROPERTY("CanQuit", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanRaise", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("Fullscreen", "b", AnswerFalse, 0, Const),
    SD_BUS_PROPERTY("CanSetFullscreen", "b", AnswerFalse, 0, Const),
    SD_BUS_PROPERTY("HasTrackList", "b", AnswerFalse, 0, Const),
    SD_BUS_PROPERTY("Identity", "s", AnswerIdentity, 0, Const),
    SD_BUS_PROPERTY("DesktopEntry", "s", AnswerDesktopEntry, 0, Const),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", AnswerUriSchemes, 0, Const),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", AnswerMimeTypes, 0, Const),
    SD_BUS_VTABLE_END,
};

// A further property that can change needs its getter here and a comparison in both Publish and
// Announce, or clients keep the old value. The Can properties are fixed at true, so commands may
// arrive in any status, also with no song.
const sd_bus_vtable PlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", Simple<MediaAction::Next>, 0),
    SD_BUS_METHOD("Previous", "", "", Simple<MediaAction::Previous>, 0),
    SD_BUS_METHOD("Pause", "", "", Simple<MediaAction::Pause>, 0),
    SD_BUS_METHOD("PlayPause", "", "", Simple<MediaAction::PlayPause>, 0),
    SD_BUS_METHOD("Stop", "", "", Simple<MediaAction::Stop>, 0),
    SD_BUS_METHOD("Play", "", "", Simple<MediaAction::Play>, 0),
    SD_BUS_METHOD("Seek", "x", "", Seek, 0),
    SD_BUS_METHOD("SetPosition", "ox", "", SetPosition, 0),
    SD_BUS_METHOD("OpenUri", "s", "", OpenUri, 0),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", AnswerStatus, 0, Emits),
    SD_BUS_WRITABLE_PROPERTY("Rate", "d", AnswerOne, SetRate, 0, Emits),
    SD_BUS_PROPERTY("Metadata", "a{sv}", AnswerMetadata, 0, Emits),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", AnswerVolume, SetVolume, 0, Emits),
    SD_BUS_PROPERTY("Position", "x", AnswerPosition, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", AnswerLoop, SetLoop, 0, Emits),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", AnswerShuffle, SetShuffle, 0, Emits),
    SD_BUS_PROPERTY("MinimumRate", "d", AnswerOne, 0, Const),
    SD_BUS_PROPERTY("MaximumRate", "d", AnswerOne, 0, Const),
    SD_BUS_PROPERTY("CanGoNext", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanGoPrevious", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanPlay", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanPause", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanSeek", "b", AnswerTrue, 0, Const),
    SD_BUS_PROPERTY("CanControl", "b", AnswerTrue, 0, Const),
    SD_BUS_VTABLE_END,
};

}  // namespace

// On the bus thread: the changes since the last announcement become signals. A listener may take the
// properties of one signal in any order (playerctl takes Metadata first), so a stop tells the status in
// a signal of its own before the emptied metadata: no listener ever sees a song playing without its
// metadata.
void MediaBus::Impl::Announce() {
    // The same copy is compared and then stored as Announced, so a publication that arrives
    // meanwhile still counts as a change at the next wake.
    const MediaState now = Snapshot();
    const bool status = now.Status != Announced.Status;
    const bool metadata = now.TrackId != Announced.TrackId || now.Title != Announced.Title ||
                          now.Album != Announced.Album || now.Artist != Announced.Artist ||
                          now.Url != Announced.Url || now.LengthMicroseconds != Announced.LengthMicroseconds;
    // Only names are passed: sd-bus calls the getters for the values, so a signal may carry a
    // state newer than `now`. The list is taken by value because the closing null is added to it.
    auto emit = [this](std::vector<const char*> changed) {
        if (changed.empty()) return;
        changed.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(Bus, ObjectPath, PlayerInterface, const_cast<char**>(changed.data()));
    };
    std::vector<const char*> changed;
    // Stopping a song and clearing its data gives a signal with PlaybackStatus, then one with
    // Metadata; starting a song from a stop gives one signal with both.
    if (status && metadata && now.Status == MediaStatus::Stopped) emit({"PlaybackStatus"});
    else if (status) changed.push_back("PlaybackStatus");
    if (metadata) changed.push_back("Metadata");
    if (now.Volume != Announced.Volume) changed.push_back("Volume");
    if (now.Loop != Announced.Loop) changed.push_back("LoopStatus");
    if (now.Shuffle != Announced.Shuffle) changed.push_back("Shuffle");
    emit(std::move(changed));
    // Tested for any difference, so several jumps between two wakes give one Seeked with the
    // position of this moment.
    if (now.Seeks != Announced.Seeks) sd_bus_emit_signal(Bus, ObjectPath, PlayerInterface, "Seeked", "x", PositionNow());
    Announced = now;
}

void MediaBus::Impl::Run() {
    while (!Stopping) {
        int r = 0;
        // Has to run until nothing is left: messages sd-bus has already read into its own queue
        // would not make the descriptor readable, and poll would sleep on them.
        while ((r = sd_bus_process(Bus, nullptr)) > 0) {
        }
        if (r < 0) {  // the connection is gone: the player goes on without it
            std::fprintf(stderr, "%s: media controls ended: %s\n", Setup.Name.c_str(), ErrorText(r).c_str());
            break;
        }
        // Asked for anew in each round, because the events sd-bus waits for change, for instance
        // while output is still queued.
        pollfd fds[2] = {{.fd = sd_bus_get_fd(Bus), .events = short(sd_bus_get_events(Bus)), .revents = 0},
                         {.fd = WakeFd, .events = POLLIN, .revents = 0}};
        uint64_t timeoutUsec = UINT64_MAX;
        sd_bus_get_timeout(Bus, &timeoutUsec);
        int timeoutMs = -1;
        if (timeoutUsec != UINT64_MAX) {
            const uint64_t nowUsec = MonotonicMicroseconds();  // the bus's time-outs are on this clock
            // The deadline is absolute and is rounded up to whole milliseconds: 500 µs left gives
            // 1499 / 1000 = 1 ms, where plain division would give 0 and keep the loop spinning. A
            // deadline already past gives 0. The cap of 60000 keeps the number within an int; a
            // longer wait just takes another round.
            timeoutMs = timeoutUsec > nowUsec ? int(std::min<uint64_t>((timeoutUsec - nowUsec + 999) / 1000, 60000)) : 0;
        }
        // An interrupted poll leaves both revents at 0, so the loop simply goes round again;
        // another error ends the thread.
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading sets the counter back to 0, without which poll would return at once every
            // time. It comes before the snapshot in Announce, so a publication that falls in
            // between leaves the eventfd readable and gets a round of its own.
            [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);
            if (!Stopping) Announce();
        }
    }
}

// Each early return destroys `impl`, whose destructor releases what has been acquired so far. The
// thread starts after the last step that is checked for failure, so until then the bus can be used
// from here.
std::unique_ptr<MediaBus> MediaBus::Open(MediaBusSetup setup, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->Setup = std::move(setup);
    impl->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->WakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    int r = sd_bus_open_user(&impl->Bus);
    if (r < 0) {
        error = "no session bus (" + ErrorText(r) + ")";
        return nullptr;
    }
    // Both interfaces are in place before the name is requested, so a client that sees the name
    // appear finds something to talk to.
    r = sd_bus_add_object_vtable(impl->Bus, &impl->RootSlot, ObjectPath, RootInterface, RootVtable, impl.get());
    if (r >= 0)
        r = sd_bus_add_object_vtable(impl->Bus, &impl->PlayerSlot, ObjectPath, PlayerInterface, PlayerVtable,
                                     impl.get());
    if (r < 0) {
        error = "cannot offer the media interfaces (" + ErrorText(r) + ")";
        return nullptr;
    }
    // Another player of the same name (a copy of the program under another file name) has the name:
    // this one takes a name of its own, as the media interfaces suggest for further instances.
    impl->BusName = "org.mpris.MediaPlayer2." + impl->Setup.Name;
    // Flags of 0 neither wait for a taken name nor replace its owner, so the call comes back with
    // -EEXIST.
    r = sd_bus_request_name(impl->Bus, impl->BusName.c_str(), 0);
    if (r == -EEXIST) {
        // With the name "player" and process 4711 this gives
        // org.mpris.MediaPlayer2.player.instance4711.
        impl->BusName += ".instance" + std::to_string(getpid());
        r = sd_bus_request_name(impl->Bus, impl->BusName.c_str(), 0);
    }
    if (r < 0) {
        error = "cannot take the bus name " + impl->BusName + " (" + ErrorText(r) + ")";
        return nullptr;
    }
    Impl* running = impl.get();
    impl->Thread = std::thread([running] { running->Run(); });
    return std::unique_ptr<MediaBus>(new MediaBus(std::move(impl)));
}

MediaBus::MediaBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
MediaBus::~MediaBus() = default;

// Read without a lock, as the name is settled in Open before the object is handed out.
const std::string& MediaBus::BusName() const { return impl_->BusName; }

void MediaBus::Publish(const MediaState& state) {
    bool announce = false;
    {
        std::lock_guard lock(impl_->Mutex);
        const MediaState& old = impl_->State;
        // A new position alone does not wake the thread; it is stored for PositionNow, and a jump
        // is told only when Seeks changes too. `old` refers to the stored state, so the comparison
        // must come before the assignment.
        announce = state.Status != old.Status || state.TrackId != old.TrackId || state.Title != old.Title ||
                   state.Album != old.Album || state.Artist != old.Artist || state.Url != old.Url ||
                   state.LengthMicroseconds != old.LengthMicroseconds ||
                   state.Volume != old.Volume || state.Seeks != old.Seeks || state.Loop != old.Loop ||
                   state.Shuffle != old.Shuffle;
        impl_->State = state;
    }
    // Called after the lock is released, so the woken thread does not run into a mutex still held
    // here.
    if (announce) impl_->Wake();
}

}  // namespace halvaren::platform
