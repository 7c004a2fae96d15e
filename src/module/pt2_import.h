// PT2 import: the bytes of a PT2 file in the working buffer become a module.
//
// Contract: never fails; every read stays inside the 64 KiB buffer (bytes outside read as 0) and every
// write inside the module's tables: the position list ends before a pattern number above 84.
#pragma once

#include <string>

#include "module/module.h"
#include "module/module_file.h"

namespace halvaren {

bool ImportPT2(const ModuleBuffer& data, Module& module);

// What makes the bytes no song, in a few words; empty when the structure holds one. The 131-byte header and
// the position list lie inside the `size` bytes of the file, the list ends with a byte of 128 or more (or
// before a pattern number above 84, or after 256 entries) and names at least one pattern; the loop position
// lies inside the list; each pattern it plays has its pattern table entry and its three channel starts
// inside the file; and the events of the first row that plays end inside the file. Samples and ornaments
// are not looked at.
std::string FindPT2Damage(const ModuleBuffer& data, int32_t size);

}  // namespace halvaren
