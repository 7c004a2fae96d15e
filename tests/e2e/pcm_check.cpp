// Checks of captured sound for the end-to-end tests.
//
//   pcm_check prefix <capture.raw> <render.wav> <seconds>   the capture is the render's beginning
//                                                           (leading silence dropped), at least that long
//   pcm_check silent <capture.raw> <byte offset>            everything after the offset is silence
//   pcm_check sound <capture.raw> <byte offset>             something after the offset is not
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
    if (argc != 5 && argc != 4) return Fail("usage: pcm_check prefix|silent|sound ...");
    const std::string what = argv[1];
    const std::vector<int16_t> capture = ReadCapture(argv[2]);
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
