// Small PT3, PT2 and STP files damaged at each place of their structure (cut inside the header, the
// position list, the tables, a pattern; offsets past the end; an empty position list; a loop past the
// list), each with the words the structure check says about it, and a few sloppy files that must play
// on. The module, renderer and player tests all run this one table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::test {

struct DamagedModule {
    std::string Name;             // a file name: its extension chooses the format
    std::vector<uint8_t> Bytes;
    std::string Damage;           // what the check says, inside "Damaged module (...)"; empty: it plays
};

std::vector<DamagedModule> DamagedModules();

}  // namespace halvaren::test
