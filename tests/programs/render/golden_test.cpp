// Golden digests of halvaren-render --exact: the WAV and the register dump of every real fixture and
// every song of the collection, from the start, after a seek and on two chips, as FNV-1a 64 of the
// files. A changed sample or register fails here by file and case. When a change of the sound is
// intended, run with HALVAREN_GOLDEN_PRINT=1 to print the table as it now stands.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "module_writers/pt3_writer.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wav_reader.h"

using namespace halvaren::test;
using namespace halvaren::writers;
using namespace halvaren::writers::pt3;

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

struct Golden {
    const char* Folder;  // "fixtures", "music" or "generated"
    const char* File;
    const char* Mode;    // "start", "seek" (--seek-frame 1000), "chips2" (--chips 2 --answer-yes) or both: "seek_chips2"
    uint64_t Wav, Registers;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.Folder << "/" << g.File << " " << g.Mode; }

// A Turbo Sound file (two modules, the second on chip 2) made here, so that two chips are heard.
std::vector<uint8_t> TurboSoundSong() {
    Pt3Song s;
    s.Identification = "ProTracker 3.7";
    s.Delay = 3;
    Pt3Tick tone, noisy, buzz;
    tone.Amplitude = 13;
    noisy.NoiseOn = true;
    noisy.Amplitude = 10;
    buzz.EnvelopeOn = true;
    buzz.ToneOn = false;
    s.Samples[1].Ticks = {tone};
    s.Samples[2].Ticks = {noisy, noisy, tone};
    s.Samples[3].Ticks = {buzz};
    s.Ornaments[1].Offsets = {0, 4, 7};
    s.PatternCountN = 2;  // pattern 0 plays as 1 in the first module, the second plays pattern 1
    Pt3Pattern a;
    a.Channels[0] = {Note(36), Note(40), Ornament(1), Note(43), Empty, Note(48), Off, Note(36), End};
    a.Channels[1] = {Sample(2), Noise(5), Note(12), Empty, Note(12), Empty, Note(12), Empty, Note(12)};
    a.Channels[2] = {Sample(3), 0x1A, 0x00, 0x40, Note(24), Empty, Empty, Note(19)};
    Pt3Pattern b;
    b.Channels[0] = {Note(60), Empty, Note(62), Empty, Note(64), Empty, Note(67), Empty, End};
    b.Channels[1] = {Volume(9), Note(48), Empty, Empty, Empty, Note(55)};
    b.Channels[2] = {Off};
    s.Patterns[0] = a;
    s.Patterns[1] = b;
    s.Positions = std::vector<int>(80, 0);
    return BuildPt3(s);
}

const Golden Table[] = {
#include "golden_table.inc"
};

// Songs shorter than 1000 frames: their seek is past the end, refused with the song's length (their
// rows keep the digests of the silent end frame that such a seek once rendered).
const struct {
    const char* File;
    const char* Length;
} ShortSongs[] = {{"hits1.pt3", "960 frames"}, {"rob4_root.pt3", "192 frames"}};

class GoldenRender : public ::testing::TestWithParam<Golden> {};

}  // namespace

TEST_P(GoldenRender, DigestsOfWavAndRegisters) {
    const Golden& g = GetParam();
    TempDir dir;
    std::string input;
    if (std::string(g.Folder) == "generated") {
        input = dir.Path(g.File);
        WriteFile(input, TurboSoundSong());
    } else {
        input = (std::string(g.Folder) == "music" ? MusicDir() : FixturesDir() + "/chip") +
                "/" + g.File;
        if (!std::filesystem::exists(input)) GTEST_SKIP() << "no file " << input;
    }
    std::string cmd = ShellQuote(RenderProgram()) + " --exact --quiet -o " + ShellQuote(dir.Path("out.wav")) +
                      " --registers " + ShellQuote(dir.Path("regs.txt"));
    const std::string mode = g.Mode;
    const bool seek = mode.find("seek") != std::string::npos;
    if (seek) cmd += " --seek-frame 1000";
    if (mode.find("chips2") != std::string::npos) cmd += " --chips 2 --answer-yes";
    cmd += " " + ShellQuote(input) + " </dev/null 2>" + ShellQuote(dir.Path("err"));
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << cmd;
    for (const auto& song : ShortSongs) {
        if (!seek || song.File != std::string(g.File)) continue;
        const auto err = ReadBytes(dir.Path("err"));
        EXPECT_EQ(WEXITSTATUS(status), 2) << cmd;
        EXPECT_NE(std::string(err.begin(), err.end()).find(std::string("past the end: the song is ")),
                  std::string::npos);
        EXPECT_NE(std::string(err.begin(), err.end()).find(song.Length), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.wav")));
        return;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << cmd;

    const uint64_t wav = Fnv1a(ReadBytes(dir.Path("out.wav")));
    const uint64_t regs = Fnv1a(ReadBytes(dir.Path("regs.txt")));
    if (std::getenv("HALVAREN_GOLDEN_PRINT"))
        std::printf("    {\"%s\", \"%s\", \"%s\", 0x%016llxull, 0x%016llxull},\n", g.Folder, g.File, g.Mode,
                    (unsigned long long)wav, (unsigned long long)regs);
    EXPECT_EQ(wav, g.Wav) << "the samples of " << g.File << " (" << g.Mode << ") changed";
    EXPECT_EQ(regs, g.Registers) << "the registers of " << g.File << " (" << g.Mode << ") changed";
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenRender, ::testing::ValuesIn(Table), [](const auto& info) {
    std::string n = std::string(info.param.Folder) + "_" + info.param.File + "_" + info.param.Mode;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});
