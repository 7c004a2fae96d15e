#include "support/audio_capture.h"

#include <algorithm>
#include <cstdlib>

#include "support/wav_reader.h"

namespace halvaren::test {

void UseAudioDriver(const std::string& driver) { setenv("SDL_AUDIODRIVER", driver.c_str(), 1); }

std::vector<int16_t> ReadCapture(const std::string& path) {
    const auto bytes = ReadBytes(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return pcm;
}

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

}  // namespace halvaren::test
