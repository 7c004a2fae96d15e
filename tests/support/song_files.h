// Small songs of every kind the player plays, written by the tests themselves: a folder of them stands
// for a user's own music.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::test {

// `notes` rows of `delay` frames each (a frame is about 20 ms), played `passes` times.
std::vector<uint8_t> SmallPt3(const std::string& title, int notes = 16, int delay = 3, int passes = 1);
std::vector<uint8_t> SmallPt2(const std::string& title);
std::vector<uint8_t> SmallStp(const std::string& title);
// `orders` orders of 16 rows, 0.96 s each.
std::vector<uint8_t> SmallIt(const std::string& title, int orders = 2);

}  // namespace halvaren::test
