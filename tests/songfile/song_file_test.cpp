// Which player a file is for: its bytes decide where the format allows, its name where it does not.
#include "songfile/song_file.h"

#include <gtest/gtest.h>

#include <random>

#include "module/module_file.h"
#include "module/pt3_import.h"
#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "support/temp_dir.h"

using namespace halvaren;
using namespace halvaren::writers;

namespace {

std::vector<uint8_t> Pt3Bytes(const std::string& identification = "ProTracker 3.5") {
    Pt3Song s;
    s.Identification = identification;
    s.Samples[1].Ticks = {Pt3Tick{}};
    Pt3Pattern p;
    for (int i = 0; i < 8; ++i) {
        p.Channels[0].push_back(pt3::Note(30 + i));
        p.Channels[1].push_back(pt3::Empty);
        p.Channels[2].push_back(pt3::Empty);
    }
    p.Channels[0].push_back(pt3::End);
    s.Patterns[0] = p;
    s.Positions = {0};
    return BuildPt3(s);
}

// The second identification with a version after it, as such files carry it.
std::string SecondIdentificationText() {
    return std::string(Pt3SecondIdentification.begin(), Pt3SecondIdentification.end()) + " 1.0";
}

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

std::string KindName(std::optional<SongKind> kind) {
    return !kind ? "neither" : *kind == SongKind::Chip ? "chip" : "tracker";
}

}  // namespace

TEST(SongFile, TheBytesDecideWhereTheFormatAllowsTheNameWhereItDoesNot) {
    const std::vector<uint8_t> pt3 = Pt3Bytes(), vortex = Pt3Bytes(SecondIdentificationText()),
                               it = BuildIt(SimpleItSong(2, 16, 6)), noise = RandomBytes(70000);
    const struct {
        const char* Name;
        const std::vector<uint8_t>& Bytes;
        const char* Kind;
    } rows[] = {
        {"song.pt3", pt3, "chip"},
        {"song.bin", pt3, "chip"},          // a PT3 identification under any name
        {"song.it", vortex, "chip"},
        {"song.it", it, "tracker"},
        {"song.pt3", it, "tracker"},        // an IT saved under a chip name is the IT it is
        {"song", it, "tracker"},
        {"song.pt3", noise, "chip"},        // the chip loader says what is wrong with it
        {"song.xyz", noise, "neither"},
        {"song.it", {}, "neither"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KindName(RecogniseSong(row.Bytes, row.Name)), row.Kind) << row.Name << ", " << row.Bytes.size() << " bytes";
}

TEST(SongFile, AFolderTakesEveryChipAndTrackerExtension) {
    const std::vector<std::string>& extensions = SongFileExtensions();
    for (const char* e : {"pt3", "pt2", "stp", "it", "mod", "xm", "s3m"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), e), extensions.end()) << e;
}

TEST(SongFile, ReadingRefusesWhatIsNoRegularFile) {
    test::TempDir dir;
    EXPECT_THROW(ReadSongFile(dir.Path("missing.pt3")), FileError);
    EXPECT_THROW(ReadSongFile(dir.Path("")), FileError);  // the folder itself
    test::WriteFile(dir.Path("song.pt3"), Pt3Bytes());
    EXPECT_EQ(ReadSongFile(dir.Path("song.pt3")), Pt3Bytes());
}
