/*
 * Builds short songs in memory: each function prepares a song structure for one format, sets the
 * title and returns the bytes its writer makes. Nothing reaches the disk here.
 */
#include "support/song_files.h"

#include "module_writers/it_writer.h"
#include "module_writers/pt3_writer.h"
#include "support/pt2_stp_writer.h"

namespace halvaren::test {

using namespace halvaren::writers;

std::vector<uint8_t> SmallPt3(const std::string& title, int notes, int delay, int passes) {
    Pt3Song s;
    s.Delay = uint8_t(delay);
    s.Title = title;
    s.Author = "Test Author";
    s.Samples[1].Ticks = {Pt3Tick{}};
    Pt3Pattern p;
    for (int i = 0; i < notes; ++i) {
        // The pitch climbs from 30 to 49 and starts over, so a long song stays in that range too:
        // row 19 gets 49, row 20 gets 30 again.
        p.Channels[0].push_back(pt3::Note(30 + i % 20));
        p.Channels[1].push_back(pt3::Empty);
        p.Channels[2].push_back(pt3::Empty);
    }
    p.Channels[0].push_back(pt3::End);
    s.Patterns[0] = p;
    // Each pass is one more entry naming pattern 0, so passes = 3 gives positions 0, 0, 0 without
    // growing the pattern.
    s.Positions.assign(size_t(passes), 0);
    return BuildPt3(s);
}

std::vector<uint8_t> SmallPt2(const std::string& title) {
    Pt2Song s;
    s.Title = title;
    s.Samples[1].Ticks = {Pt2Tick(15, 0)};
    s.Patterns[0].Channels = {std::vector<uint8_t>{0x80, 0x00}, std::vector<uint8_t>(64, 0x70),
                              std::vector<uint8_t>(64, 0x70)};
    s.Positions = {0};
    return BuildPt2(s);
}

std::vector<uint8_t> SmallStp(const std::string& title) {
    StpSong s;
    s.Title = title;
    s.Patterns[0].Channels = {std::vector<uint8_t>{0x01, 0x00}, std::vector<uint8_t>(64, 0xE0),
                              std::vector<uint8_t>(64, 0xE0)};
    s.Positions = {{0, 0}};
    return BuildStp(s);
}

std::vector<uint8_t> SmallIt(const std::string& title, int orders) {
    ItSong s = SimpleItSong(orders, 16, 6);
    s.Title = title;
    return BuildIt(s);
}

}  // namespace halvaren::test
