/*
 * Helps tests compare captured sound with expected sound. Raw captures become 16-bit samples,
 * which can be trimmed of silence and searched for a known passage, while the expected side can be
 * passed through the player's own sound path first. Positions in the search are single samples,
 * but the step measure counts stereo frames.
 */
#include "support/audio_capture.h"

#include <algorithm>
#include <cstdlib>

#include "audio/sound_path.h"
#include "support/wav_reader.h"

namespace halvaren::test {

void UseAudioDriver(const std::string& driver) { setenv("SDL_AUDIODRIVER", driver.c_str(), 1); }

std::vector<int16_t> ReadCapture(const std::string& path) {
    const auto bytes = ReadBytes(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    // The low byte comes first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1. An odd last byte
    // is dropped.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return pcm;
}

// The start must lie within the haystack. The result counts from the haystack's beginning, not
// from the start, and is -1 when nothing matches.
long FindSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, long from) {
    if (needle.empty()) return from;
    const auto it = std::search(haystack.begin() + from, haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? -1 : long(it - haystack.begin());
}

std::vector<int16_t> WithoutLeadingZeros(const std::vector<int16_t>& pcm) {
    const auto it = std::find_if(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; });
    return {it, pcm.end()};
}

std::vector<int16_t> WithoutSilentEnds(const std::vector<int16_t>& pcm) {
    std::vector<int16_t> out = WithoutLeadingZeros(pcm);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

std::vector<int16_t> PlayerSound(const std::vector<int16_t>& pcm, int32_t sampleRate, float volume) {
    audio::SoundPath path(sampleRate, 2);
    path.SetVolume(volume);
    const size_t frames = pcm.size() / 2;
    const std::vector<int32_t> in(pcm.begin(), pcm.begin() + long(frames * 2));
    std::vector<int16_t> out(frames * 2);
    path.Process(in.data(), frames, out.data(), frames);
    // The tail is asked for after the input has gone in, then drained with null input. The output
    // pointer is taken again after the resize, which may move the buffer.
    const size_t tail = path.TailFrames();
    out.resize((frames + tail) * 2);
    path.Process(nullptr, 0, out.data() + frames * 2, tail);
    return out;
}

int32_t LargestStep(const std::vector<int16_t>& pcm, size_t from, size_t to) {
    to = std::min(to, pcm.size() / 2);
    int32_t largest = 0;
    // Each frame is compared with the one before it in the same channel, so a range of fewer than
    // two frames gives 0.
    for (size_t f = from + 1; f < to; ++f)
        for (size_t ch = 0; ch < 2; ++ch)
            largest = std::max(largest, std::abs(int32_t(pcm[2 * f + ch]) - int32_t(pcm[2 * (f - 1) + ch])));
    return largest;
}

double ChannelMean(const std::vector<int16_t>& pcm, size_t channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = channel; i < pcm.size(); i += 2, ++n) sum += pcm[i];
    return n ? sum / double(n) : 0;
}

}  // namespace halvaren::test
