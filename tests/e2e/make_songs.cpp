// make_songs: writes the small songs the own-music end-to-end test opens.
//
//   make_songs <folder> <more folder>
//
// <folder> stands for a user's music folder: "01 own chip.pt3" (first by path, 64 rows of 8 frames:
// 10.5 s), "02 own pt2.pt2", "deeper/03 own stp.stp", "04 own tracker.it", "broken.pt3" (a PT3 cut
// short, which no player can play) and "notes.txt" (no song: a folder's read skips it). <more folder>
// holds the songs opened one at a time afterwards: "dropped.pt3" (its title in Windows-1251, "Привет"),
// "Ünïcode #2 100%.it" and "handed.pt3". Titles are the file's title inside it, all distinct; each song
// that the test plays lasts 10 s or more, so it is still the one playing while the test looks.
// Exit 0 when written, 1 with the file that failed, 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/song_files.h"

using namespace halvaren::test;
namespace fs = std::filesystem;

namespace {

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (out) return true;
    std::fprintf(stderr, "make_songs: cannot write %s\n", path.c_str());
    return false;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_songs <folder> <more folder>\n");
        return 2;
    }
    const fs::path folder = argv[1], more = argv[2];
    std::vector<uint8_t> broken = SmallPt3("Broken Chip");
    broken.resize(110);  // the header and part of the tables: the patterns lie past the end
    const bool written =
        Write(folder / "01 own chip.pt3", SmallPt3("Own Chip", 64, 8)) &&  // 10.5 s to listen to
        Write(folder / "02 own pt2.pt2", SmallPt2("Own Pt2")) &&
        Write(folder / "deeper" / "03 own stp.stp", SmallStp("Own Stp")) &&
        Write(folder / "04 own tracker.it", SmallIt("Own Tracker", 3)) &&
        Write(folder / "broken.pt3", broken) &&
        Write(folder / "notes.txt", Text("Not a song: the player looks at song extensions only.\n")) &&
        Write(more / "dropped.pt3", SmallPt3("\xCF\xF0\xE8\xE2\xE5\xF2", 64, 9)) &&  // "Привет" in Windows-1251
        Write(more / "\xC3\x9Cn\xC3\xAF" "code #2 100%.it", SmallIt("Sent Tracker", 12)) &&
        Write(more / "handed.pt3", SmallPt3("Handed Chip", 80, 7));
    return written ? 0 : 1;
}
