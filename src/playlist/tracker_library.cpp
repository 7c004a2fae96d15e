/*
 * Offers a BASS-style interface on top of libopenmpt. BASS_Init opens one sound stream, whose
 * thread pulls blocks from Mix; Mix renders each playing music, sums them and applies the master
 * volume. Musics live in a map keyed by handle, and one lock keeps the calls and the mixing apart.
 * A music can be loaded only while the stream is open; after that its end procedure is set and it
 * is played, and BASS_Free drops all musics along with the stream.
 */
#include "playlist/tracker_library.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/audio_stream.h"

namespace halvaren {

namespace {

constexpr DWORD Version = 0x02040000;
constexpr int32_t MixRate = 44100;

struct Music {
    std::unique_ptr<openmpt::module> module;
    bool playing = false;  // started and neither paused nor stopped
    bool paused = false;
    bool ended = false;    // played to its end
    int32_t order = 0, row = 0;        // of the block played last
    uint16_t peakLeft = 0, peakRight = 0;
    SYNCPROC endSync = nullptr;        // one-time end of the music
    void* endUser = nullptr;
    HSYNC endHandle = 0;
};

// Recursive because Mix calls the end procedure with the lock held, and that procedure may call
// back into these functions on the same thread.
std::recursive_mutex Lock;  // the calls and the mixing
std::map<HMUSIC, Music> Musics;
// Counts from 1, since 0 is what a failed load returns.
HMUSIC NextHandle = 1;
HSYNC NextSync = 1;
float MasterVolume = 1.0f;
int LastError = BASS_OK;
std::string DeviceName;
std::vector<int16_t> Scratch;  // the mixing buffers, grown once and reused on the device's thread
std::vector<int32_t> Sum;
// Declared last, so that at the process's end it is destroyed first: closing the device waits for a
// running mix, and no mix can then touch the objects above.
std::unique_ptr<platform::AudioStream> Stream;

template <typename T>
T Fail(int code, T result) {
    LastError = code;
    return result;
}

// The pointer stays valid until the music is erased, as map nodes do not move; use it only under
// the lock.
Music* Find(DWORD handle) {
    const auto it = Musics.find(handle);
    return it == Musics.end() ? nullptr : &it->second;
}

// Widened before negating: -32768 becomes 32768, which fits uint16_t but not int16_t.
uint16_t Peak(int16_t v) { return uint16_t(v < 0 ? -int32_t(v) : v); }

// Runs on the sound device's thread: every playing music renders into the block, scaled by the
// master volume.
void Mix(int16_t* out, size_t frames) {
    std::lock_guard lock(Lock);
    if (Sum.size() < frames * 2) {
        Sum.resize(frames * 2);
        Scratch.resize(frames * 2);
    }
    // Starts from silence, so a block with no playing music, or the rest of one whose song ran
    // out, stays at zero.
    std::fill_n(Sum.begin(), frames * 2, 0);
    int32_t* sum = Sum.data();
    for (auto& [handle, m] : Musics) {
        if (!m.playing) continue;
        const size_t n = m.module->read_interleaved_stereo(MixRate, frames, Scratch.data());
        m.order = m.module->get_current_order();
        m.row = m.module->get_current_row();
        m.peakLeft = m.peakRight = 0;
        for (size_t i = 0; i < n; ++i) {
            m.peakLeft = std::max(m.peakLeft, Peak(Scratch[2 * i]));
            m.peakRight = std::max(m.peakRight, Peak(Scratch[2 * i + 1]));
            // Summed in 32 bits and clipped only after the volume: two samples of 30000 make
            // 60000, which at volume 0.5 is 30000 again, while at 1.0 it is cut to 32767.
            sum[2 * i] += Scratch[2 * i];
            sum[2 * i + 1] += Scratch[2 * i + 1];
        }
        // Fewer frames than asked for means the song is over. One that ends exactly on a block's
        // edge is noticed in the next block, which yields 0 frames.
        if (n < frames) {
            m.playing = false;
            m.ended = true;
            m.peakLeft = m.peakRight = 0;
            if (m.endSync) {
                const SYNCPROC proc = m.endSync;
                // Cleared before the call, so that a new procedure set from inside it is not wiped
                // afterwards.
                m.endSync = nullptr;  // one time
                proc(m.endHandle, handle, 0, m.endUser);
            }
        }
    }
    for (size_t i = 0; i < frames * 2; ++i) {
        const long v = std::lround(sum[i] * double(MasterVolume));
        out[i] = int16_t(std::clamp<long>(v, -32768, 32767));
    }
}

// An empty file still counts as read (ok is true, no data); it is the module parser that then has
// to judge it.
std::vector<char> ReadWholeFile(const std::string& path, bool& ok) {
    ok = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return {};
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = !in.bad();
        return data;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

DWORD BASS_GetVersion() { return Version; }

// Needs neither the lock nor an open device, as the module is a local one; -1 means the data could
// not be parsed.
double TrackerSongSeconds(const void* data, size_t length) {
    try {
        std::ostringstream log;
        openmpt::module module(static_cast<const char*>(data), length, log);
        return module.get_duration_seconds();
    } catch (const std::exception&) {
        return -1;
    }
}

// Takes effect at the next BASS_Init; a stream already open keeps its device.
void TrackerLibrarySetDevice(const std::string& deviceName) {
    std::lock_guard lock(Lock);
    DeviceName = deviceName;
}

// Accepts only device -1 or 1 and the mixer's own rate of 44100. The name is copied under the lock
// so that the stream can be opened without holding it.
BOOL BASS_Init(int device, DWORD freq, DWORD, void*, void*) {
    std::string name;
    {
        std::lock_guard lock(Lock);
        if (Stream) return Fail(BASS_ERROR_ALREADY, 0);
        if (device != -1 && device != 1) return Fail(BASS_ERROR_DEVICE, 0);
        if (freq != DWORD(MixRate)) return Fail(BASS_ERROR_ILLPARAM, 0);
        name = DeviceName;
    }
    std::string error;
    auto stream = platform::AudioStream::Open(MixRate, Mix, name, error);  // pulls take the lock
    std::lock_guard lock(Lock);
    if (!stream) return Fail(BASS_ERROR_DEVICE, 0);
    Stream = std::move(stream);
    LastError = BASS_OK;
    return 1;
}

int BASS_ErrorGetCode() {
    std::lock_guard lock(Lock);
    return LastError;
}

BOOL BASS_Free() {
    std::unique_ptr<platform::AudioStream> stream;
    {
        std::lock_guard lock(Lock);
        stream = std::move(Stream);
    }
    stream.reset();  // outside the lock: closing waits for a running pull
    std::lock_guard lock(Lock);
    // Every handle is invalid from here on. NextHandle keeps counting, so an old handle cannot
    // match a music loaded later.
    Musics.clear();
    LastError = BASS_OK;
    return 1;
}

float BASS_GetVolume() {
    std::lock_guard lock(Lock);
    if (!Stream) return Fail(BASS_ERROR_INIT, -1.0f);
    LastError = BASS_OK;
    return MasterVolume;
}

BOOL BASS_SetVolume(float volume) {
    std::lock_guard lock(Lock);
    if (!Stream) return Fail(BASS_ERROR_INIT, 0);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(volume >= 0.0f && volume <= 1.0f)) return Fail(BASS_ERROR_ILLPARAM, 0);
    MasterVolume = volume;
    LastError = BASS_OK;
    return 1;
}

HMUSIC BASS_MusicLoad(BOOL memory, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD) {
    if (!file) return Fail(BASS_ERROR_ILLPARAM, HMUSIC(0));
    std::vector<char> data;
    if (memory) {
        // From memory: `file` points at `length` bytes, `offset` from their start.
        const char* bytes = static_cast<const char*>(file);
        data.assign(bytes, bytes + length);
        // The copy is already cut to `length`, so 0 now means "up to the end" below.
        length = 0;
    } else {
        bool ok = false;
        data = ReadWholeFile(static_cast<const char*>(file), ok);
        if (!ok) return Fail(BASS_ERROR_FILEOPEN, HMUSIC(0));
    }
    if (offset > data.size()) return Fail(BASS_ERROR_FILEFORM, HMUSIC(0));
    // For a 1000-byte file and offset 200, length 0 gives 800 bytes, 500 gives 500, and 900 is cut
    // to 800.
    const size_t size = length ? std::min<size_t>(length, data.size() - size_t(offset)) : data.size() - size_t(offset);

    Music m;
    try {
        std::ostringstream log;  // the library's messages stay here
        m.module = std::make_unique<openmpt::module>(data.data() + offset, size, log);
        // No repeats and a stop at the end make the render call come up short, which is how Mix
        // recognises the end.
        m.module->set_repeat_count(0);
        m.module->ctl_set_text("play.at_end", "stop");
        m.module->ctl_set_boolean("seek.sync_samples", !(flags & BASS_MUSIC_POSRESET));
        m.module->ctl_set_integer("dither", 0);
        m.module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                                   (flags & BASS_MUSIC_SINCINTER) ? 8 : 0);
        m.module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, (flags & BASS_MUSIC_RAMPS) ? -1 : 0);
    } catch (const openmpt::exception&) {
        return Fail(BASS_ERROR_FILEFORM, HMUSIC(0));
    } catch (const std::bad_alloc&) {
        return Fail(BASS_ERROR_MEM, HMUSIC(0));
    }
    // Taken only now, so parsing a large module does not hold up the mixing.
    std::lock_guard lock(Lock);
    if (!Stream) return Fail(BASS_ERROR_INIT, HMUSIC(0));
    const HMUSIC handle = NextHandle++;
    Musics.emplace(handle, std::move(m));
    LastError = BASS_OK;
    return handle;
}

BOOL BASS_MusicFree(HMUSIC handle) {
    // The lock ensures that no mix is rendering the module while it is destroyed.
    std::lock_guard lock(Lock);
    if (!Musics.erase(handle)) return Fail(BASS_ERROR_HANDLE, 0);
    LastError = BASS_OK;
    return 1;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    std::lock_guard lock(Lock);
    const Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, ~QWORD(0));
    if (mode != BASS_POS_MUSIC_ORDER) return Fail(BASS_ERROR_NOTAVAIL, ~QWORD(0));
    LastError = BASS_OK;
    return QWORD(m->module->get_num_orders());
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC proc, void* user) {
    std::lock_guard lock(Lock);
    Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, HSYNC(0));
    // The one-time flag may be given or left out; either way the procedure fires once, and a
    // second call replaces the first.
    if ((type & ~BASS_SYNC_ONETIME) != BASS_SYNC_END || !proc) return Fail(BASS_ERROR_ILLPARAM, HSYNC(0));
    m->endSync = proc;
    m->endUser = user;
    m->endHandle = NextSync++;
    LastError = BASS_OK;
    return m->endHandle;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    std::lock_guard lock(Lock);
    Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, 0);
    if (restart) {
        m->module->set_position_order_row(0, 0);
        m->ended = false;
    }
    // A song that has ended needs `restart` or a new position, both of which clear the flag.
    if (m->ended) return Fail(BASS_ERROR_POSITION, 0);  // played once; it does not repeat
    m->playing = true;
    m->paused = false;
    LastError = BASS_OK;
    return 1;
}

BOOL BASS_ChannelStop(DWORD handle) {
    std::lock_guard lock(Lock);
    Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, 0);
    m->playing = m->paused = false;
    // Playing again after a stop therefore needs a new BASS_ChannelSetSync if the end is to be
    // reported.
    m->endSync = nullptr;  // a stopped music never reports its end
    m->peakLeft = m->peakRight = 0;
    LastError = BASS_OK;
    return 1;
}

BOOL BASS_ChannelPause(DWORD handle) {
    std::lock_guard lock(Lock);
    Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, 0);
    // Pausing twice succeeds, but a stopped or ended music is refused. The end procedure survives
    // a pause.
    if (!m->playing && !m->paused) return Fail(BASS_ERROR_NOTAVAIL, 0);
    m->playing = false;
    m->paused = true;
    m->peakLeft = m->peakRight = 0;
    LastError = BASS_OK;
    return 1;
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode) {
    std::lock_guard lock(Lock);
    Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, 0);
    if (mode != BASS_POS_MUSIC_ORDER) return Fail(BASS_ERROR_NOTAVAIL, 0);
    // Signed, so a huge value turns negative and fails the range check before it is narrowed to 32
    // bits.
    const int64_t order = int64_t(position);
    if (order < 0 || order >= m->module->get_num_orders()) return Fail(BASS_ERROR_POSITION, 0);
    m->module->set_position_order_row(int32_t(order), 0);
    // Stored here as well, so the position reads correctly before the next block is mixed.
    m->order = int32_t(order);
    m->row = 0;
    m->ended = false;
    LastError = BASS_OK;
    return 1;
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    std::lock_guard lock(Lock);
    const Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, ~QWORD(0));
    if (mode != BASS_POS_MUSIC_ORDER) return Fail(BASS_ERROR_NOTAVAIL, ~QWORD(0));
    LastError = BASS_OK;
    // Order in the low 16 bits, row in the high 16: order 5, row 32 gives 32 * 65536 + 5 =
    // 2097157.
    return QWORD(uint32_t(m->order & 0xFFFF) | uint32_t(m->row & 0xFFFF) << 16);
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    std::lock_guard lock(Lock);
    const Music* m = Find(handle);
    if (!m) return Fail(BASS_ERROR_HANDLE, ~DWORD(0));
    LastError = BASS_OK;
    if (!m->playing) return 0;
    // Left in the low word, right in the high: peaks 32768 and 16384 give 0x40008000. They are
    // measured before the master volume, so turning it down does not lower them.
    return DWORD(std::min<uint16_t>(m->peakLeft, 32768)) | DWORD(std::min<uint16_t>(m->peakRight, 32768)) << 16;
}

}  // namespace halvaren
