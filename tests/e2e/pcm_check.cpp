// Checks of captured sound for the end-to-end tests.
//
//   pcm_check prefix <capture.raw> <render.wav> <seconds>   the capture is the render's beginning
//                                                           (leading silence dropped), at least that long
//   pcm_check silent <capture.raw> <byte offset>            everything after the offset is silence
//   pcm_check sound <capture.raw> <byte offset>             something after the offset is not
//   pcm_check whole <recording.raw> <render.wav>            the render, without its silent ends, lies in
//                                                           the recording unbroken, to its last sample
//   pcm_check gaps <recording.raw> <render.wav>             prints the gaps the recording has against the
//                                                           render (silence put in, music lost); fails
//                                                           only when it cannot follow the song
//   pcm_check whole <recording.raw> <render.wav> <seconds>  the same for the render's first seconds
//   pcm_check music <recording.raw> <byte offset> <seconds> after the offset, sound without a silent
//                                                           stretch longer than 0.2 s, at least that long
//   pcm_check resumes <recording.raw> <render.wav> <byte offset> <seconds> <tolerance>
//                                                           the first 50 ms of sound after the offset
//                                                           are the song's, within tolerance of that
//                                                           second
//   pcm_check contains <capture.raw> <byte offset> <render.wav> <seconds>
//                                                           the render's first seconds (leading silence
//                                                           dropped) are heard somewhere after the offset
//   pcm_check quieter <capture.raw> <loud offset> <quiet offset> <factor>
//                                                           after the quiet offset there is sound, and its
//                                                           peak is at most factor times the peak between
//                                                           the two offsets (plus one step of rounding)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/audio_capture.h"
#include "support/wav_reader.h"

using namespace halvaren::test;

namespace {

constexpr double SamplesPerMs = 2 * 44100 / 1000.0;  // 16-bit values per millisecond, stereo

int Fail(const std::string& why) {
    std::fprintf(stderr, "pcm_check: %s\n", why.c_str());
    return 1;
}

// How a recording follows a render: aligned by exact match at the render's start, then stretch by
// stretch; at each difference the recording is searched for the render's continuation (silence put
// in) or the render for the recording's continuation (music lost).
struct Comparison {
    bool Started = false;   // the render's first 100 ms were found
    bool Complete = false;  // followed to the render's last sample
    bool LostTrack = false;
    size_t Gaps = 0;
    double InsertedMs = 0, MaxInsertedMs = 0;  // silence (or anything else) put in
    double LostMs = 0, MaxLostMs = 0;          // music never heard
    size_t Followed = 0;                       // render values matched
};

Comparison Compare(const std::vector<int16_t>& rec, const std::vector<int16_t>& song) {
    Comparison c;
    const long probe = 882;            // 10 ms of the recording, looked for in the song
    const long reach = 10 * 88200;     // how far ahead a continuation is searched: 10 s
    const long back = 88200;           // and back (music played twice): 1 s
    const std::vector<int16_t> head(song.begin(), song.begin() + long(std::min<size_t>(8820, song.size())));
    long i = FindSamples(rec, head);
    if (i < 0) return c;
    c.Started = true;
    long j = 0;
    const long recSize = long(rec.size()), songSize = long(song.size());
    for (;;) {
        while (j < songSize && i < recSize && rec[size_t(i)] == song[size_t(j)]) ++i, ++j;
        c.Followed = size_t(j);
        if (j == songSize) {
            c.Complete = true;
            return c;
        }
        if (i >= recSize) return c;
        ++c.Gaps;
        // The song's continuation later in the recording: something was put in, nothing lost.
        const long n = std::min(4410L, songSize - j);
        const std::vector<int16_t> next(song.begin() + j, song.begin() + j + n);
        const std::vector<int16_t> ahead(rec.begin() + i, rec.begin() + std::min(recSize, i + reach));
        const long put = FindSamples(ahead, next);
        if (put >= 0 && put % 2 == 0) {
            c.InsertedMs += put / SamplesPerMs;
            c.MaxInsertedMs = std::max(c.MaxInsertedMs, put / SamplesPerMs);
            i += put;
            continue;
        }
        // Else the first 10 ms of what the recording holds next (after silence) that are found in
        // the song: what lies before them was put in, the song between was lost (or played twice).
        long k = i;
        while (k < recSize && rec[size_t(k)] == 0) ++k;
        bool found = false;
        const long songFrom = std::max(0L, j - back);
        const std::vector<int16_t> near(song.begin() + songFrom, song.begin() + std::min(songSize, j + reach));
        for (long p = k - k % 2 + (i % 2); p + probe <= recSize && p < k + 88200 && !found; p += probe) {
            const std::vector<int16_t> heard(rec.begin() + p, rec.begin() + p + probe);
            if (std::all_of(heard.begin(), heard.end(), [](int16_t v) { return v == 0; })) continue;
            const long q = FindSamples(near, heard);
            if (q < 0 || (songFrom + q - j) % 2 != 0) continue;  // the channels stay in step
            found = true;
            const long lost = songFrom + q - j;
            c.InsertedMs += (p - i) / SamplesPerMs;
            c.MaxInsertedMs = std::max(c.MaxInsertedMs, (p - i) / SamplesPerMs);
            c.LostMs += std::abs(lost) / SamplesPerMs;
            c.MaxLostMs = std::max(c.MaxLostMs, std::abs(lost) / SamplesPerMs);
            i = p;
            j += lost;
        }
        if (!found) {
            if (k + probe > recSize) return c;  // the recording ends in silence
            c.LostTrack = true;
            return c;
        }
    }
}

// Where a recording that misses the song's beginning takes it up: the first of the song's 10 ms pieces
// in its first second that the recording holds.
std::string HeardFrom(const std::vector<int16_t>& rec, const std::vector<int16_t>& song) {
    const long piece = 882;
    for (long j = 0; j + piece <= long(song.size()) && j < 88200; j += piece) {
        const std::vector<int16_t> part(song.begin() + j, song.begin() + j + piece);
        if (FindSamples(rec, part) >= 0) return " (the song is heard from " + std::to_string(j / 88) + " ms on)";
    }
    return " (nor its first second)";
}

void Print(const Comparison& c, size_t songValues) {
    std::printf("pcm_check: %zu gaps; %.0f ms put in (longest %.0f ms), %.0f ms of music lost (longest %.0f ms); "
                "followed %.2f of %.2f s%s\n",
                c.Gaps, c.InsertedMs, c.MaxInsertedMs, c.LostMs, c.MaxLostMs, c.Followed / SamplesPerMs / 1000,
                songValues / SamplesPerMs / 1000, c.LostTrack ? "; lost track" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 7)
        return Fail("usage: pcm_check prefix|silent|sound|whole|gaps|music|resumes|contains|quieter ...");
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
        const std::vector<int16_t> rendered = WithoutLeadingZeros(ReadWav(argv[4]).Pcm);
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
        const std::vector<int16_t> rendered = WithoutLeadingZeros(wav.Pcm);
        const double seconds = double(heard.size()) / 2 / 44100;
        if (seconds < std::atof(argv[4])) return Fail("only " + std::to_string(seconds) + " s captured");
        if (heard.size() > rendered.size()) return Fail("the capture is longer than the song");
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] != rendered[i]) return Fail("differs at sample " + std::to_string(i));
        std::printf("pcm_check: %.2f s identical to the render\n", seconds);
        return 0;
    }
    if ((what == "whole" && argc <= 5) || (what == "gaps" && argc == 4)) {
        std::vector<int16_t> song = WithoutSilentEnds(ReadWav(argv[3]).Pcm);
        if (argc == 5) song.resize(std::min(song.size(), size_t(std::atof(argv[4]) * 88200)));
        if (song.empty()) return Fail("the render is silent");
        const Comparison c = Compare(capture, song);
        if (!c.Started) return Fail("the song's beginning is nowhere in the recording" + HeardFrom(capture, song));
        Print(c, song.size());
        if (what == "gaps") return c.LostTrack ? Fail("lost track of the song") : 0;
        if (c.Gaps > 0) return Fail("the recording has gaps");
        return c.Complete ? 0 : Fail("the recording ends before the song");
    }
    if (what == "resumes" && argc == 7) {
        const std::vector<int16_t> song = ReadWav(argv[3]).Pcm;
        const double expected = std::atof(argv[5]), tolerance = std::atof(argv[6]);
        const size_t probe = 4410;  // 50 ms
        size_t p = std::strtoul(argv[4], nullptr, 10) / 4 * 2;
        while (p < capture.size() && capture[p] == 0) ++p;
        p -= p % 2;
        if (p + probe > capture.size()) return Fail("no sound after the offset");
        const std::vector<int16_t> heard(capture.begin() + long(p), capture.begin() + long(p + probe));
        double nearest = -1;
        for (long at = FindSamples(song, heard); at >= 0; at = FindSamples(song, heard, at + 2)) {
            const double seconds = at / 88200.0;
            if (at % 2 == 0 && (nearest < 0 || std::abs(seconds - expected) < std::abs(nearest - expected)))
                nearest = seconds;
        }
        if (nearest < 0) return Fail("the sound after the offset is not the song's");
        std::printf("pcm_check: the sound goes on at %.2f s of the song (expected about %.2f s)\n", nearest, expected);
        return std::abs(nearest - expected) <= tolerance ? 0 : Fail("the song does not go on where it stopped");
    }
    if (what == "music" && argc == 5) {
        const size_t from = std::strtoul(argv[3], nullptr, 10) / 2;
        const size_t want = size_t(std::atof(argv[4]) * 88200);
        const size_t allowedSilence = 17640;  // 0.2 s
        size_t run = 0, silent = 0, best = 0;
        for (size_t i = from; i < capture.size(); ++i) {
            silent = capture[i] == 0 ? silent + 1 : 0;
            run = silent > allowedSilence ? 0 : run + 1;
            best = std::max(best, run);
        }
        std::printf("pcm_check: %.2f s of sound after the offset\n", best / 88200.0);
        return best >= want ? 0 : Fail("no music after the offset");
    }
    if (argc != 4) return Fail("wrong arguments for " + what);
    const size_t from = std::strtoul(argv[3], nullptr, 10) / 2;
    if (from >= capture.size()) return Fail("nothing after the offset");
    bool sound = false;
    for (size_t i = from; i < capture.size(); ++i) sound = sound || capture[i] != 0;
    if (what == "silent") return sound ? Fail("sound after the offset") : 0;
    if (what == "sound") return sound ? 0 : Fail("silence after the offset");
    return Fail("unknown check " + what);
}
