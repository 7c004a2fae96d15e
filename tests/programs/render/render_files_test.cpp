// halvaren-render with what users throw at it: tracker modules, several files, pipes, files that are
// not what their names say, and interruptions and full disks that must leave no file behind.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "audio/chip_output.h"
#include "audio/sound_path.h"
#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "platform/message_queue.h"
#include "support/audio_capture.h"
#include "support/engine_session.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "support/wav_reader.h"
#include "tracker/tracker.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

using ShellRun = ShellResult;

// Runs a shell line in which TOOL stands for the renderer, in the folder; stdout and stderr of the
// whole line.
ShellRun Shell(const TempDir& dir, std::string line) {
    for (size_t at; (at = line.find("TOOL")) != std::string::npos;)
        line.replace(at, 4, ShellQuote(RenderProgram()));
    return RunShell(dir, line, dir.Path(""));
}

// The names in the folder other than the runs' own stdout and stderr.
std::vector<std::string> Listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
        if (e.path().filename() != "stdout" && e.path().filename() != "stderr") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> SmallPt3() {
    Pt3Song s;
    s.Title = "Files test";
    s.Delay = 3;
    Pt3Tick tone;
    tone.Amplitude = 12;
    s.Samples[1].Ticks = {tone};
    Pt3Pattern p;
    p.Channels[0] = {Note(36), Note(40), Note(43), Empty, Note(48), End};
    p.Channels[1] = {Note(24)};
    p.Channels[2] = {Off};
    s.Patterns[0] = p;
    s.Positions = {0, 0, 0, 0};
    return BuildPt3(s);
}

// Some 95 hours of a held note (255 positions of 256 rows at 255 frames a row): a render of it runs
// until stopped, and its WAV would pass the format's 4 GiB. Without the PT3 identification text unless
// asked, and with a title of unprintable bytes.
std::vector<uint8_t> HoursLongPt3(bool identified = false) {
    Pt3Song s;
    s.Identification = identified ? "ProTracker 3.5" : "Long Tracker 9";
    s.Title = "\x01Long\x7F song\xFF";
    s.Delay = 255;
    s.Samples[1].Ticks = {Pt3Tick{}};
    Pt3Pattern p;
    // Skip value 0: one cell, then 256 rows without another.
    p.Channels[0] = {Skip(), 0, Note(36)};
    p.Channels[1] = {Skip(), 0, Empty};
    p.Channels[2] = {Skip(), 0, Empty};
    s.Patterns[0] = p;
    s.Positions.assign(255, 0);
    return BuildPt3(s);
}

std::vector<uint8_t> SmallIt(const std::string& title = "It test") {
    ItSong it = SimpleItSong(2, 8, 3);
    it.Title = title;
    return BuildIt(it);
}

// Over an hour of a tracker song: it plays on until stopped.
std::vector<uint8_t> HourLongIt() {
    ItSong it = SimpleItSong(200, 64, 15);
    it.Title = "Long It";
    return BuildIt(it);
}

// A shell line that starts `command` in the background, waits until the shell test `ready` holds
// (evidence that the work is under way, not a guess at how long a busy machine takes to get there),
// sends `signal` and waits for the command: the line's exit code is the command's. After a minute
// without `ready` the signal goes anyway and the line says so on standard error.
std::string SignalOnceReady(const std::string& command, const std::string& ready, const std::string& signal) {
    return command + " & pid=$!; n=0; until " + ready +
           "; do n=$((n+1)); if [ $n -gt 3000 ]; then echo 'never ready' >&2; break; fi; sleep 0.02; done; kill -" +
           signal + " $pid; wait $pid";
}

// The shell test that the render into `output` in the folder has begun writing its hidden temporary.
std::string TemporaryWritten(const std::string& output) {
    return "[ -n \"$(find . -maxdepth 1 -name '." + output + ".halvaren-render-*' -size +0c)\" ]";
}

std::vector<int16_t> Pcm(const std::vector<uint8_t>& bytes, size_t from) {
    std::vector<int16_t> pcm((bytes.size() - std::min(from, bytes.size())) / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint16_t(bytes[from + 2 * i] | bytes[from + 2 * i + 1] << 8));
    return pcm;
}

// A FLAC file decoded by libFLAC, with its MD5 of the sound checked.
struct FlacData {
    bool Decoded = false;  // the whole stream, with no error and a matching MD5
    unsigned SampleRate = 0, Channels = 0, Bits = 0;
    uint64_t TotalFrames = 0;  // from STREAMINFO
    std::vector<int16_t> Pcm;  // interleaved
    bool Error = false;
};

FlacData DecodeFlac(const std::string& path) {
    FlacData data;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return data;
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* client) {
        auto& d = *static_cast<FlacData*>(client);
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < frame->header.channels; ++c) d.Pcm.push_back(int16_t(buffer[c][i]));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
        auto& d = *static_cast<FlacData*>(client);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        d.SampleRate = m->data.stream_info.sample_rate;
        d.Channels = m->data.stream_info.channels;
        d.Bits = m->data.stream_info.bits_per_sample;
        d.TotalFrames = m->data.stream_info.total_samples;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        static_cast<FlacData*>(client)->Error = true;
    };
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &data) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        const bool md5Matches = FLAC__stream_decoder_finish(decoder);
        data.Decoded = processed && md5Matches && !data.Error;
    }
    FLAC__stream_decoder_delete(decoder);
    return data;
}

}  // namespace

TEST(RenderFiles, OutputThatIsTheInputIsRefused) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    ASSERT_EQ(::symlink("song.pt3", dir.Path("link.pt3").c_str()), 0);
    ASSERT_EQ(::link(dir.Path("song.pt3").c_str(), dir.Path("hard.pt3").c_str()), 0);
    const auto original = ReadBytes(dir.Path("song.pt3"));
    for (const char* out : {"song.pt3", "./song.pt3", "link.pt3", "hard.pt3"}) {
        const ShellRun r = Shell(dir, std::string("TOOL -f wav -o ") + out + " song.pt3");
        EXPECT_EQ(r.ExitCode, 2) << out;
        EXPECT_NE(r.Err.find("is the input itself"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadBytes(dir.Path("song.pt3")), original) << out;
    }
    const ShellRun regs = Shell(dir, "TOOL --registers song.pt3 -o x.wav song.pt3");
    EXPECT_EQ(regs.ExitCode, 2);
    EXPECT_EQ(ReadBytes(dir.Path("song.pt3")), original);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"hard.pt3", "link.pt3", "song.pt3"}));
}

// Random bytes named .pt3 would play for some 60 hours: a warning, and the WAV limit refuses them
// before a byte is written; --seconds or --raw lift the refusal.
// Random bytes named .pt3 hold no song: one line says what is wrong, and nothing is written. A song of
// hours without the identification text is warned about and stays under the WAV limit.
TEST(RenderFiles, RandomBytesNamedPt3AreRefusedAndLongSongsStayUnderTheWavLimit) {
    TempDir dir;
    std::vector<uint8_t> noise(5000);
    uint32_t x = 12345;
    for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    WriteFile(dir.Path("noise.pt3"), noise);
    for (const char* line : {"TOOL noise.pt3", "TOOL --info noise.pt3"}) {
        const ShellRun damaged = Shell(dir, line);
        EXPECT_EQ(damaged.ExitCode, 3) << line;
        EXPECT_EQ(damaged.Err.rfind("halvaren-render: noise.pt3: Damaged module (", 0), 0u) << damaged.Err;
        EXPECT_EQ(std::count(damaged.Err.begin(), damaged.Err.end(), '\n'), 1) << damaged.Err;
        EXPECT_EQ(damaged.Out, "") << line;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"noise.pt3"}) << line;
    }
    std::filesystem::remove(dir.Path("noise.pt3"));

    WriteFile(dir.Path("r.pt3"), HoursLongPt3());
    const ShellRun refused = Shell(dir, "TOOL r.pt3");
    EXPECT_EQ(refused.ExitCode, 4);
    EXPECT_NE(refused.Err.find("does not look like a PT3 module"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("4 GiB limit"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("--seconds"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find(".flac"), std::string::npos) << refused.Err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"r.pt3"});

    const ShellRun limited = Shell(dir, "TOOL --seconds 2 r.pt3");
    ASSERT_EQ(limited.ExitCode, 0) << limited.Err;
    EXPECT_NE(limited.Err.find("does not look like a PT3 module"), std::string::npos);
    const WavData wav = ReadWav(dir.Path("r.wav"));
    EXPECT_NEAR(double(wav.Pcm.size() / 2), 2 * 44100.0, 44100.0 / 48);  // whole frames of 1/48.8 s

    // The title's control bytes are '?'; its byte 0xFF, not UTF-8, is Windows-1251's "я".
    const ShellRun info = Shell(dir, "TOOL --info r.pt3");
    EXPECT_EQ(info.ExitCode, 0);
    EXPECT_NE(info.Out.find("title: ?Long? song\xD1\x8F\n"), std::string::npos) << info.Out;
    for (char c : info.Out) EXPECT_TRUE(c == '\n' || (uint8_t(c) >= 0x20 && c != 0x7F)) << int(c);
}

TEST(RenderFiles, InterruptedRenderLeavesNoFileAndKeepsTheTarget) {
    TempDir dir;
    WriteFile(dir.Path("long.pt3"), HoursLongPt3(true));  // still rendering when the signal comes
    const struct {
        const char* Signal;
        int ExitCode;  // 128 + the signal's number
    } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto& [signal, exitCode] : cases) {
        WriteFile(dir.Path("out.raw"), {1, 2, 3});
        const ShellRun r = Shell(dir, SignalOnceReady("TOOL --quiet --raw -o out.raw long.pt3", TemporaryWritten("out.raw"), signal));
        EXPECT_EQ(r.ExitCode, exitCode) << signal << r.Err;
        EXPECT_NE(r.Err.find("interrupted"), std::string::npos) << r.Err;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"long.pt3", "out.raw"})) << signal;
        EXPECT_EQ(ReadBytes(dir.Path("out.raw")), (std::vector<uint8_t>{1, 2, 3})) << signal;
    }
}

// A render killed outright leaves its hidden temporary file; the next render into that folder removes
// the ones a day old, and nothing else: not a fresh one (a render may still be writing it), nor files
// that only look alike, nor links, folders or other users' files.
TEST(RenderFiles, StaleTemporariesOfKilledRendersGoOnTheNextRun) {
    TempDir dir;
    WriteFile(dir.Path("long.pt3"), HoursLongPt3(true));
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    const ShellRun killed = Shell(dir, SignalOnceReady("TOOL --quiet --raw -o out.raw long.pt3", TemporaryWritten("out.raw"), "KILL"));
    EXPECT_EQ(killed.ExitCode, 128 + 9);
    std::vector<std::string> left = Listing(dir);
    std::erase(left, "long.pt3");
    std::erase(left, "song.pt3");
    ASSERT_EQ(left.size(), 1u) << "the killed render's temporary";
    EXPECT_EQ(left[0].rfind(".out.raw.halvaren-render-", 0), 0u) << left[0];

    const struct {
        std::string Name;
        const char* Kind;  // "file", "dir", "link" or "foreign" (another user's file)
        bool Old, Removed;
    } cases[] = {
        {left[0], "file", true, true},
        {".song.wav.halvaren-render-Ab3dE9", "file", true, true},
        {".x.halvaren-render-zzzzzz", "file", true, true},
        {".song.wav.halvaren-render-Fresh1", "file", false, false},
        {".song.wav.halvaren-render-Ab3dE", "file", true, false},    // five letters
        {".song.wav.halvaren-render-Ab3dE99", "file", true, false},  // seven
        {".song.wav.halvaren-render-Ab-dE9", "file", true, false},
        {"song.wav.halvaren-render-Ab3dE9", "file", true, false},    // not hidden
        {".song.wav.Ab3dE9", "file", true, false},                   // no mark
        {".notes.halvaren-render-Ab3dE9.txt", "file", true, false},
        {".dir.halvaren-render-Ab3dE9", "dir", true, false},
        {".link.halvaren-render-Ab3dE9", "link", true, false},
        {".other.halvaren-render-Ab3dE9", "foreign", true, false},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        const std::string path = dir.Path(c.Name);
        if (std::string(c.Kind) == "dir") std::filesystem::create_directory(path);
        else if (std::string(c.Kind) == "link") std::filesystem::create_symlink("song.pt3", path);
        else if (c.Name != left[0]) WriteFile(path, {1, 2, 3});
        if (std::string(c.Kind) == "foreign" && root) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
        if (c.Old) {
            ASSERT_EQ(Shell(dir, "touch -h -d '25 hours ago' " + ShellQuote(c.Name)).ExitCode, 0);
        }
    }
    const ShellRun r = Shell(dir, "TOOL --quiet -o song.wav song.pt3");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (const auto& c : cases) {
        if (std::string(c.Kind) == "foreign" && !root) continue;  // only root can give a file away
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(dir.Path(c.Name))), c.Removed) << c.Name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path("song.wav")));
}

TEST(RenderFiles, FullDiskLeavesNoFileAndKeepsTheTarget) {
    TempDir dir;
    WriteFile(dir.Path("song.it"), SmallIt());
    WriteFile(dir.Path("song.wav"), {9, 9});
    const struct {
        const char* Line;
        const char* Reason;
    } cases[] = {
        {"ulimit -f 20; TOOL song.it", "File too large"},  // the 20 KiB limit stands in for a full disk
        {"TOOL -o /dev/full song.it", "No space left on device"},
    };
    for (const auto& c : cases) {
        const ShellRun r = Shell(dir, c.Line);
        EXPECT_EQ(r.ExitCode, 4) << c.Line;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << r.Err;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"song.it", "song.wav"})) << c.Line;
        EXPECT_EQ(ReadBytes(dir.Path("song.wav")), (std::vector<uint8_t>{9, 9}));
    }
}

// The same sound as the file, through a pipe: a streamed WAV header (sizes all-ones, the same tags)
// or bare PCM. A reader that leaves early ends the run quietly, as sox's and ffmpeg's do.
TEST(RenderFiles, PipesCarryTheSamePcmAsTheFile) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    WriteFile(dir.Path("song.it"), SmallIt());
    for (const char* song : {"song.pt3", "song.it"}) {
        ASSERT_EQ(Shell(dir, std::string("TOOL -o file.wav ") + song).ExitCode, 0);
        const auto file = ReadBytes(dir.Path("file.wav"));
        const size_t header = ReadWav(dir.Path("file.wav")).HeaderBytes;
        ASSERT_GT(header, 44u) << "the tags' LIST chunk";
        ASSERT_GT(file.size(), header + 4000);
        const struct {
            const char* Line;
            bool Wav;
        } cases[] = {{"TOOL -o - SONG | cat > piped", true},
                     {"TOOL -o /dev/stdout SONG | cat > piped", true},
                     {"TOOL --raw -o - SONG | cat > piped", false},
                     {"TOOL -f raw -o - SONG | cat > piped", false}};
        for (const auto& c : cases) {
            std::string line = c.Line;
            line.replace(line.find("SONG"), 4, song);
            const ShellRun r = Shell(dir, line);
            ASSERT_EQ(r.ExitCode, 0) << line << r.Err;
            const auto piped = ReadBytes(dir.Path("piped"));
            EXPECT_EQ(Pcm(piped, c.Wav ? header : 0), Pcm(file, header)) << line;
            if (c.Wav) {
                EXPECT_TRUE(std::equal(piped.begin() + 8, piped.begin() + long(header) - 4, file.begin() + 8)) << line;
                for (size_t at : {size_t(4), header - 4})
                    EXPECT_EQ(piped[at] & piped[at + 1] & piped[at + 2] & piped[at + 3], 0xFF) << line << at;
            }
        }
        for (const char* format : {"", "-f flac ", "-f mp3 ", "--raw "}) {
            const ShellRun early = Shell(dir, std::string("(TOOL ") + format + "-o - " + song +
                                                  "; echo $? > code) | head -c 44 > /dev/null");
            EXPECT_EQ(early.Err, "") << format << song;
            EXPECT_EQ(ReadBytes(dir.Path("code")), (std::vector<uint8_t>{'0', '\n'})) << format << song;
        }
    }
    const ShellRun terminal = Shell(dir, "script -qc \"TOOL -o - song.pt3\" /dev/null");
    if (terminal.ExitCode != 127) {  // where `script` gives the tool a terminal for its standard output
        EXPECT_NE(terminal.Out.find("standard output is a terminal"), std::string::npos) << terminal.Out;
    }
}

// Several files at once: each is reported by name, the others go on, the code is the highest met.
TEST(RenderFiles, SeveralFilesOneMissing) {
    TempDir dir;
    WriteFile(dir.Path("a.pt3"), SmallPt3());
    WriteFile(dir.Path("c.it"), SmallIt());
    WriteFile(dir.Path("bad.it"), std::vector<uint8_t>(300, 7));
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0755), 0);
    const struct {
        const char* Line;
        int ExitCode;
        std::vector<std::string> Written;
    } cases[] = {
        {"TOOL --quiet a.pt3 nosuch.it c.it", 1, {"a.wav", "c.wav"}},
        {"TOOL --quiet -j 3 -O out a.pt3 nosuch.it c.it bad.it", 3, {"out/a.wav", "out/c.wav"}},
    };
    for (const auto& c : cases) {
        const ShellRun r = Shell(dir, c.Line);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Line;
        EXPECT_NE(r.Err.find("nosuch.it: File not found"), std::string::npos) << r.Err;
        for (const auto& w : c.Written) EXPECT_GT(ReadWav(dir.Path(w)).Pcm.size(), 1000u) << c.Line << " " << w;
    }
    EXPECT_NE(Shell(dir, "TOOL -O out bad.it").Err.find("bad.it: unsupported format"), std::string::npos);
}

// Inputs that would write one name keep their own extension in it; names that still meet (one base
// name in two folders) are refused before anything is written.
TEST(RenderFiles, OutputsThatWouldShareANameKeepTheirInputsExtension) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.Path("other").c_str(), 0755), 0);
    WriteFile(dir.Path("a.pt3"), SmallPt3());
    WriteFile(dir.Path("a.it"), SmallIt());
    WriteFile(dir.Path("b.pt3"), SmallPt3());
    WriteFile(dir.Path("other/b.pt3"), SmallPt3());
    const struct {
        const char* Line;
        int ExitCode;
        std::vector<std::string> Written;
    } cases[] = {
        {"TOOL --quiet -j 2 -O out a.pt3 a.it b.pt3", 0, {"out/a.it.wav", "out/a.pt3.wav", "out/b.wav"}},
        {"TOOL --quiet -f flac -O out a.pt3 a.it", 0, {"out/a.it.flac", "out/a.pt3.flac"}},
        {"TOOL --quiet a.pt3 out/../a.it", 0, {"a.it.wav", "a.pt3.wav"}},
        {"TOOL --quiet -O out b.pt3 other/b.pt3", 2, {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path("out"));
        ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0755), 0);
        for (const char* old : {"a.it.wav", "a.pt3.wav"}) std::filesystem::remove(dir.Path(old));
        const ShellRun r = Shell(dir, c.Line);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Line << r.Err;
        for (const auto& w : c.Written) EXPECT_TRUE(std::filesystem::exists(dir.Path(w))) << c.Line << " " << w;
        if (c.ExitCode == 2) {
            EXPECT_NE(r.Err.find("would both write out/b.pt3.wav"), std::string::npos) << r.Err;
            EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));
        }
    }
}

// Files are what their bytes say: a PT3 or an IT without their extension, a folder named .pt3, and
// an IT file named .it that is not one.
TEST(RenderFiles, InputsRecognisedByContent) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    WriteFile(dir.Path("song-pt3"), SmallPt3());
    WriteFile(dir.Path("song.it"), SmallIt());
    WriteFile(dir.Path("song-it.bin"), SmallIt());
    WriteFile(dir.Path("fake.it"), std::vector<uint8_t>(2000, 0x41));
    ASSERT_EQ(::mkdir(dir.Path("adir.pt3").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.Path("fifo.pt3").c_str(), 0644), 0);
    for (const auto& [named, bare] : {std::pair{"song.pt3", "song-pt3"}, std::pair{"song.it", "song-it.bin"}}) {
        ASSERT_EQ(Shell(dir, std::string("TOOL -o named.wav ") + named).ExitCode, 0);
        const ShellRun r = Shell(dir, std::string("TOOL -o bare.wav ") + bare);
        ASSERT_EQ(r.ExitCode, 0) << bare << r.Err;
        EXPECT_TRUE(r.Err.empty()) << r.Err;
        EXPECT_EQ(ReadBytes(dir.Path("bare.wav")), ReadBytes(dir.Path("named.wav"))) << bare;
    }
    const struct {
        const char* File;
        int ExitCode;
        const char* Message;
    } refused[] = {{"nosuch.it", 1, "File not found"},
                   {"nosuch.pt3", 1, "File not found"},
                   {"adir.pt3", 1, "Is a directory"},
                   {"fifo.pt3", 1, "Not a regular file"},
                   {"fake.it", 3, "unsupported format"}};
    for (const auto& c : refused) {
        for (const char* mode : {"", "--info "}) {
            const ShellRun r = Shell(dir, std::string("TOOL ") + mode + c.File);
            EXPECT_EQ(r.ExitCode, c.ExitCode) << mode << c.File;
            EXPECT_NE(r.Err.find(std::string(c.File) + ": " + c.Message), std::string::npos) << r.Err;
        }
    }
}

// Entries that are no song, for chip music and tracker modules, in every mode: refused with one line
// that names the file and the reason, without waiting on a FIFO or a device (a FIFO without a writer
// would otherwise hold the tool for ever; `timeout` turns such a wait into exit 124).
TEST(RenderFiles, HostileInputsAreRefusedAtOnceWithOneLine) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    for (const char* ext : {".pt3", ".it"}) {
        const std::string e = ext;
        WriteFile(dir.Path("empty" + e), {});
        WriteFile(dir.Path("locked" + e), e == ".it" ? SmallIt() : SmallPt3());
        ASSERT_EQ(::chmod(dir.Path("locked" + e).c_str(), 0), 0);
        ASSERT_EQ(::mkfifo(dir.Path("fifo" + e).c_str(), 0644), 0);
        ASSERT_EQ(::mkdir(dir.Path("folder" + e).c_str(), 0755), 0);
        std::filesystem::create_symlink("/dev/zero", dir.Path("device" + e));
    }
    const struct {
        const char* Name;
        int ExitCode;
        const char* Reason;
    } rows[] = {{"missing", 1, "File not found"},  {"empty", 3, "Empty file"},
                {"locked", 1, "Access denied"},    {"fifo", 1, "Not a regular file"},
                {"folder", 1, "Is a directory"},   {"device", 1, "Not a regular file"}};
    for (const auto& row : rows) {
        for (const char* ext : {".pt3", ".it"}) {
            const std::string file = row.Name + std::string(ext);
            if (row.Name == std::string("locked") && root) {
                std::cout << "[ SKIPPED  ] " << file << ": running as root, a file without permissions stays readable\n";
                continue;
            }
            for (const char* mode : {"", "--info ", "--play ", "-o out.wav "}) {
                const ShellRun r = Shell(dir, std::string("SDL_AUDIODRIVER=dummy timeout 60 TOOL --quiet ") + mode + file);
                EXPECT_EQ(r.ExitCode, row.ExitCode) << mode << file << ": " << r.Err;
                EXPECT_EQ(r.Err, "halvaren-render: " + file + ": " + row.Reason + "\n") << mode << file;
                EXPECT_FALSE(std::filesystem::exists(dir.Path("out.wav"))) << mode << file;
            }
        }
    }
}

// SIGTERM while --play plays ends the tool with 143, SIGINT with 130; the device's lines carry the
// tool's own prefix.
TEST(RenderFiles, PlayEndsWithTheSignalsCode) {
    TempDir dir;
    // Songs of hours, played in real time: still playing when the signal comes, which is sent once
    // the tool has said that it plays.
    WriteFile(dir.Path("song.pt3"), HoursLongPt3(true));
    WriteFile(dir.Path("song.it"), HourLongIt());
    for (const char* file : {"song.pt3", "song.it"}) {
        for (const auto& [signal, code] : {std::pair{"TERM", 143}, std::pair{"INT", 130}}) {
            // The last run's lines go first: the background command empties the file only once it runs.
            const ShellRun r = Shell(dir, "rm -f play.err; " +
                                              SignalOnceReady(std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw TOOL --play ") +
                                                              file + " 2>play.err",
                                                          "grep -qs '^Playing ' play.err", signal) +
                                              "; code=$?; cat play.err >&2; exit $code");
            EXPECT_EQ(r.ExitCode, code) << file << " " << signal << ": " << r.Err;
            std::istringstream lines(r.Err);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("CRITICAL: ", 0) == 0) continue;  // SDL's own notices about its disk driver
                EXPECT_TRUE(line.rfind("halvaren-render: ", 0) == 0 || line.rfind("Playing ", 0) == 0) << line;
            }
            EXPECT_NE(r.Err.find("interrupted by SIG" + std::string(signal)), std::string::npos) << file << ": " << r.Err;
        }
    }
}

// --play plays several files one after another, in the order given; a file that cannot be played is
// reported and the next one plays.
TEST(RenderFiles, PlayPlaysSeveralFilesInTurn) {
    TempDir dir;
    WriteFile(dir.Path("a.pt3"), SmallPt3());
    WriteFile(dir.Path("b.it"), SmallIt("Second"));
    const ShellRun r = Shell(dir, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw timeout 60 TOOL --play a.pt3 nosuch.it b.it");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;  // the missing file's code
    const size_t first = r.Err.find("Playing Files test"), missing = r.Err.find("nosuch.it: File not found"),
                 second = r.Err.find("Playing Second");
    ASSERT_NE(first, std::string::npos) << r.Err;
    ASSERT_NE(missing, std::string::npos) << r.Err;
    ASSERT_NE(second, std::string::npos) << r.Err;
    EXPECT_LT(first, missing);
    EXPECT_LT(missing, second);
}

// --play plays a song to its last sample, chip music and tracker songs alike: what the device took is
// the render with the player's sound, its tail and fade-out included.
TEST(RenderFiles, PlayPlaysTheWholeRender) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    WriteFile(dir.Path("song.it"), SmallIt());
    for (const std::string file : {"song.pt3", "song.it"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Shell(dir, "TOOL --quiet -o rendered.wav " + file).ExitCode, 0);
        const auto rendered = WithoutSilentEnds(ReadWav(dir.Path("rendered.wav")).Pcm);
        ASSERT_GT(rendered.size(), 44100u);
        std::filesystem::remove(dir.Path("played.raw"));
        const ShellRun r = Shell(dir, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw timeout 60 TOOL --play --quiet " + file);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const auto played = WithoutSilentEnds(ReadCapture(dir.Path("played.raw")));
        EXPECT_EQ(played.size(), rendered.size());
        EXPECT_TRUE(played == rendered) << "the capture is not the render";
    }
}

// Without a sound server, --play says so in the same words for chip music and tracker songs, once
// each, and nothing else reaches standard error: no lines of ALSA's own when SDL falls back to it.
TEST(RenderFiles, PlayWithoutASoundServerSaysSoInOneWording) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    WriteFile(dir.Path("song.it"), SmallIt());
    const std::string noServer = "PULSE_SERVER=unix:" + ShellQuote(dir.Path("no-server")) + " ";
    std::vector<std::string> drivers = {"SDL_AUDIODRIVER=pulseaudio "};
    // SDL's own choice goes on to ALSA, which would play on a machine with a sound card.
    if (!std::filesystem::exists("/dev/snd")) drivers.push_back("env -u SDL_AUDIODRIVER ");
    for (const std::string& driver : drivers) {
        for (const std::string file : {"song.pt3", "song.it"}) {
            SCOPED_TRACE(driver + file);
            const ShellRun r = Shell(dir, driver + noServer + "timeout 60 TOOL --play " + file);
            EXPECT_EQ(r.ExitCode, 5);
            EXPECT_EQ(r.Err, "halvaren-render: " + file + ": Can't initialize device: no sound server is running\n");
        }
    }
}

TEST(RenderFiles, TrackerInfoSeekAndLimits) {
    TempDir dir;
    WriteFile(dir.Path("song.it"), SmallIt("Bell\x1b[31m\x07"));
    const ShellRun info = Shell(dir, "TOOL --info song.it");
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    const double seconds = SongSeconds(SimpleItSong(2, 8, 3));
    char length[64];
    std::snprintf(length, sizeof length, "length-seconds: %.2f\n", seconds);
    for (const std::string& line : std::vector<std::string>{"format: IT\n", "title: Bell?[31m?\n", "orders: 2\n", "channels: ", length})
        EXPECT_NE(info.Out.find(line), std::string::npos) << line << " in\n" << info.Out;
    const std::string clock = "length: 0:0" + std::to_string(int(seconds)) + ".";
    EXPECT_NE(info.Out.find(clock), std::string::npos) << clock << " in\n" << info.Out;

    const ShellRun whole = Shell(dir, "TOOL --exact -o whole.wav song.it");
    ASSERT_EQ(whole.ExitCode, 0);
    const auto all = ReadWav(dir.Path("whole.wav")).Pcm;
    EXPECT_NEAR(double(all.size() / 2), seconds * 44100, 44100 * 0.05);

    const ShellRun limited = Shell(dir, "TOOL --exact --seconds 0.5 -o half.wav song.it");
    ASSERT_EQ(limited.ExitCode, 0);
    const auto half = ReadWav(dir.Path("half.wav")).Pcm;
    ASSERT_EQ(half.size(), 2u * 22050);
    EXPECT_TRUE(std::equal(half.begin(), half.end(), all.begin()));

    // Order 1 starts halfway (two orders of equal length); past the end is a usage error with the length.
    const ShellRun order = Shell(dir, "TOOL --exact --seek-order 1 -o order.wav song.it");
    ASSERT_EQ(order.ExitCode, 0) << order.Err;
    EXPECT_NEAR(double(ReadWav(dir.Path("order.wav")).Pcm.size()), double(all.size()) / 2, 44100 * 0.05);
    const struct {
        const char* Line;
        const char* Message;
    } past[] = {{"TOOL --seek 999 song.it", "past the end: the song is "},
                {"TOOL --seek 16:39 song.it", "past the end: the song is "},
                {"TOOL --seek-order 2 song.it", "past the end: the song has 2 orders"},
                {"TOOL --seek-frame 2 song.it", "--seek-frame is for chip music"},
                {"TOOL --frames 10 song.it", "--seconds"}};
    for (const auto& c : past) {
        const ShellRun r = Shell(dir, c.Line);
        EXPECT_EQ(r.ExitCode, 2) << c.Line;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
}

// By default the renderer gives what the player's tracker layer plays, sample for sample, at full and
// at half volume (--player-sound, the name this sound once needed, gives the same); with --exact, the
// module's own samples, which the player no longer plays.
TEST(RenderFilesCapture, ItRenderWithThePlayersSoundEqualsWhatThePlayersTrackerLayerPlays) {
    TempDir dir;
    const auto bytes = SmallIt();
    WriteFile(dir.Path("song.it"), bytes);
    ASSERT_EQ(Shell(dir, "TOOL --exact -o plain.wav song.it").ExitCode, 0);
    const auto plain = WithoutSilentEnds(ReadWav(dir.Path("plain.wav")).Pcm);
    UseAudioDriver("disk");
    for (const int percent : {100, 50}) {
        SCOPED_TRACE(percent);
        const std::string line = "TOOL --master-volume " + std::to_string(percent) + " -o song.wav song.it";
        const ShellRun r = Shell(dir, line);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const auto sound = WithoutSilentEnds(ReadWav(dir.Path("song.wav")).Pcm);
        ASSERT_EQ(Shell(dir, "TOOL --player-sound --master-volume " + std::to_string(percent) + " -o named.wav song.it").ExitCode, 0);
        EXPECT_EQ(ReadBytes(dir.Path("named.wav")), ReadBytes(dir.Path("song.wav")));
        ASSERT_GT(sound.size(), 44100u);
        EXPECT_NE(sound, plain);

        std::vector<int16_t> captured;
        {
            TrackerOutput output(dir.Path("capture.raw"));
            output.SetMasterVolume(float(percent) / 100.0f);
            std::atomic<bool> ended{false};
            TrackerSong song(output, bytes, [&ended] { ended = true; });
            song.Play();
            ASSERT_TRUE(WaitUntil([&] { return ended.load(); })) << "the song did not end";
            // The block whose pull reported the end is written too: one block more taken.
            ASSERT_TRUE(WaitForCaptureFrames(dir.Path("capture.raw"), CaptureBytes(dir.Path("capture.raw")), 4096));
            output.Close();
            captured = ReadCapture(dir.Path("capture.raw"));
        }
        EXPECT_EQ(WithoutSilentEnds(captured), sound);
    }
}

// A song of the collection, whose samples from libopenmpt depend on how much is read at once: the
// render with the player's sound reads it as the player's tracker layer does.
TEST(RenderFilesCapture, ARealTrackerSongRendersAsThePlayerPlaysIt) {
    const std::string song = MusicDir() + "/snow_machine.it";
    ASSERT_TRUE(std::filesystem::exists(song)) << song;
    TempDir dir;
    const ShellRun r = Shell(dir, "TOOL --seconds 2 -o song.wav " + ShellQuote(song));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto rendered = WithoutLeadingZeros(ReadWav(dir.Path("song.wav")).Pcm);
    const size_t compared = 2 * 44100 * 3 / 2;  // the first 1.5 s
    UseAudioDriver("disk");
    std::vector<int16_t> captured;
    {
        TrackerOutput output(dir.Path("capture.raw"));
        const auto bytes = ReadBytes(song);
        TrackerSong playing(output, bytes);
        playing.Play();
        ASSERT_TRUE(WaitUntil([&] { return WithoutLeadingZeros(ReadCapture(dir.Path("capture.raw"))).size() >= compared; }));
        output.Close();
        captured = WithoutLeadingZeros(ReadCapture(dir.Path("capture.raw")));
    }
    ASSERT_GE(captured.size(), compared);
    ASSERT_GE(rendered.size(), compared);
    for (size_t i = 0; i < compared; ++i) ASSERT_EQ(captured[i], rendered[i]) << "sample " << i;
}

// The same for chip music through the player's chip output: the render is what the device played,
// the fade-out behind the last sample included; it swings around zero where the engine's own samples
// (--exact) sit above it.
TEST(RenderFilesCapture, ChipRenderWithThePlayersSoundEqualsWhatThePlayersOutputPlays) {
    TempDir dir;
    const auto bytes = SmallPt3();
    WriteFile(dir.Path("song.pt3"), bytes);
    ASSERT_EQ(Shell(dir, "TOOL --exact -o plain.wav song.pt3").ExitCode, 0);
    const auto plain = ReadWav(dir.Path("plain.wav")).Pcm;
    UseAudioDriver("disk");
    for (const int percent : {100, 50}) {
        SCOPED_TRACE(percent);
        const std::string line = "TOOL --master-volume " + std::to_string(percent) + " -o song.wav song.pt3";
        const ShellRun r = Shell(dir, line);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const auto rendered = ReadWav(dir.Path("song.wav")).Pcm;
        const size_t ramp = size_t(44100 * audio::SoundPathRampMs / 1000);
        EXPECT_EQ(rendered.size(), plain.size() + 2 * ramp) << "the song and its fade-out";
        const double offset = ChannelMean(plain, 0);
        ASSERT_GT(offset, 500);
        EXPECT_LT(std::abs(ChannelMean(rendered, 0)), offset / 10);

        std::vector<int16_t> captured;
        {
            std::atomic<int> ends{0};
            ModulePtr module = ImportPt3Bytes(bytes);
            ChipOutput output({.Engine = {}, .DeviceName = dir.Path("capture.raw"), .Reporter = {},
                               .OnEnd = [&ends] { ++ends; }});
            output.SetMasterVolume(float(percent) / 100.0f);
            ASSERT_TRUE(output.Start(*module));
            WaitUntil([&] { return ends > 0; });
            ASSERT_EQ(ends, 1);
            output.Close();
            captured = ReadCapture(dir.Path("capture.raw"));
        }
        EXPECT_EQ(WithoutSilentEnds(captured), WithoutSilentEnds(rendered));
    }
}

TEST(RenderFiles, HelpAndVersion) {
    TempDir dir;
    const ShellRun help = Shell(dir, "TOOL --help");
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* text : {"Usage: halvaren-render", "-O, --output-dir", "--format", "--seek-frame", "--seek-order",
                             "--stems", "--exact", "--raw", "130 interrupted"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
    const ShellRun version = Shell(dir, "TOOL --version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.rfind("halvaren-render ", 0), 0u) << version.Out;
}

// A name ending in .flac writes FLAC that decodes to exactly the WAV's sound, with a complete STREAMINFO.
TEST(RenderFiles, FlacDecodesToTheWavsPcm) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    WriteFile(dir.Path("song.it"), SmallIt());
    const struct {
        const char* Song;
        const char* Flac;
    } cases[] = {{"song.pt3", "song.flac"}, {"song.it", "song.flac"}, {"song.it", "LOUD.FLAC"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Shell(dir, std::string("TOOL -o song.wav ") + c.Song).ExitCode, 0);
        const ShellRun r = Shell(dir, std::string("TOOL -o ") + c.Flac + " " + c.Song);
        ASSERT_EQ(r.ExitCode, 0) << c.Song << r.Err;
        const auto wav = ReadWav(dir.Path("song.wav")).Pcm;
        ASSERT_GT(wav.size(), 44100u) << c.Song;  // half a second at least
        const FlacData flac = DecodeFlac(dir.Path(c.Flac));
        EXPECT_TRUE(flac.Decoded) << c.Song;
        EXPECT_EQ(flac.SampleRate, 44100u);
        EXPECT_EQ(flac.Channels, 2u);
        EXPECT_EQ(flac.Bits, 16u);
        EXPECT_EQ(flac.TotalFrames, wav.size() / 2) << c.Song;
        EXPECT_EQ(flac.Pcm, wav) << c.Song;
        EXPECT_LT(ReadBytes(dir.Path(c.Flac)).size(), ReadBytes(dir.Path("song.wav")).size()) << c.Song;
        std::filesystem::remove(dir.Path(c.Flac));

        // Through a pipe the encoder cannot go back to its header: it decodes without an error, the
        // sample count and MD5 left unknown.
        ASSERT_EQ(Shell(dir, std::string("TOOL -f flac -o - ") + c.Song + " | cat > piped.flac").ExitCode, 0);
        const FlacData piped = DecodeFlac(dir.Path("piped.flac"));
        EXPECT_TRUE(piped.Decoded) << c.Song;
        EXPECT_EQ(piped.TotalFrames, 0u) << c.Song;
        EXPECT_EQ(piped.Pcm, wav) << c.Song;
    }
}

// An output that is a symbolic link stays one: the file it leads to (through a chain, into another
// folder, not there yet) is written, beside that file.
TEST(RenderFiles, AnOutputThatIsALinkStaysOne) {
    TempDir dir;
    WriteFile(dir.Path("song.pt3"), SmallPt3());
    ASSERT_EQ(Shell(dir, "TOOL -o direct.wav song.pt3").ExitCode, 0);
    ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub/song.wav", dir.Path("link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("link.wav", dir.Path("chain.wav").c_str()), 0);
    for (const char* out : {"link.wav", "chain.wav", "link.wav"}) {  // a new file, then an existing one
        const ShellRun r = Shell(dir, std::string("TOOL -o ") + out + " song.pt3");
        ASSERT_EQ(r.ExitCode, 0) << out << r.Err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.wav"))) << out;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("chain.wav"))) << out;
        EXPECT_EQ(ReadBytes(dir.Path("sub/song.wav")), ReadBytes(dir.Path("direct.wav"))) << out;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"chain.wav", "direct.wav", "link.wav", "song.pt3", "sub"}));
        const auto inSub = std::distance(std::filesystem::directory_iterator(dir.Path("sub")), {});
        EXPECT_EQ(inSub, 1) << out;  // no temporary left beside it
    }
}

// A FLAC takes the same safe path as a WAV: a write error or a signal leaves no file and the old target;
// it has no 4 GiB limit, so hours of random bytes are rendered until the signal comes.
TEST(RenderFiles, FlacFailuresLeaveNoFile) {
    TempDir dir;
    WriteFile(dir.Path("song.it"), SmallIt());
    WriteFile(dir.Path("long.pt3"), HoursLongPt3(true));
    const struct {
        std::string Line;
        int ExitCode;
        const char* Message;
    } cases[] = {
        {"ulimit -f 8; TOOL -o out.flac song.it", 4, "File too large"},
        {SignalOnceReady("TOOL --quiet -o out.flac long.pt3", TemporaryWritten("out.flac"), "INT"), 130, "interrupted"},
        {SignalOnceReady("TOOL --quiet -o out.flac long.pt3", TemporaryWritten("out.flac"), "TERM"), 143, "interrupted"},
        {"TOOL --raw -o out.flac song.it", 2, "--raw writes bare PCM"},
    };
    for (const auto& c : cases) {
        WriteFile(dir.Path("out.flac"), {1, 2, 3});
        const ShellRun r = Shell(dir, c.Line);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Line << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"long.pt3", "out.flac", "song.it"})) << c.Line;
        EXPECT_EQ(ReadBytes(dir.Path("out.flac")), (std::vector<uint8_t>{1, 2, 3})) << c.Line;
    }
}
