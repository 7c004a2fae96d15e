// The calls of the tracker library, served by our own layer over libopenmpt with a sound device of its
// own. Names and results follow the calls the players rely on; this is not the original library.
//
// Contract:
// - Any thread may call; one lock serialises the calls and the mixing, which runs on the sound
//   device's thread. End-of-music sync procedures run on that thread, while the layer's lock is
//   held: they must only hand the work over (post a message) and must not call the layer.
// - Handles are nonzero; 0 and all-ones results mean failure, and BASS_ErrorGetCode tells why.
// - A music plays once and stops at its end. The master volume (0..1) scales everything played.
#pragma once

#include <cstdint>
#include <string>

namespace halvaren {

using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int;
using HMUSIC = DWORD;
using HSYNC = DWORD;
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void* user);

// Error codes of BASS_ErrorGetCode.
enum : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,
    BASS_ERROR_FILEOPEN = 2,
    BASS_ERROR_HANDLE = 5,
    BASS_ERROR_POSITION = 7,
    BASS_ERROR_INIT = 8,
    BASS_ERROR_ALREADY = 14,
    BASS_ERROR_ILLPARAM = 20,
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_FILEFORM = 41,
    BASS_ERROR_UNKNOWN = -1,
};

constexpr DWORD BASS_POS_MUSIC_ORDER = 1;        // positions and lengths in orders
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_SYNC_ONETIME = 0x80000000;
constexpr DWORD BASS_MUSIC_RAMPS = 0x400;        // sensitive volume ramping
constexpr DWORD BASS_MUSIC_POSRESET = 0x8000;    // stop all notes when the position is set
constexpr DWORD BASS_MUSIC_SINCINTER = 0x800000; // sinc interpolation

DWORD BASS_GetVersion();
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* window, void* clsid);
int BASS_ErrorGetCode();
BOOL BASS_Free();
float BASS_GetVolume();
BOOL BASS_SetVolume(float volume);
// From a file (`file` is a zero-terminated path) or from memory (`file` points at `length` bytes).
HMUSIC BASS_MusicLoad(BOOL memory, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD freq);
BOOL BASS_MusicFree(HMUSIC handle);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelStop(DWORD handle);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
DWORD BASS_ChannelGetLevel(DWORD handle);

// Ours: the sound device BASS_Init opens (empty: the default; with SDL's disk driver, the capture
// file). Tests use it.
void TrackerLibrarySetDevice(const std::string& deviceName);

// Ours: the playing time of a tracker module given as bytes, in seconds (-1 when it cannot be
// loaded). Needs no device; the composition tool measures its songs with it.
double TrackerSongSeconds(const void* data, size_t length);

}  // namespace halvaren
