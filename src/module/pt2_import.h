// PT2 import: the bytes of a PT2 file in the working buffer become a module.
//
// Contract: never fails; every read stays inside the 64 KiB buffer (bytes outside read as 0) and every
// write inside the module's tables: the position list ends before a pattern number above 84.
#pragma once

#include "module/module.h"
#include "module/module_file.h"

namespace halvaren {

bool ImportPT2(const TModuleBuffer& data, TModule& module);

}  // namespace halvaren
