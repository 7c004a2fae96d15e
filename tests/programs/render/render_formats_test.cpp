// halvaren-render's outputs as people who export music use them: every format by its name, decoded
// by libsndfile back to the WAV's sound (FLAC exactly, the lossy codecs within their error) with the
// song's tags; stems that add up to the mix; --seek in seconds for both kinds of song; the whole
// collection in one command; --quiet and the progress bar.
#include <gtest/gtest.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wav_reader.h"

using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

ShellResult Tool(const TempDir& dir, const std::string& args) {
    return RunShell(dir, ShellQuote(RenderProgram()) + " " + args, dir.Path(""));
}

// Sound on all three channels, with a title and an author.
Pt3Song ChipSongSource() {
    Pt3Song s;
    s.Title = "Chip Tune";
    s.Author = "Ada";
    s.Delay = 3;
    Pt3Tick tone, noisy;
    tone.Amplitude = 12;
    noisy.NoiseOn = true;
    noisy.Amplitude = 9;
    s.Samples[1].Ticks = {tone};
    s.Samples[2].Ticks = {noisy, tone};
    Pt3Pattern p;
    p.Channels[0] = {Note(36), Note(40), Note(43), Empty, Note(48), End};
    p.Channels[1] = {Sample(2), Note(24), Empty, Note(26), Empty};
    p.Channels[2] = {Note(55), Empty, Note(52), Empty};
    s.Patterns[0] = p;
    s.Positions = {0, 0, 0, 0, 0, 0};
    return s;
}

std::vector<uint8_t> ChipSong() { return BuildPt3(ChipSongSource()); }

// Three channels, each with its own notes and place between left and right.
std::vector<uint8_t> TrackerSong() {
    ItSong it = SimpleItSong(3, 16, 3);
    it.Title = "Tracker Tune";
    it.Channels = 3;
    it.Pans = {10, 32, 54};
    for (int row = 1; row < 16; row += 4) it.Patterns[0].Cells.push_back({row, 1, 36 + row % 5, 1, 40, 0, 0});
    for (int row = 0; row < 16; row += 8) it.Patterns[0].Cells.push_back({row, 2, 60, 1, 30, 0, 0});
    return BuildIt(it);
}

struct Decoded {
    bool Opened = false;
    int SampleRate = 0, Channels = 0;
    std::vector<int16_t> Pcm;  // interleaved
    std::string Title, Artist, Album, Software, Comment;
};

Decoded Decode(const std::string& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return d;
    d.Opened = true;
    d.SampleRate = info.samplerate;
    d.Channels = info.channels;
    // In blocks: a streamed file (a FLAC through a pipe) does not tell its length.
    std::vector<int16_t> block(4096 * size_t(std::max(info.channels, 1)));
    for (sf_count_t n; (n = sf_readf_short(f, block.data(), 4096)) > 0;)
        d.Pcm.insert(d.Pcm.end(), block.begin(), block.begin() + n * info.channels);
    auto text = [f](int id) {
        const char* s = sf_get_string(f, id);
        return std::string(s ? s : "");
    };
    d.Title = text(SF_STR_TITLE);
    d.Artist = text(SF_STR_ARTIST);
    d.Album = text(SF_STR_ALBUM);
    d.Software = text(SF_STR_SOFTWARE);
    d.Comment = text(SF_STR_COMMENT);
    sf_close(f);
    return d;
}

// 48 kHz stereo back to 44.1 kHz, to compare an Opus file with the WAV.
std::vector<int16_t> To44100(const std::vector<int16_t>& pcm) {
    std::vector<float> in(pcm.begin(), pcm.end()), out(pcm.size() + 1024);
    for (float& v : in) v /= 32768.0f;
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = long(in.size() / 2);
    d.data_out = out.data();
    d.output_frames = long(out.size() / 2);
    d.src_ratio = 44100.0 / 48000.0;
    d.end_of_input = 1;
    if (src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 2) != 0) return {};
    std::vector<int16_t> result(size_t(d.output_frames_gen) * 2);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = int16_t(std::lround(std::clamp(out[i] * 32768.0f, -32768.0f, 32767.0f)));
    return result;
}

// The signal-to-error ratio in dB of `decoded` against `reference`, at the offset (within a few
// codec frames) where they agree best; `offset` tells it in sample frames.
double SignalToError(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, long& offset) {
    const long frames = long(std::min(reference.size(), decoded.size()) / 2), span = 1200;
    double best = -1;
    for (long lag = -span; lag <= span; ++lag) {
        double signal = 0, error = 0;
        for (long i = span; i < frames - span; i += 3) {
            const double r = reference[size_t(2 * i)], e = r - decoded[size_t(2 * (i + lag))];
            signal += r * r;
            error += e * e;
        }
        const double ratio = 10 * std::log10(signal / std::max(error, 1.0));
        if (ratio > best) {
            best = ratio;
            offset = lag;
        }
    }
    return best;
}

}  // namespace

// Each format by the output's extension (and by --format into a folder): FLAC decodes to exactly the
// WAV's samples, the lossy formats to the same sound within their codecs' error, and each carries
// title, artist, album (not ASCII) and the encoder.
TEST(RenderFormats, EachFormatDecodesToTheWavsSoundWithItsTags) {
    TempDir dir;
    WriteFile(dir.Path("chip.pt3"), ChipSong());
    WriteFile(dir.Path("tracker.it"), TrackerSong());
    const struct {
        const char* Song;
        const char* Title;
        const char* Artist;
    } songs[] = {{"chip.pt3", "Chip Tune", "Ada"}, {"tracker.it", "Tracker Tune", ""}};
    const struct {
        const char* Extension;
        double MinRatio;     // dB; 0 = lossless
        long MaxOffset;      // sample frames the decoded sound may be shifted by
    } formats[] = {{"wav", 0, 0}, {"flac", 0, 0}, {"ogg", 24, 0}, {"opus", 16, 2}, {"mp3", 20, 0}};
    for (const auto& song : songs) {
        ASSERT_EQ(Tool(dir, std::string("--album 'Disk ☃ Ålbum' -o ref.wav ") + song.Song).ExitCode, 0);
        const std::vector<int16_t> reference = ReadWav(dir.Path("ref.wav")).Pcm;
        ASSERT_GT(reference.size(), 2u * 44100) << song.Song;
        for (const auto& format : formats) {
            SCOPED_TRACE(std::string(song.Song) + " as " + format.Extension);
            const std::string out = std::string("out.") + format.Extension;
            const ShellResult r = Tool(dir, "--album 'Disk ☃ Ålbum' -o " + out + " " + song.Song);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            const Decoded d = Decode(dir.Path(out));
            ASSERT_TRUE(d.Opened);
            EXPECT_EQ(d.Channels, 2);
            EXPECT_EQ(d.Title, song.Title);
            EXPECT_EQ(d.Artist, song.Artist);
            EXPECT_EQ(d.Album, "Disk ☃ Ålbum");  // UTF-8 in every format, ID3 too
            // libsndfile names itself after the encoder; the MP3's comment says it too.
            const std::string encoder = std::string(format.Extension) == "mp3" ? d.Comment : d.Software;
            EXPECT_EQ(encoder.rfind("halvaren-render ", 0), 0u) << encoder;
            if (format.MinRatio == 0) {
                EXPECT_EQ(d.SampleRate, 44100);
                EXPECT_EQ(d.Pcm, reference);
                continue;
            }
            const bool opus = std::string(format.Extension) == "opus";
            EXPECT_EQ(d.SampleRate, opus ? 48000 : 44100);
            const std::vector<int16_t> decoded = opus ? To44100(d.Pcm) : d.Pcm;
            EXPECT_NEAR(double(decoded.size()), double(reference.size()), 2 * 0.01 * 44100);
            long offset = 0;
            const double ratio = SignalToError(reference, decoded, offset);
            EXPECT_GT(ratio, format.MinRatio);
            EXPECT_LE(std::abs(offset), format.MaxOffset);
            std::printf("[ measured ] %s as %s: %.1f dB, offset %ld\n", song.Song, format.Extension, ratio, offset);
        }
    }

    // --format into a folder names the files by the format; FLAC also through a pipe.
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0755), 0);
    ASSERT_EQ(Tool(dir, "-f flac -O out chip.pt3 tracker.it").ExitCode, 0);
    ASSERT_EQ(Tool(dir, "-o chip.wav chip.pt3").ExitCode, 0);
    EXPECT_EQ(Decode(dir.Path("out/chip.flac")).Pcm, ReadWav(dir.Path("chip.wav")).Pcm);
    EXPECT_TRUE(Decode(dir.Path("out/tracker.flac")).Opened);
    ASSERT_EQ(RunShell(dir, ShellQuote(RenderProgram()) + " -f flac -o - chip.pt3 > piped.flac", dir.Path("")).ExitCode, 0);
    EXPECT_EQ(Decode(dir.Path("piped.flac")).Pcm, ReadWav(dir.Path("chip.wav")).Pcm);

    // An extension nothing writes is refused before anything is rendered; --format names what to write.
    for (const char* line : {"-o song.m4a chip.pt3", "-o song.wav.bak chip.pt3", "-O out -o x.wav chip.pt3"}) {
        const ShellResult r = Tool(dir, line);
        EXPECT_EQ(r.ExitCode, 2) << line;
        EXPECT_FALSE(r.Err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("song.m4a")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("song.wav.bak")));
    ASSERT_EQ(Tool(dir, "-f mp3 -o song.m4a chip.pt3").ExitCode, 0);
    EXPECT_EQ(Decode(dir.Path("song.m4a")).Title, "Chip Tune");

    // --exact: the engine's samples in a WAV without tags, the canonical 44-byte header.
    ASSERT_EQ(Tool(dir, "--exact -o exact.wav chip.pt3").ExitCode, 0);
    EXPECT_EQ(ReadWav(dir.Path("exact.wav")).HeaderBytes, 44u);
    EXPECT_EQ(Decode(dir.Path("exact.wav")).Title, "");
}

// One file per voice, each the song with the other voices muted; summed they give the mix. Chip
// music: the voices add up exactly before the engine's filter, whose truncation (toward zero, below
// one step per stem at each of its two divisions) is all that separates the sum from the mix.
// Tracker songs: each stem is rounded to 16 bits on its own, half a step at most per stem and step of
// the sound path.
TEST(RenderFormats, StemsAddUpToTheMix) {
    TempDir dir;
    WriteFile(dir.Path("chip.pt3"), ChipSong());
    WriteFile(dir.Path("tracker.it"), TrackerSong());
    const struct {
        const char* Line;
        const char* Mix;
        std::vector<const char*> Stems;
        int MaxError;  // per sample, in 16-bit steps
    } cases[] = {
        {"--exact chip.pt3", "chip.wav", {"chip.A.wav", "chip.B.wav", "chip.C.wav"}, 7},
        {"chip.pt3", "chip.wav", {"chip.A.wav", "chip.B.wav", "chip.C.wav"}, 7},
        {"--exact tracker.it", "tracker.wav", {"tracker.01.wav", "tracker.02.wav", "tracker.03.wav"}, 2},
        {"tracker.it", "tracker.wav", {"tracker.01.wav", "tracker.02.wav", "tracker.03.wav"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        ASSERT_EQ(Tool(dir, c.Line).ExitCode, 0);
        const ShellResult r = Tool(dir, std::string("--stems ") + c.Line);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const std::vector<int16_t> mix = ReadWav(dir.Path(c.Mix)).Pcm;
        std::vector<int64_t> sum(mix.size());
        for (const char* stem : c.Stems) {
            const std::vector<int16_t> pcm = ReadWav(dir.Path(stem)).Pcm;
            ASSERT_EQ(pcm.size(), mix.size()) << stem;
            EXPECT_NE(pcm, mix) << stem << " is muted nowhere";
            int64_t energy = 0;
            for (size_t i = 0; i < pcm.size(); ++i) {
                sum[i] += pcm[i];
                energy += int64_t(pcm[i]) * pcm[i];
            }
            EXPECT_GT(energy / int64_t(pcm.size()), 1000) << stem << " is silent";
            std::filesystem::remove(dir.Path(stem));
        }
        int64_t worst = 0, exact = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            worst = std::max(worst, std::abs(sum[i] - mix[i]));
            exact += sum[i] == mix[i];
        }
        EXPECT_LE(worst, c.MaxError);
        std::printf("[ measured ] %s: stems' sum within %lld of the mix, exact at %.1f %% of the samples\n", c.Line,
                    (long long)worst, 100.0 * double(exact) / double(mix.size()));
    }
}

// --seek counts seconds for both kinds ("1:30" and "90.5" alike) and starts at the frame or row that
// plays then; past the end is a usage error with the song's length for both.
TEST(RenderFormats, SeekInSecondsForBothKinds) {
    const std::string chip = MusicDir() + "/glass_harbour.pt3";
    const std::string tracker = MusicDir() + "/glass_harbour.it";
    ASSERT_TRUE(std::filesystem::exists(chip) && std::filesystem::exists(tracker));
    TempDir dir;
    // Chip music: the frames from the one that plays at 30 s, 30 * 48.828 = 1464.8: frame 1465.
    ASSERT_EQ(Tool(dir, "--exact --frames 1500 --registers full.txt -o full.wav " + ShellQuote(chip)).ExitCode, 0);
    ASSERT_EQ(Tool(dir, "--exact --seek 30 --frames 20 --registers part.txt -o part.wav " + ShellQuote(chip)).ExitCode, 0);
    const std::string full = ReadText(dir.Path("full.txt")), part = ReadText(dir.Path("part.txt"));
    const size_t line = 14 * 3;  // bytes of one frame's line, its newline included
    ASSERT_EQ(part.size(), 20 * line);
    EXPECT_EQ(full.substr(1464 * line, part.size()), part);

    for (const std::string& song : {chip, tracker}) {
        SCOPED_TRACE(song);
        ASSERT_EQ(Tool(dir, "--exact -o whole.wav " + ShellQuote(song)).ExitCode, 0);
        const double whole = double(ReadWav(dir.Path("whole.wav")).Pcm.size() / 2) / 44100;
        ASSERT_EQ(Tool(dir, "--exact --seek 30 -o rest.wav " + ShellQuote(song)).ExitCode, 0);
        const double rest = double(ReadWav(dir.Path("rest.wav")).Pcm.size() / 2) / 44100;
        EXPECT_NEAR(whole - rest, 30.0, 0.2);  // to the frame's or the row's start
        // Every spelling of a time seeks to the same place: two seconds from there are the same bytes.
        int renders = 0;
        const auto from = [&](const std::string& at) {
            const std::string out = "from" + std::to_string(++renders) + ".wav";
            EXPECT_EQ(Tool(dir, "--seek " + at + " --seconds 2 -o " + out + " " + ShellQuote(song)).ExitCode, 0) << at;
            return ReadBytes(dir.Path(out));
        };
        EXPECT_EQ(from("0:30"), from("30"));
        EXPECT_EQ(from("30.0"), from("30"));
        EXPECT_EQ(from("1:30"), from("90"));
        EXPECT_NE(from("90"), from("30"));
        const ShellResult past = Tool(dir, "--seek 10:00 -o past.wav " + ShellQuote(song));
        EXPECT_EQ(past.ExitCode, 2);
        EXPECT_NE(past.Err.find("--seek 600 is past the end: the song is "), std::string::npos) << past.Err;
        const size_t length = past.Err.find(" seconds long (");
        ASSERT_NE(length, std::string::npos) << past.Err;
        EXPECT_EQ(past.Err[length + 16], ':') << "the length also as m:ss: " << past.Err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("past.wav")));
    }
}

// The collection in one command, tracker and chip songs of one name side by side.
TEST(RenderFormats, TheWholeCollectionInOneCommand) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0755), 0);
    size_t songs = 0;
    for (const auto& e : std::filesystem::directory_iterator(MusicDir()))
        songs += e.path().extension() == ".pt3" || e.path().extension() == ".it";
    ASSERT_GE(songs, 29u);
    const std::string music = ShellQuote(MusicDir());
    const ShellResult r = Tool(dir, "--seconds 1 -O out -j 2 " + music + "/*.pt3 " + music + "/*.it");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    size_t written = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("out"))) {
        EXPECT_GT(ReadWav(e.path()).Pcm.size(), 2u * 44100) << e.path();
        ++written;
    }
    EXPECT_EQ(written, songs);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("out/glass_harbour.pt3.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("out/glass_harbour.it.wav")));
}

// --quiet shows neither progress nor warnings; errors still show. On a terminal the progress bar
// ends at 100 %.
TEST(RenderFormats, QuietIsQuietAndProgressEndsAtAHundred) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), ChipSong());
    std::vector<uint8_t> unmarked = ChipSong();
    std::copy_n("Chip Tracker 9", 14, unmarked.begin());  // warned of: no PT3 identification text
    WriteFile(dir.Path("r.pt3"), unmarked);
    EXPECT_NE(Tool(dir, "--seconds 1 r.pt3").Err.find("warning"), std::string::npos);
    const ShellResult quiet = Tool(dir, "--quiet --seconds 1 r.pt3");
    EXPECT_EQ(quiet.ExitCode, 0);
    EXPECT_EQ(quiet.Err, "");
    EXPECT_NE(Tool(dir, "--quiet missing.pt3").Err.find("File not found"), std::string::npos);

    const std::string tool = ShellQuote(RenderProgram());
    const ShellResult bar = RunShell(dir, "script -qc \"" + tool + " song.pt3\" /dev/null", dir.Path(""));
    if (bar.ExitCode == 127) GTEST_SKIP() << "no `script` to give the tool a terminal";
    EXPECT_NE(bar.Out.find("100%"), std::string::npos) << bar.Out;
    EXPECT_EQ(bar.Out.find(" 99%]"), std::string::npos);
    const ShellResult none = RunShell(dir, "script -qc \"" + tool + " --quiet song.pt3\" /dev/null", dir.Path(""));
    EXPECT_EQ(none.Out.find('%'), std::string::npos) << none.Out;
}

// --play on a terminal answers its keys: N goes on to the next file, Q ends the run, each with exit 0;
// the songs play through SDL's disk driver in real time.
TEST(RenderFormats, PlayOnATerminalTakesNextAndQuit) {
    TempDir dir;
    // Songs of some seven seconds: each still plays when its key comes.
    Pt3Song song = ChipSongSource();
    song.Positions.assign(24, 0);
    for (const char* name : {"a.pt3", "b.pt3", "c.pt3"}) WriteFile(dir.Path(name), BuildPt3(song));
    const std::string tool = ShellQuote(RenderProgram());
    const std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ";
    // Each key is typed once the tool shows the keys for a song (its terminal is ready for them then):
    // N for the first song, Q for the second; the keys' writer stays until the tool has ended. A wait
    // ends early when the tool has, and gives up after a minute.
    auto waitFor = [](const std::string& ready) {
        return "n=0; until " + ready + " || [ -e ended ]; do n=$((n+1)); [ $n -gt 3000 ] && break; sleep 0.02; done; ";
    };
    auto keysShown = [](int songs) {
        return "[ \"$(cat play.out 2>/dev/null | grep -c 'N: next')\" -ge " + std::to_string(songs) + " ]";
    };
    const ShellResult r = RunShell(dir,
                                   "(" + waitFor(keysShown(1)) + "printf n; " + waitFor(keysShown(2)) + "printf q; " +
                                       waitFor("false") + ") | { " + env + "timeout 120 script -qec \"" + tool +
                                       " --play a.pt3 b.pt3 c.pt3\" /dev/null >play.out; code=$?; touch ended; exit $code; }; " +
                                       "code=$?; cat play.out; exit $code",
                                   dir.Path(""));
    if (r.ExitCode == 127) GTEST_SKIP() << "no `script` to give the tool a terminal";
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("N: next  Q: quit"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(" / 0:0"), std::string::npos) << "elapsed and total time: " << r.Out;
    size_t playing = 0;
    for (size_t at = 0; (at = r.Out.find("Playing ", at)) != std::string::npos; ++at) ++playing;
    EXPECT_EQ(playing, 2u) << "the first skipped, the second quit, the third never started: " << r.Out;
}
