// Writes the seed corpora of the fuzz targets: the generated songs of the tests and the real files
// of the shared fixtures, each with the leading selector byte its target expects.
//   fuzz_seeds KIND DIR      KIND: import | file | tracker
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "support/pt2_stp_writer.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

using namespace halvaren::test;
using namespace halvaren::writers;
namespace fs = std::filesystem;

namespace {

// The selector goes in front of the file's own bytes, so a seed is one byte longer than the file
// it was made from.
void Put(const fs::path& dir, const std::string& name, uint8_t selector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> seed{selector};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    WriteFile((dir / name).string(), seed);
}

// A file that cannot be opened gives an empty vector, because the stream iterator then starts at
// its end.
std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The channels carry streams of different lengths and sample 2 uses noise and the envelope, so the
// seed covers more than a plain note. The position list plays pattern 0 twice.
Pt3Song GeneratedPt3() {
    Pt3Song s = SimpleSong({});
    Pt3Tick noisy;
    noisy.NoiseOn = true;
    noisy.EnvelopeOn = true;
    s.Samples[2].Ticks = {noisy, Pt3Tick{}};
    s.Ornaments[1] = {0, {0, 4, 7}};
    Pt3Pattern p;
    p.Channels[0] = {0x41, 0xD2, pt3::Note(30), 0x01, pt3::Note(32), 0x02, 0x05, 0x00, pt3::Note(40), pt3::Off, 0x00};
    p.Channels[1] = {0xB1, 0x02, 0xB4, 0x01, 0x00, pt3::Note(20), 0x09, pt3::Note(22), 0x04};
    p.Channels[2] = {0x25, pt3::Empty, 0x10, 0x04, pt3::Note(50), pt3::Empty, pt3::Empty};
    s.Patterns[0] = p;
    s.Positions = {0, 0};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_seeds import|file|tracker DIR\n";
        return 2;
    }
    const std::string kind = argv[1];
    const fs::path dir = argv[2];
    fs::create_directories(dir);
    const fs::path fixtures = FixturesDir();

    if (kind == "tracker") {
        // Tracker seeds go through WriteFile and not Put, so they carry no selector byte.
        WriteFile((dir / "generated.it").string(), BuildIt(SimpleItSong(3, 16, 3)));
        // With an error code, a fixtures directory that cannot be opened yields an end iterator
        // instead of an exception. The loop then does nothing and the generated seed still stands.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fixtures / "it", ec)) WriteFile((dir / e.path().filename()).string(), Slurp(e.path()));
        return 0;
    }
    // Selector bytes: the importer (PT3 0, PT2 1, STP 2) or the extension (.pt3 0, .pt2 1, .stp 2).
    Pt2Song pt2;
    pt2.Samples[1].Ticks = {Pt2Tick(15, 0), Pt2Tick(10, -3, true, true, 2)};
    pt2.Ornaments[1] = {0, {0, 12}};
    pt2.Patterns[0].Channels = {{{0x62, 0x80 + 30, 0x21, 0x0E, 0x03, 0x80 + 32, 0x00}, {0x05, 0x07, 0xE2, 0x90}, {0x7A, 0x10, 0x00, 0x70}}};
    pt2.Positions = {0, 0};
    StpSong stp;
    stp.Samples[1].Ticks = {StpTick(15), StpTick(12, 3, true, true, true, 2)};
    stp.Samples[1].Loop = 0xFF;
    stp.Ornaments[2] = {0, {0, 7}};
    stp.Patterns[0].Channels = {{{0x61, 0x72, 0x20, 0xF0, 0x02, 0x22, 0x81, 0x24, 0x00}, {0xC4, 0x10, 0x30}, {0xE0, 0xD0}}};
    stp.Positions = {{0, 0}, {0, 3}};
    // The kinds import and file share these seeds; footer.pt3 below is the one that only file
    // gets.
    Put(dir, "generated.pt3", 0, BuildPt3(GeneratedPt3()));
    Put(dir, "generated.pt2", 1, BuildPt2(pt2));
    Put(dir, "generated.stp", 2, BuildStp(stp));
    std::vector<uint8_t> ts = BuildPt3(GeneratedPt3());
    // Two bytes of the finished image are overwritten in place, so its length stays as BuildPt3
    // made it.
    ts[13] = '7';
    ts[98] = 2;
    Put(dir, "turbo.pt3", 0, ts);
    if (kind == "file") {
        auto withFooter = BuildPt3(GeneratedPt3());
        // Measured before the vector grows, since both footer entries need the length of a single
        // module. The footer takes sizes of 16 bits, so the generated song has to stay below 65536
        // bytes.
        const auto size = uint16_t(withFooter.size());
        withFooter.insert(withFooter.end(), withFooter.begin(), withFooter.end());
        const auto footer = TurboSoundFooter("PT3!", size, "PT3!", size);
        withFooter.insert(withFooter.end(), footer.begin(), footer.end());
        Put(dir, "footer.pt3", 0, withFooter);
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fixtures / "chip", ec)) Put(dir, e.path().filename().string(), 0, Slurp(e.path()));
    return 0;
}
