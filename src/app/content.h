// The built-in collection: the two play lists and the credits text, compiled into the program from
// the tables under resources/content. Texts are UTF-8, as every text inside the program.
#pragma once

#include <array>

namespace halvaren {

struct ContentEntry {
    const char* FileName;    // bare file name inside music/
    const char* Title;       // at most 29 characters (not bytes)
    const char* LengthText;  // "m:ss"
};

extern const std::array<ContentEntry, 15> ChipMusicContent;
extern const std::array<ContentEntry, 14> TrackerContent;
extern const std::array<const char*, 64> CreditsContent;

}  // namespace halvaren
