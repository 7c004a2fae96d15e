// STP import: the bytes of an STP file in the working buffer become a module. Each distinct pair of
// pattern and transposition becomes a pattern of its own, with the notes already transposed.
//
// Contract: never fails; every read stays inside the 64 KiB buffer (bytes outside read as 0) and every
// write inside the module's tables: the position list ends before a position that would need an 86th
// pattern, a sample longer than 64 ticks is cut to 64, and a sample of 64 ticks without a loop ends on
// a silent 64th tick instead of a 65th.
#pragma once

#include <string>

#include "module/module.h"
#include "module/module_file.h"

namespace halvaren {

bool ImportSTP(const ModuleBuffer& data, Module& module);

// What makes the bytes no song, in a few words; empty when the structure holds one. The header's offsets
// (bytes 0..9) and the position list lie inside the `size` bytes of the file, the list names at least one
// position, and its loop position lies inside it (the importer would move it to the last); each pattern it
// plays has its pattern table entry and its three channel starts inside the file; and the events of the
// first row that plays end inside the file. The sample and ornament tables and what they point at are not
// looked at. Positions past an 85th distinct pair of pattern and transposition count as the importer counts
// them: not at all.
std::string FindSTPDamage(const ModuleBuffer& data, int32_t size);

inline constexpr const char* STPIdentification = "KSA SOFTWARE COMPILATION OF ";

}  // namespace halvaren
