// STP import: the bytes of an STP file in the working buffer become a module. Each distinct pair of
// pattern and transposition becomes a pattern of its own, with the notes already transposed.
//
// Contract: never fails; every read stays inside the 64 KiB buffer (bytes outside read as 0) and every
// write inside the module's tables: the position list ends before a position that would need an 86th
// pattern, a sample longer than 64 ticks is cut to 64, and a sample of 64 ticks without a loop ends on
// a silent 64th tick instead of a 65th.
#pragma once

#include "module/module.h"
#include "module/module_file.h"

namespace halvaren {

bool ImportSTP(const TModuleBuffer& data, TModule& module);

inline constexpr const char* STPIdentification = "KSA SOFTWARE COMPILATION OF ";

}  // namespace halvaren
