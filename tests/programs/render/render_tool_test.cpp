// halvaren-render as a user runs it: its exit codes, its --info lines, and WAV and register files that
// match the engine sample for sample.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "module_writers/pt3_writer.h"
#include "support/damaged_modules.h"
#include "support/engine_session.h"
#include "support/pt2_stp_writer.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wav_reader.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

using RunResult = ShellResult;

// Each argument is quoted on its own, so a name with blanks or an escape byte reaches the tool as
// one word. With no arguments the bare program runs, which is the first usage case below.
RunResult RunTool(const TempDir& dir, const std::vector<std::string>& args) {
    std::string cmd = ShellQuote(RenderProgram());
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    return RunShell(dir, cmd);
}

// A file that can't be opened gives no lines, just as an empty one does, so callers compare the
// count before they index. The newline at the end of the last line adds no extra entry.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// Builds the text a register line should have. The first byte has no blank before it and each
// later one does, so 14 bytes make 14 * 2 + 13 = 41 characters.
std::string HexLine(const std::array<uint8_t, 14>& regs) {
    char buf[64];
    std::string s;
    for (size_t i = 0; i < regs.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", regs[i]);
        s += buf;
    }
    return s;
}

// A song with sound on every channel and a speed change.
Pt3Song ToolSong() {
    // Pattern 0 is four rows on each channel. On channel A the command byte 0x09 stands before its
    // row's note and its parameter 0x02 after it, so the third row starts speed 2. The speed is
    // not reset at the next position: the first pass takes 2 * 4 + 2 * 2 = 12 frames and the two
    // later ones 8 each, 28 in all. Tests below depend on that total, so a change here changes
    // their numbers.
    Pt3Song s;
    s.Title = "Tool test";
    s.Author = "Halvaren";
    s.Delay = 4;
    s.Loop = 1;
    Pt3Tick noisy;
    noisy.NoiseOn = true;
    noisy.Amplitude = 11;
    s.Samples[1].Ticks = {Pt3Tick{}};
    s.Samples[2].Ticks = {noisy};
    Pt3Pattern p;
    p.Channels[0] = {Note(36), Note(38), 0x09, Note(40), 0x02, Note(41), End};
    p.Channels[1] = {Sample(2), Noise(3), Note(10), Empty, Empty, Off};
    p.Channels[2] = {Note(48), Empty, Empty, Empty};
    s.Patterns[0] = p;
    s.Positions = {0, 0, 0};
    return s;
}

std::string WriteSong(const TempDir& dir, const std::string& name, const Pt3Song& song) {
    const auto path = dir.Path(name);
    WriteFile(path, BuildPt3(song));
    return path;
}

}  // namespace

// Goes through the failures by exit code: 2 for bad arguments, 1 for a missing file, 4 for an
// output place that can't be used, 3 for a file that is no supported module.
TEST(RenderTool, UsageAndErrors) {
    TempDir dir;
    RunResult help = RunTool(dir, {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("Usage: halvaren-render"), std::string::npos);

    // The module a.pt3 is never written to the folder. Exit code 2 instead of 1 therefore shows
    // that the arguments are judged before the input is opened. A length of zero is refused here
    // for FLAC and MP3, while a later test accepts it for WAV.
    const std::vector<std::vector<std::string>> usage = {
        {}, {"--bogus", "a.pt3"}, {"--volume", "65", "a.pt3"}, {"--chips", "3", "a.pt3"},
        {"--frames", "-1", "a.pt3"}, {"--frames", "0", "-f", "flac", "a.pt3"}, {"--seconds", "0", "-o", "x.mp3", "a.pt3"},
        {"--seconds", "0:00", "-O", "out", "--format", "mp3", "a.pt3"}, {"--seek"}, {"-o", "x.wav", "a.pt3", "b.pt3"}, {"--seek", "1", "--seek-order", "1", "a.pt3"},
        {"--seek", "1", "--seek-frame", "1", "a.pt3"}, {"--seek-frame", "1.5", "a.pt3"},
        {"--seek", "1:60", "a.pt3"}, {"--seek", "1:-5", "a.pt3"}, {"--seek", "1::5", "a.pt3"}, {"--seconds", "0:1:2:3", "a.pt3"},
        {"--exact", "--master-volume", "50", "a.pt3"}, {"--player-sound", "--master-volume", "101", "a.pt3"},
        {"--format", "aac", "a.pt3"}, {"--format", "flac", "-o", "x.mp3", "a.pt3"}, {"--raw", "--format", "wav", "a.pt3"},
        {"--stems", "-o", "-", "a.pt3"}, {"--stems", "--registers", "r.txt", "a.pt3"}, {"--play", "--stems", "a.pt3"}};
    for (const auto& args : usage) {
        RunResult r = RunTool(dir, args);
        // The label joins the first two arguments, and the size checks keep the empty and the
        // one-word case from indexing past the end.
        EXPECT_EQ(r.ExitCode, 2) << (args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_FALSE(r.Err.empty());
    }

    RunResult missing = RunTool(dir, {"--info", dir.Path("missing.pt3")});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("File not found"), std::string::npos);
    // A name's control bytes reach the terminal as '?', in every kind of message.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--info", dir.Path("red\x1b[31m.pt3")},
                                                 std::vector<std::string>{"-o", "x\x1b[31m.m4a", "a.pt3"},
                                                 std::vector<std::string>{"-O", "no\x1b[31mdir", "a.pt3"}}) {
        // The three runs fail for different reasons, so just a non-zero code is asked for. The
        // search for "?[31m" shows that the escape byte alone is replaced and the rest of the name
        // is kept.
        const RunResult r = RunTool(dir, args);
        EXPECT_NE(r.ExitCode, 0) << args[1];
        EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("?[31m"), std::string::npos) << r.Err;
    }
    // The input is missing too, so exit code 4 instead of 1 shows that the output folder is
    // checked before the input is read.
    WriteFile(dir.Path("afile"), {1});
    const RunResult notFolder = RunTool(dir, {"-O", dir.Path("afile"), dir.Path("missing.pt3")});
    EXPECT_EQ(notFolder.ExitCode, 4);
    EXPECT_NE(notFolder.Err.find("not a folder"), std::string::npos) << notFolder.Err;

    WriteFile(dir.Path("song.stc"), std::vector<uint8_t>(100, 1));
    WriteFile(dir.Path("notes.txt"), std::vector<uint8_t>(100, 1));
    WriteFile(dir.Path("tiny.pt3"), std::vector<uint8_t>(10, 1));
    // The first two names have extensions that the tool doesn't take, and the third has a known
    // one but only 10 bytes. All of them must end in the same message and code.
    for (const char* f : {"song.stc", "notes.txt", "tiny.pt3"}) {
        RunResult r = RunTool(dir, {dir.Path(f)});
        EXPECT_EQ(r.ExitCode, 3) << f;
        EXPECT_NE(r.Err.find("unsupported format"), std::string::npos) << f;
    }
    // No -o was given, so a render of song.stc would have left its output under this name.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("song.wav")));
}

TEST(RenderTool, InfoLines) {
    TempDir dir;
    const auto path = WriteSong(dir, "song.pt3", ToolSong());
    RunResult r = RunTool(dir, {"--info", path});
    EXPECT_EQ(r.ExitCode, 0);
    // The whole output is compared, so an added, missing or reordered line fails as well as a
    // wrong value.
    EXPECT_EQ(r.Out,
              "format: PT3\n"
              "title: Tool test\n"
              "author: Halvaren\n"
              "note-table: 2\n"
              "delay: 4\n"
              "positions: 3\n"
              "loop: 1\n"
              "compat-level: 0\n"
              "length-frames: 28\n"  // 2 rows at speed 4, then speed 2: 8 + 2 * 2 + 2 * 4 * 2
              "length-seconds: 0.57\n"  // 28 frames of 1/48.828 s
              "length: 0:00.57\n"
              "second-module: none\n");

    // The same song becomes a file for two chips through its identification and pattern count.
    // Without a pattern 1 the second module would have nothing to play.
    Pt3Song ts = ToolSong();
    ts.Identification = "ProTracker 3.7";
    ts.PatternCountN = 2;  // pattern 0 plays as 1, the second module plays the file's pattern 1
    ts.Patterns[1] = ts.Patterns[0];
    const auto tsPath = WriteSong(dir, "ts.pt3", ts);
    RunResult t = RunTool(dir, {"--info", tsPath});
    EXPECT_NE(t.Out.find("second-module: PT3\n"), std::string::npos) << t.Out;
}

TEST(RenderTool, WavAndRegistersMatchTheEngine) {
    TempDir dir;
    const Pt3Song song = ToolSong();
    const auto path = WriteSong(dir, "song.pt3", song);
    // There is no -o, so the WAV is looked for under the module's own name with the extension
    // changed. --exact asks for the engine's plain output, which the sample comparison below
    // needs.
    RunResult r = RunTool(dir, {"--exact", "--quiet", "--registers", dir.Path("regs.txt"), path});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(r.Err.empty());  // no progress bar when stderr is no terminal

    const auto wavBytes = ReadBytes(dir.Path("song.wav"));
    const WavData wav = ReadWav(dir.Path("song.wav"));
    EXPECT_EQ(wav.HeaderBytes, 44u);
    EXPECT_EQ(wav.Channels, 2);
    EXPECT_EQ(wav.SampleRate, 44100);
    EXPECT_EQ(wav.Bits, 16);
    // Pcm counts the samples of both channels at two bytes each. Equality means that nothing
    // follows the sample data in the file.
    EXPECT_EQ(wavBytes.size(), 44 + wav.Pcm.size() * 2);

    // The reference is rendered in this process from the same song. The engine is set up before
    // the import and the song is started before it is rendered; the other engine comparison in
    // these tests keeps this order too.
    SetUpEngine();
    ModulePtr m = ImportPt3Bytes(BuildPt3(song));
    StartSong(*m);
    const Rendered expected = RenderSong();
    EXPECT_EQ(wav.Pcm, expected.Pcm);

    const auto lines = Lines(dir.Path("regs.txt"));
    // This has to stop the test when it fails, because the loop below uses the index of one list
    // in the other.
    ASSERT_EQ(lines.size(), expected.Registers.size());
    EXPECT_EQ(lines.size(), 28u);
    auto wellFormed = [](const std::string& l) {  // 14 two-digit lower-case hex bytes, one blank apart
        if (l.size() != 14 * 3 - 1) return false;
        for (size_t i = 0; i < l.size(); ++i) {
            // Blanks belong at indexes 2, 5, 8 and so on up to 38. The length check has already
            // ruled out a blank after the last byte.
            const bool blank = i % 3 == 2;
            if (blank != (l[i] == ' ')) return false;
            // The cast is needed because isdigit is undefined for a negative char. The letters are
            // compared by hand so that upper case is refused.
            if (!blank && !std::isdigit(static_cast<unsigned char>(l[i])) && (l[i] < 'a' || l[i] > 'f')) return false;
        }
        return true;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(wellFormed(lines[i])) << lines[i];
        EXPECT_EQ(lines[i], HexLine(expected.Registers[i])) << "frame " << i + 1;
    }
}

TEST(RenderTool, FramesVolumeAndOutputName) {
    TempDir dir;
    const auto path = WriteSong(dir, "song.pt3", ToolSong());
    RunResult r = RunTool(dir, {"--exact", "--frames", "5", "--registers", dir.Path("r5.txt"), "-o", dir.Path("five.wav"), path});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Lines(dir.Path("r5.txt")).size(), 5u);
    // Five whole frames of 4480 ticks: the samples due by tick 22400.
    uint64_t samples = 0;
    // The clock holds ticks in 16.16 fixed point, and 325079 / 65536 is about 4.96 ticks a sample.
    // Sample 4516 falls at tick 22400.77, whose whole part 22400 still counts, and the next falls
    // at 22405. That makes 4516 samples a channel and 9032 values in Pcm.
    for (uint64_t clock = 325079; (clock >> 16) <= 5 * 4480; clock += 325079) ++samples;
    EXPECT_EQ(ReadWav(dir.Path("five.wav")).Pcm.size(), 2 * samples);

    // A short option's value may follow it at once.
    RunResult attached = RunTool(dir, {"-j1", "-fflac", "-o" + dir.Path("attached.out"), "--frames", "5", path});
    ASSERT_EQ(attached.ExitCode, 0) << attached.Err;
    const std::vector<uint8_t> flac = ReadBytes(dir.Path("attached.out"));
    // The minimum keeps the range inside the file when it has fewer than four bytes; the
    // comparison then fails without a read past the end.
    EXPECT_EQ(std::string(flac.begin(), flac.begin() + std::min<size_t>(4, flac.size())), "fLaC");

    // No frames is a valid length for a WAV: the file must still be written and readable, with a
    // header and no samples. This run also covers the form that joins option and value with an
    // equals sign.
    RunResult zero = RunTool(dir, {"--exact", "--frames", "0", "--output=" + dir.Path("zero.wav"), path});
    ASSERT_EQ(zero.ExitCode, 0);
    EXPECT_TRUE(ReadWav(dir.Path("zero.wav")).Pcm.empty());

    RunResult quiet = RunTool(dir, {"--exact", "--volume", "0", "-o", dir.Path("silent.wav"), path});
    ASSERT_EQ(quiet.ExitCode, 0);
    const WavData silent = ReadWav(dir.Path("silent.wav"));
    EXPECT_FALSE(silent.Pcm.empty());
    // The assertion ends the test at the first sound, where an expectation would report thousands
    // of samples one by one.
    for (int16_t v : silent.Pcm) ASSERT_EQ(v, 0);

    RunResult normal = RunTool(dir, {"--exact", "-o", dir.Path("normal.wav"), path});
    RunResult loud = RunTool(dir, {"--exact", "--volume=64", "-o", dir.Path("loud.wav"), path});
    ASSERT_EQ(normal.ExitCode, 0);
    ASSERT_EQ(loud.ExitCode, 0);
    const auto a = ReadWav(dir.Path("normal.wav")).Pcm, b = ReadWav(dir.Path("loud.wav")).Pcm;
    ASSERT_EQ(a.size(), b.size());
    // Sums of magnitudes compare loudness without being cancelled by the sign of the wave. They
    // are 64-bit because a whole song of 16-bit samples can pass the 32-bit range.
    int64_t sumA = 0, sumB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sumA += std::abs(a[i]);
        sumB += std::abs(b[i]);
    }
    // The expected ratio is 1 / 0.54, about 1.85, and the test asks for more than 1.7 to leave
    // room for rounding. The product comes before the division so that the integer arithmetic
    // keeps its precision.
    EXPECT_GT(sumB, sumA * 17 / 10);  // 64 plays at full level, 40 at 0.54 of it
}

TEST(RenderTool, SeekMatchesTheDumpFromTheStart) {
    TempDir dir;
    std::vector<std::string> files = {WriteSong(dir, "song.pt3", ToolSong())};
    // The real songs are optional: where they are absent, the test still runs on the built one.
    for (const char* real : {"rob1.pt3", "thunder.pt3", "four_elements.pt3"}) {
        const std::string p = FixturesDir() + "/chip/" + real;
        if (std::filesystem::exists(p)) files.push_back(p);
    }
    for (const auto& file : files) {
        const long span = 40;
        // Frames count from 1. The built song has 28, so 1 and 13 lie inside it while 30 and 700
        // take the branch for a seek past the end.
        for (long seek : {1L, 13L, 30L, 700L}) {
            // The full dump runs to the last frame the part can reach. For seek 13 and a span of
            // 40 that is frame 52, and the part covers 13 to 52 unless the song ends sooner.
            RunResult full = RunTool(dir, {"--frames", std::to_string(seek + span - 1), "--registers", dir.Path("full.txt"),
                                       "-o", dir.Path("full.wav"), file});
            ASSERT_EQ(full.ExitCode, 0) << full.Err;
            // A file left by the previous seek would make the check that nothing was written fail.
            std::filesystem::remove(dir.Path("part.wav"));
            RunResult part = RunTool(dir, {"--seek-frame", std::to_string(seek), "--frames", std::to_string(span),
                                           "--registers", dir.Path("part.txt"), "-o", dir.Path("part.wav"), file});
            const auto all = Lines(dir.Path("full.txt"));
            // The full dump stops at the song's end, so when it has fewer lines than the seek
            // frame, its count is the song's real length and must appear in the message.
            if (long(all.size()) < seek) {  // past the end: a usage error with the length, and no file
                EXPECT_EQ(part.ExitCode, 2) << file;
                EXPECT_FALSE(std::filesystem::exists(dir.Path("part.wav")));
                EXPECT_NE(part.Err.find("past the end: the song is "), std::string::npos) << part.Err;
                EXPECT_NE(part.Err.find(", " + std::to_string(all.size()) + " frames)"), std::string::npos) << part.Err;
                continue;
            }
            ASSERT_EQ(part.ExitCode, 0) << part.Err;
            const auto tail = Lines(dir.Path("part.txt"));
            ASSERT_FALSE(tail.empty());
            // Frame numbers start at 1 and indexes at 0, so seek 13 is compared from all[12]. The
            // part may be shorter than the span when the song ends first.
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + (seek - 1))) << file << " seek " << seek;

            // The same seek without --registers must give the same bytes, so dumping the registers
            // doesn't alter the sound.
            RunResult again = RunTool(dir, {"--seek-frame", std::to_string(seek), "--frames", std::to_string(span), "-o",
                                        dir.Path("again.wav"), file});
            ASSERT_EQ(again.ExitCode, 0);
            EXPECT_EQ(ReadBytes(dir.Path("again.wav")), ReadBytes(dir.Path("part.wav")));
        }
    }
}

TEST(RenderTool, SecondChipDumpsItsOwnLines) {
    TempDir dir;
    Pt3Song ts = ToolSong();
    ts.Identification = "ProTracker 3.7";
    ts.PatternCountN = 2;
    ts.Patterns[1] = ts.Patterns[0];
    // The copy is changed in its first note alone, 60 in place of 36, so the two chips differ from
    // the first frame on.
    ts.Patterns[1].Channels[0][0] = Note(60);
    const auto path = WriteSong(dir, "ts.pt3", ts);
    RunResult r = RunTool(dir, {"--chips", "2", "--frames", "6", "--registers", dir.Path("r.txt"), path});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto lines = Lines(dir.Path("r.txt"));
    // Six frames give two lines each, chip 1 first and chip 2 after it with the prefix "2: ".
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. Chip 1's lines carry no prefix.
        EXPECT_NE(lines[i].rfind("2: ", 0), 0u);
        EXPECT_EQ(lines[i + 1].rfind("2: ", 0), 0u);
    }
    EXPECT_NE(lines[0], lines[1].substr(3));  // the chips play different patterns

    // A file with no second module: chip 2 stays silent and the song is chip 1's.
    const auto plain = WriteSong(dir, "plain.pt3", ToolSong());
    RunResult one = RunTool(dir, {"--chips", "2", "-o", dir.Path("two.wav"), plain});
    RunResult ref = RunTool(dir, {"-o", dir.Path("one.wav"), plain});
    ASSERT_EQ(one.ExitCode, 0);
    ASSERT_EQ(ref.ExitCode, 0);
    EXPECT_EQ(ReadWav(dir.Path("two.wav")).Pcm, ReadWav(dir.Path("one.wav")).Pcm);
}

TEST(RenderTool, Pt2AndStpFiles) {
    TempDir dir;
    Pt2Song pt2;
    pt2.Title = "Pt2 tune";
    pt2.Delay = 2;
    pt2.Samples[1].Ticks = {Pt2Tick(15, 0), Pt2Tick(12, 4, true, true, 3)};
    pt2.Patterns[0].Channels = {{{0x80 + 30, 0x80 + 34, 0x80 + 37, 0x00}, {0xE0, 0x70, 0x70}, {0x70, 0x70, 0x70}}};
    pt2.Positions = {0, 0};
    StpSong stp;
    stp.Title = "Stp tune";
    stp.Samples[1].Ticks = {StpTick(15), StpTick(10, 2)};
    stp.Samples[1].Loop = 0xFF;
    stp.Patterns[0].Channels = {{{0x61, 0x20, 0x24, 0x00}, {0xE0, 0xE0}, {0xE0, 0xE0}}};
    stp.Positions = {{0, 0}, {0, 5}};

    const struct {
        std::string File, Format, Title;
        std::vector<uint8_t> Bytes;
        ModuleType Type;
    } cases[] = {{"tune.pt2", "PT2", "Pt2 tune", BuildPt2(pt2), ModuleType::PT2},
                 {"tune.stp", "STP", "Stp tune", BuildStp(stp), ModuleType::STP}};
    // The rows share regs.txt and out.wav, so each is compared before the next run overwrites it.
    // The engine is set up again for each row, before its import.
    for (const auto& c : cases) {
        const auto path = dir.Path(c.File);
        WriteFile(path, c.Bytes);
        RunResult info = RunTool(dir, {"--info", path});
        ASSERT_EQ(info.ExitCode, 0) << info.Err;
        EXPECT_NE(info.Out.find("format: " + c.Format + "\n"), std::string::npos) << info.Out;
        EXPECT_NE(info.Out.find("title: " + c.Title + "\n"), std::string::npos) << info.Out;
        EXPECT_NE(info.Out.find("note-table: 1\n"), std::string::npos) << info.Out;

        RunResult r = RunTool(dir, {"--exact", "--registers", dir.Path("regs.txt"), "-o", dir.Path("out.wav"), path});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        SetUpEngine();
        ModulePtr m = ImportBytes(c.Type, c.Bytes);
        StartSong(*m);
        const Rendered expected = RenderSong();
        EXPECT_EQ(ReadWav(dir.Path("out.wav")).Pcm, expected.Pcm) << c.File;
        const auto lines = Lines(dir.Path("regs.txt"));
        ASSERT_EQ(lines.size(), expected.Registers.size()) << c.File;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], HexLine(expected.Registers[i])) << c.File << " " << i;
    }
}

TEST(RenderToolDamaged, TruncatedAndFlippedRealFiles) {
    const std::string dir = FixturesDir() + "/chip";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no fixtures";
    TempDir tmp;
    // A fixed seed repeats the same sequence of damage, but which file gets which part of it
    // follows the order in which the folder is listed.
    std::mt19937 rng(1234);
    int runs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto original = ReadBytes(e.path().string());
        std::vector<std::vector<uint8_t>> variants;
        // Lengths that don't shorten the file are skipped. A file of 250 bytes is cut to 17, 100,
        // 201, 125 and 249, and the 300 is left out.
        for (size_t cut : {size_t(17), size_t(100), size_t(201), size_t(300), original.size() / 2, original.size() - 1})
            if (cut < original.size()) variants.emplace_back(original.begin(), original.begin() + long(cut));
        for (int flip = 0; flip < 6; ++flip) {
            auto damaged = original;
            // The six variants overwrite 1, 4, 7, 10, 13 and 16 bytes. A position can be drawn
            // twice and a byte can get its old value back, so these are upper limits.
            for (int k = 0; k < 1 + flip * 3; ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
            variants.push_back(damaged);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            const auto path = tmp.Path("damaged.pt3");
            WriteFile(path, variants[v]);
            // A hang would show as the time-out's exit code 124; a crash as no exit code at all.
            const std::string cmd = "timeout 60 " + ShellQuote(RenderProgram()) + " --quiet --frames 600 -o " +
                                    ShellQuote(tmp.Path("out.wav")) + " " + ShellQuote(path) + " >/dev/null 2>" + ShellQuote(tmp.Path("err"));
            const int status = std::system(cmd.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << e.path() << " variant " << v;
            const int code = WEXITSTATUS(status);
            // Damage may leave a playable module, so success is allowed beside the two refusals.
            // Codes above 128, which a shell gives for a child killed by a signal, fail here too.
            EXPECT_TRUE(code == 0 || code == 1 || code == 3) << e.path() << " variant " << v << " exit " << code;
            ++runs;
        }
    }
    // A file gives at most 12 variants, so this needs at least nine files and catches a fixture
    // folder that is nearly empty.
    EXPECT_GT(runs, 100);
}

// Each module of the damage table: a render and --info exit 3 with one line that names the file and
// what is wrong, and write nothing; the sloppy ones render. A damaged PT3 known by its identification
// under another name says the same.
TEST(RenderTool, DamagedModulesExitThreeWithWhatIsWrong) {
    TempDir dir;
    const std::string out = dir.Path("out.wav");
    // Both runs must print exactly this line and nothing else on stderr. The check that out is
    // absent relies on the loop below removing what a successful render wrote.
    auto expectRefused = [&](const std::string& path, const std::string& damage) {
        const std::string line = "halvaren-render: " + path + ": Damaged module (" + damage + ")\n";
        const RunResult render = RunTool(dir, {"--quiet", "-o", out, path});
        EXPECT_EQ(render.ExitCode, 3) << path;
        EXPECT_EQ(render.Err, line);
        EXPECT_FALSE(std::filesystem::exists(out)) << path;
        const RunResult info = RunTool(dir, {"--info", path});
        EXPECT_EQ(info.ExitCode, 3) << path;
        EXPECT_EQ(info.Err, line);
        EXPECT_EQ(info.Out, "") << path;
    };
    int refused = 0;
    for (const DamagedModule& c : DamagedModules()) {
        const std::string path = dir.Path(c.Name);
        WriteFile(path, c.Bytes);
        if (c.Damage.empty()) {
            const RunResult render = RunTool(dir, {"--quiet", "-o", out, path});
            EXPECT_EQ(render.ExitCode, 0) << c.Name << ": " << render.Err;
            // Removing returns true only if the file was there, so this checks that the render
            // wrote it and also clears the way for the next refusal.
            EXPECT_TRUE(std::filesystem::remove(out)) << c.Name;
            continue;
        }
        expectRefused(path, c.Damage);
        ++refused;
        // One PT3 is enough to show that the identification in the bytes, not the extension, leads
        // to the same message.
        if (c.Name == "pt3_first_row.pt3") {
            WriteFile(dir.Path("song.bin"), c.Bytes);
            expectRefused(dir.Path("song.bin"), c.Damage);
        }
    }
    // Guards against a table that is empty or mostly sloppy modules, with which the loop would
    // pass without testing much.
    EXPECT_GT(refused, 30);
}

TEST(RenderTool, FailedWritesAndDevicesHaveTheirOwnExitCodes) {
    TempDir dir;
    const auto path = WriteSong(dir, "song.pt3", ToolSong());
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
    } cases[] = {
        {{"--quiet", "-o", dir.Path("no-such-folder/out.wav"), path}, 4},
        {{"--quiet", "--registers", dir.Path("no-such-folder/regs.txt"), path}, 4},
    };
    for (const auto& c : cases) {
        const RunResult r = RunTool(dir, c.Args);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Args[2];
        EXPECT_NE(r.Err.find("halvaren-render: "), std::string::npos) << r.Err;
    }
    // The tool inherits this process's environment, which is how the driver name reaches it. It is
    // unset right after the run so that later tests don't get the bad driver.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const RunResult play = RunTool(dir, {"--quiet", "--play", path});
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(play.ExitCode, 5) << play.Err;
    EXPECT_NE(play.Err.find("no-such-driver"), std::string::npos) << play.Err;
    EXPECT_EQ(play.Err.rfind("halvaren-render: ", 0), 0u) << "the tool's own prefix: " << play.Err;
    // The tool's own prefix can't match this text, because a hyphen follows "halvaren" there and
    // not a colon.
    EXPECT_EQ(play.Err.find("halvaren: "), std::string::npos) << play.Err;
}
