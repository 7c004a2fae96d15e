// Arbitrary bytes loaded as a tracker module through our tracker library layer, with the position
// calls the player makes.
#include <cstdint>
#include <cstdlib>

#include "playlist/tracker_library.h"

using namespace halvaren;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HMUSIC music = BASS_MusicLoad(true, data, 0, DWORD(size), 0x808400, 0);
    if (!music) return 0;
    const QWORD orders = BASS_ChannelGetLength(music, BASS_POS_MUSIC_ORDER);
    const QWORD target = size ? data[size - 1] : 0;
    BASS_ChannelSetPosition(music, orders ? target % orders : 0, BASS_POS_MUSIC_ORDER);
    BASS_ChannelGetPosition(music, BASS_POS_MUSIC_ORDER);
    BASS_ChannelGetLevel(music);
    BASS_MusicFree(music);
    return 0;
}
