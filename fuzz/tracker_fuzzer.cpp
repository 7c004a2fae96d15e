// Arbitrary bytes loaded as a tracker module through the tracker room, with the position calls the
// player makes.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tracker/tracker.h"

using namespace halvaren;

namespace {
std::unique_ptr<TrackerOutput> Output;  // SDL's dummy driver: the songs mix as on a real device
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    try {
        Output = std::make_unique<TrackerOutput>("");
    } catch (const TrackerError&) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TrackerSong song(*Output, {data, size});
        const int32_t orders = song.LengthOrders();
        const int32_t target = size ? data[size - 1] : 0;
        song.SetPositionOrder(orders > 0 ? target % orders : 0);
        song.Position();
        song.Levels();
    } catch (const TrackerError&) {
    }
    return 0;
}
