/*
 * Plays the caller's 16-bit PCM buffers through SDL's audio callback. Write queues a pointer to a
 * buffer; on SDL's thread Callback calls Play, which has path_ pull samples through Take, and Take
 * marks used-up buffers Done before event_ wakes the caller. queue_ and played_, the bytes already
 * taken from the front buffer, are shared with that thread under queueMutex_. A buffer goes
 * through Prepare, Write and Unprepare, and must stay alive and unchanged while it is queued,
 * since only its address is kept.
 */
#include "platform/audio_device.h"

#include "platform/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace halvaren::platform {

namespace {

std::mutex DetailMutex;
AudioError LastFailure = AudioError::None;  // the last failure that came with an explanation
std::string LastDetail;                   // what the audio system said about it

// Stores the failure with its explanation for ErrorText and hands the code back, so a caller can
// return it directly. The record is shared by all devices, and a later failure overwrites it.
AudioError Fail(AudioError result, const std::string& detail) {
    std::lock_guard lock(DetailMutex);
    LastFailure = result;
    LastDetail = detail;
    return result;
}

}  // namespace

AudioError WaveDevice::Open(std::unique_ptr<WaveDevice>& device, const PcmFormat& format, AutoResetEvent& event,
                          const std::string& deviceName) {
    // A device already held is closed before the new one is opened, so after a failure the caller
    // has none.
    device.reset();
    if (format.BitsPerSample != 16 || (format.Channels != 1 && format.Channels != 2) || format.SampleRate <= 0)
        return Fail(AudioError::BadFormat, "only 16-bit mono or stereo PCM can be played");
    std::unique_ptr<WaveDevice> d(new WaveDevice(event, format));
    SDL_AudioSpec want{}, have{};
    want.freq = format.SampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = uint8_t(format.Channels);
    want.samples = DeviceBufferFrames;
    want.callback = Callback;
    // SDL keeps this raw address. Moving the unique_ptr into `device` later changes the owner, not
    // the object's place, so the pointer stays valid.
    want.userdata = d.get();
    SdlOpenFailure failure = SdlOpenFailure::None;
    std::string error;
    const uint32_t id = OpenSdlAudioDevice(deviceName, want, have, failure, error);
    if (id == 0)
        return Fail(failure == SdlOpenFailure::NoAudioSystem ? AudioError::NoAudioSystem : AudioError::DeviceUnavailable,
                    error);
    d->id_ = id;
    // Rate, sample format and channels must match exactly, because Take copies samples without
    // converting them. A different buffer size is accepted.
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
        CloseSdlAudioDevice(d->id_);
        // Cleared so that the destructor of `d` returns at once and does not close the device a
        // second time.
        d->id_ = 0;
        return Fail(AudioError::BadFormat, "the device offered " + std::to_string(have.freq) + " Hz, " +
                                          std::to_string(int(have.channels)) + " channels");
    }
    d->liveness_.SetRunning(true);
    SDL_PauseAudioDevice(d->id_, 0);
    device = std::move(d);
    event.Set();  // open
    return AudioError::None;
}

WaveDevice::~WaveDevice() {
    if (!id_) return;
    // Gives all queued buffers back as Done and signals the event before the device goes away.
    Reset();
    CloseSdlAudioDevice(id_, Lost());
}

bool WaveDevice::Lost() const { return liveness_.Lost(id_); }

// On SDL's audio thread: nothing may unwind into SDL. A failure plays silence; the caller's wait for
// the buffer ends by its time-out.
void WaveDevice::Callback(void* self, uint8_t* stream, int length) {
    try {
        static_cast<WaveDevice*>(self)->Play(stream, length);
    } catch (...) {
        std::memset(stream, 0, size_t(length));
    }
}

void WaveDevice::Play(uint8_t* stream, int length) {
    // Beats before the test below, so a held device still counts as alive while it plays silence.
    liveness_.Beat();
    // SDL goes on calling a device it has disabled, and throws away what it gets: the queue waits.
    if (held_ || SdlAudioDeviceDisabled(id_)) {
        std::memset(stream, 0, size_t(length));
        return;
    }
    bool finished = false;
    path_.Run(reinterpret_cast<int16_t*>(stream), uint32_t(length) / frameBytes_,
              [&](int32_t* samples, size_t frames) { return Take(samples, frames, finished); });
    // path_ may call Take several times in one run; the event is set once afterwards, with
    // queueMutex_ already released.
    if (finished) event_.Set();
}

// Copies from as many queued buffers as the request needs. For 100 frames of 4 bytes, with 100
// bytes left in the front buffer, it takes those, marks that buffer Done, then takes 300 from the
// next and leaves played_ at 300. When the queue runs dry it returns fewer frames than asked.
size_t WaveDevice::Take(int32_t* samples, size_t frames, bool& finished) {
    std::array<uint8_t, SoundPath::BlockFrames * SoundPathMaxChannels * 2> bytes;
    uint32_t length = std::min<uint32_t>(uint32_t(frames) * frameBytes_, uint32_t(bytes.size()));
    uint32_t taken = 0;
    std::lock_guard lock(queueMutex_);
    while (length > 0 && !queue_.empty()) {
        AudioBuffer* h = queue_.front();
        const uint32_t n = std::min<uint32_t>(length, uint32_t(h->Bytes.size()) - played_);
        std::memcpy(bytes.data() + taken, h->Bytes.data() + played_, n);
        taken += n;
        length -= n;
        played_ += n;
        if (played_ >= h->Bytes.size()) {
            // The buffer leaves the queue before it is marked Done, and is not touched afterwards,
            // since its owner may then reuse it.
            queue_.pop_front();
            played_ = 0;
            h->Done = true;
            finished = true;
        }
    }
    // Joins low and high byte into a signed sample: the bytes 0x00, 0x80 give 0x8000, which is
    // -32768.
    for (uint32_t i = 0; i + 1 < taken; i += 2) samples[i / 2] = int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return taken / frameBytes_;
}

uint32_t WaveDevice::TakenBytes(const AudioBuffer& buffer) {
    std::lock_guard lock(queueMutex_);
    // Only the front buffer can be partly used. The result is 0 both for one still waiting and for
    // one finished; Done tells them apart.
    return !queue_.empty() && queue_.front() == &buffer ? played_ : 0;
}

AudioError WaveDevice::Prepare(AudioBuffer& buffer) {
    if (!id_) return AudioError::NotOpen;
    buffer.Prepared = true;
    return AudioError::None;
}

AudioError WaveDevice::Unprepare(AudioBuffer& buffer) {
    if (!id_) return AudioError::NotOpen;
    std::lock_guard lock(queueMutex_);
    if (std::find(queue_.begin(), queue_.end(), &buffer) != queue_.end()) return AudioError::StillPlaying;
    buffer.Prepared = false;
    return AudioError::None;
}

AudioError WaveDevice::Write(AudioBuffer& buffer) {
    if (!id_) return AudioError::NotOpen;
    if (!buffer.Prepared) return AudioError::NotPrepared;
    // Cleared before the buffer is queued: once it is in the queue the audio thread may set Done
    // at any time, and clearing it later could wipe that out.
    buffer.Done = false;
    std::lock_guard lock(queueMutex_);
    if (buffer.Bytes.empty()) {
        buffer.Done = true;
        event_.Set();
        return AudioError::None;
    }
    queue_.push_back(&buffer);
    return AudioError::None;
}

AudioError WaveDevice::Reset() {
    if (!id_) return AudioError::NotOpen;
    path_.Close();
    // Waits without queueMutex_, because the callback needs that mutex in Take to go on playing.
    path_.WaitSilent();
    {
        std::lock_guard lock(queueMutex_);
        // Buffers count as Done here even if they were never played, so a caller waiting for them
        // gets them all back.
        for (AudioBuffer* h : queue_) h->Done = true;
        queue_.clear();
        played_ = 0;
    }
    path_.Restart();  // what is queued next is a new start
    event_.Set();
    return AudioError::None;
}

// Leaves the queue and played_ in place, so Restart goes on from where the sound stopped.
AudioError WaveDevice::Pause() {
    if (!id_) return AudioError::NotOpen;
    path_.Close();
    path_.WaitSilent();
    SDL_PauseAudioDevice(id_, 1);  // returns after a running callback has finished
    liveness_.SetRunning(false);
    return AudioError::None;
}

AudioError WaveDevice::Restart() {
    if (!id_) return AudioError::NotOpen;
    // The path is opened and the device marked running before SDL resumes, so the first callback
    // finds both ready.
    path_.Open();
    liveness_.SetRunning(true);
    SDL_PauseAudioDevice(id_, 0);
    return AudioError::None;
}

AudioError WaveDevice::Close() {
    if (!id_) return AudioError::NotOpen;
    {
        std::lock_guard lock(queueMutex_);
        // Buffers still queued refuse the close; Reset empties the queue first. The lock ends with
        // this block, so a callback that needs it can finish while the device is closed.
        if (!queue_.empty()) return AudioError::StillPlaying;
    }
    CloseSdlAudioDevice(id_, Lost());
    id_ = 0;
    return AudioError::None;
}

std::string WaveDevice::ErrorText(AudioError result) {
    const char* text = "The sound device reported an error.";
    switch (result) {
        case AudioError::None: text = "The command completed successfully."; break;
        case AudioError::DeviceUnavailable: text = "The sound device cannot be opened."; break;
        case AudioError::NotOpen: text = "The sound device is not open."; break;
        case AudioError::NoAudioSystem: text = "There is no sound system to play through."; break;
        case AudioError::BadFormat: text = "The sound device cannot play this format."; break;
        case AudioError::StillPlaying: text = "The sound device is still playing a buffer."; break;
        case AudioError::NotPrepared: text = "A buffer was not prepared for the sound device."; break;
    }
    std::lock_guard lock(DetailMutex);
    // The detail is added only when it belongs to this result. NotOpen, for one, is returned
    // without Fail and so keeps its plain text.
    if (result != LastFailure || LastDetail.empty()) return text;
    return std::string(text) + " (" + LastDetail + ")";
}

}  // namespace halvaren::platform
