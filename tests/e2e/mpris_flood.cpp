// A burst of media-control calls to the player, as a desktop repeating a held media key (or a busy
// client) sends them: one connection to the session bus, every call queued without waiting for its
// reply, then the replies collected.
//
//   mpris_flood <count> next|mixed [track id]
//
// next:  <count> Next calls.
// mixed: Next, Previous, Seek forward and back, SetPosition (on the track id given, by default the
//        "no track" path, which the player ignores), Volume property sets and PlayPause in turn.
//
// Prints "sent <count> calls in <ms> ms" once every call is written to the bus (standard output is
// flushed then, so a script can act while the replies are still coming), with the mix's last volume
// as "last volume <v>" (six decimals, as playerctl prints it), then "answered <n>, failed <n> in
// <ms> ms". Exit status 0 when every call was answered without error within 30 s, 1 otherwise, 2 for
// bad arguments or no bus.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* Destination = "org.mpris.MediaPlayer2.halvaren";
constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr auto ReplyDeadline = std::chrono::seconds(30);

struct Tally {
    long Answered = 0;
    long Failed = 0;
    std::string FirstError;
};

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& tally = *static_cast<Tally*>(userdata);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        ++tally.Failed;
        if (tally.FirstError.empty()) {
            const sd_bus_error* error = sd_bus_message_get_error(reply);
            tally.FirstError = std::string(error->name ? error->name : "?") + ": " +
                               (error->message ? error->message : "");
        }
    } else {
        ++tally.Answered;
    }
    return 0;
}

// The i-th call of the mix; returns sd-bus's result of queueing it.
int SendMixed(sd_bus* bus, long i, const char* trackId, Tally& tally, double& lastVolume) {
    switch (i % 8) {
        case 0:
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "Next", OnReply,
                                            &tally, "");
        case 1:
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "Previous", OnReply,
                                            &tally, "");
        case 2:  // 7 s forward, in microseconds
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "Seek", OnReply,
                                            &tally, "x", int64_t(7'000'000));
        case 3:  // 3 s back
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "Seek", OnReply,
                                            &tally, "x", int64_t(-3'000'000));
        case 4:  // somewhere in the first 20 s, in microseconds
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "SetPosition",
                                            OnReply, &tally, "ox", trackId, int64_t(i % 20) * 1'000'000);
        case 5:
        case 6:  // 0.05 to 1.0
            lastVolume = double(i % 20 + 1) / 20;
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, "org.freedesktop.DBus.Properties",
                                            "Set", OnReply, &tally, "ssv", PlayerInterface, "Volume", "d", lastVolume);
        default:
            return sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "PlayPause",
                                            OnReply, &tally, "");
    }
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long count = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
    const std::string mix = argc >= 3 ? argv[2] : "";
    if (argc < 3 || argc > 4 || *end != '\0' || count <= 0 || count > 1'000'000 || (mix != "next" && mix != "mixed")) {
        std::fprintf(stderr, "usage: mpris_flood <count 1..1000000> next|mixed [track id]\n");
        return 2;
    }
    const char* trackId = argc == 4 ? argv[3] : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    if (!sd_bus_object_path_is_valid(trackId)) {
        std::fprintf(stderr, "mpris_flood: \"%s\" is not a D-Bus object path\n", trackId);
        return 2;
    }

    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        std::fprintf(stderr, "mpris_flood: cannot connect to the session bus: %s\n", std::strerror(-r));
        return 2;
    }
    Tally tally;
    double lastVolume = -1;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        r = mix == "next" ? sd_bus_call_method_async(bus, nullptr, Destination, ObjectPath, PlayerInterface, "Next",
                                                     OnReply, &tally, "")
                          : SendMixed(bus, i, trackId, tally, lastVolume);
        if (r < 0) {
            std::fprintf(stderr, "mpris_flood: call %ld cannot be sent: %s\n", i, std::strerror(-r));
            sd_bus_flush_close_unref(bus);
            return 1;
        }
    }
    r = sd_bus_flush(bus);
    if (r < 0) {
        std::fprintf(stderr, "mpris_flood: the calls cannot be written: %s\n", std::strerror(-r));
        sd_bus_flush_close_unref(bus);
        return 1;
    }
    std::printf("sent %ld calls in %.1f ms\n", count, MillisecondsSince(start));
    if (lastVolume >= 0) std::printf("last volume %.6f\n", lastVolume);
    std::fflush(stdout);

    const auto deadline = start + ReplyDeadline;
    while (tally.Answered + tally.Failed < count && std::chrono::steady_clock::now() < deadline) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            std::fprintf(stderr, "mpris_flood: the bus failed: %s\n", std::strerror(-r));
            break;
        }
        if (r > 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() > 0) sd_bus_wait(bus, uint64_t(left.count()));
    }
    std::printf("answered %ld, failed %ld in %.1f ms\n", tally.Answered, tally.Failed, MillisecondsSince(start));
    if (!tally.FirstError.empty()) std::printf("first error: %s\n", tally.FirstError.c_str());
    sd_bus_flush_close_unref(bus);
    return tally.Answered == count ? 0 : 1;
}
