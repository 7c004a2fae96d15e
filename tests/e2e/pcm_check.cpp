// Checks of captured sound for the end-to-end tests.
//
//   pcm_check prefix <capture.raw> <render.wav> <seconds>   the capture is the render's beginning
//                                                           (leading silence dropped), at least that long
//   pcm_check silent <capture.raw> <byte offset>            everything after the offset is silence
//   pcm_check sound <capture.raw> <byte offset>             something after the offset is not
//   pcm_check contains <capture.raw> <byte offset> <render.wav> <seconds>
//                                                           the render's first seconds (leading silence
//                                                           dropped) are heard somewhere after the offset
//   pcm_check quieter <capture.raw> <loud offset> <quiet offset> <factor>
//                                                           after the quiet offset there is sound, and its
//                                                           peak is at most factor times the peak between
//                                                           the two offsets (plus one step of rounding)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/audio_capture.h"
#include "support/wav_reader.h"

using namespace halvaren::test;

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "pcm_check: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return Fail("usage: pcm_check prefix|silent|sound|contains|quieter ...");
    const std::string what = argv[1];
    const std::vector<int16_t> capture = ReadCapture(argv[2]);
    auto sampleAt = [&](const char* byteOffset) {
        return std::min<size_t>(std::strtoul(byteOffset, nullptr, 10) / 2, capture.size());
    };
    auto peak = [&](size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(capture[i])));
        return p;
    };
    if (what == "contains" && argc == 6) {
        const std::vector<int16_t> rendered = WithoutLeadingZeros(ReadWav(argv[4]).pcm);
        const size_t samples = size_t(std::atof(argv[5]) * 44100) * 2;
        if (rendered.size() < samples) return Fail("the render is shorter than that");
        const std::vector<int16_t> needle(rendered.begin(), rendered.begin() + long(samples));
        const long at = FindSamples(capture, needle, long(sampleAt(argv[3])));
        if (at < 0) return Fail("the render's beginning is not in the capture after the offset");
        std::printf("pcm_check: the render's first %s s are heard %.2f s after the offset\n", argv[5],
                    double(size_t(at) - sampleAt(argv[3])) / 2 / 44100);
        return 0;
    }
    if (what == "quieter" && argc == 6) {
        const size_t loudFrom = sampleAt(argv[3]), quietFrom = sampleAt(argv[4]);
        const int loud = peak(loudFrom, quietFrom), quiet = peak(quietFrom, capture.size());
        std::printf("pcm_check: peak %d before, %d after\n", loud, quiet);
        if (quiet == 0) return Fail("silence after the quiet offset");
        if (quiet > std::atof(argv[5]) * loud + 1) return Fail("not quieter by that factor");
        return 0;
    }
    if (what == "prefix" && argc == 5) {
        const std::vector<int16_t> heard = WithoutSilentEnds(capture);
        const WavData wav = ReadWav(argv[3]);
        const std::vector<int16_t> rendered = WithoutLeadingZeros(wav.pcm);
        const double seconds = double(heard.size()) / 2 / 44100;
        if (seconds < std::atof(argv[4])) return Fail("only " + std::to_string(seconds) + " s captured");
        if (heard.size() > rendered.size()) return Fail("the capture is longer than the song");
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] != rendered[i]) return Fail("differs at sample " + std::to_string(i));
        std::printf("pcm_check: %.2f s identical to the render\n", seconds);
        return 0;
    }
    const size_t from = std::strtoul(argv[3], nullptr, 10) / 2;
    if (from >= capture.size()) return Fail("nothing after the offset");
    bool sound = false;
    for (size_t i = from; i < capture.size(); ++i) sound = sound || capture[i] != 0;
    if (what == "silent") return sound ? Fail("sound after the offset") : 0;
    if (what == "sound") return sound ? 0 : Fail("silence after the offset");
    return Fail("unknown check " + what);
}
