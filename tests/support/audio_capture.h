// Helpers for tests that play through SDL's disk audio driver, which writes what a device played to
// a file in real time (zeros while nothing is queued or the device is paused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::test {

// Chooses SDL's audio driver for this process; call before the first device opens.
void UseAudioDriver(const std::string& driver);

// The 16-bit samples of a raw capture file.
std::vector<int16_t> ReadCapture(const std::string& path);

// Index in `haystack` where `needle` starts, or -1. Exact match of every sample.
long FindSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle, long from = 0);

// The samples with leading zeros removed.
std::vector<int16_t> WithoutLeadingZeros(const std::vector<int16_t>& pcm);

// The samples with the silence before and after the sound removed.
std::vector<int16_t> WithoutSilentEnds(const std::vector<int16_t>& pcm);

// Interleaved stereo `pcm` as the player's outputs play it (what halvaren-render --player-sound
// writes): through a fresh sound path at `volume`, with the fade-out behind the last sample.
std::vector<int16_t> PlayerSound(const std::vector<int16_t>& pcm, int32_t sampleRate = 44100, float volume = 1.0f);

// The largest difference between neighbouring samples of one channel of interleaved stereo `pcm`,
// over the frames [from, to).
int32_t LargestStep(const std::vector<int16_t>& pcm, size_t from = 0, size_t to = SIZE_MAX);

// The mean of one channel (0 left, 1 right) of interleaved stereo `pcm`.
double ChannelMean(const std::vector<int16_t>& pcm, size_t channel);

}  // namespace halvaren::test
