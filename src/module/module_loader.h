// Loading a chip-music file into a module: read, recognise, import, and fetch a Turbo Sound file's
// second module.
//
// Contract: runs on the window's thread (or the tool's) while no output renders. A file that cannot be
// opened or read throws FileError out of LoadModule.
#pragma once

#include <string>

#include "module/module.h"
#include "module/module_file.h"
#include "module/pt3_import.h"

namespace halvaren {

// Imports the buffer by format code; false when the code has no importer (the module is untouched).
// `askTurboSound` answers whether a PT 3.6 file that may hold Turbo Sound data is imported as two
// modules (none: no).
bool ImportModule(uint8_t type, const TModuleBuffer& data, int32_t size, TModule& module, ModulePtr& second,
                  const TYesNoQuestion& askTurboSound = {});

struct TLoadResult {
    bool Imported = false;    // the file was a module that an importer understood
    uint8_t Type = 0;         // code of the first module
    uint8_t SecondType = 0;   // code of the second module of a Turbo Sound file, 0 if none
};

// Reads fileName into `module`. A second module (Turbo Sound) goes to *second when it is given, and is
// released otherwise.
TLoadResult LoadModule(const std::string& fileName, TModule& module, ModulePtr* second = nullptr,
                       const TYesNoQuestion& askTurboSound = {});

}  // namespace halvaren
