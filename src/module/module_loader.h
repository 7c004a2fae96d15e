// Loading a chip-music file into a module: read, recognise, import, and fetch a Turbo Sound file's
// second module.
//
// Contract: runs on the window's thread (or the tool's) while no output renders. A file that cannot be
// opened or read throws FileError out of LoadModule. A PT3, PT2 or STP module whose structure cannot
// hold a song (FindModuleDamage) throws DamagedModuleError out of ImportModule and LoadModule before
// anything is imported, so the module keeps what it held and no question is asked. (Only a PT 3.6 file
// that the user's answer turns into Turbo Sound, and whose first position then names no pattern, is
// refused after its import.) The check covers the song of the first chip: a Turbo Sound file's second
// module is imported as it is. A file larger than MaxChipModuleFileBytes throws DamagedModuleError
// whatever it holds.
#pragma once

#include <string>

#include "module/module.h"
#include "module/module_file.h"
#include "module/pt3_import.h"

namespace halvaren {

// A module whose structure cannot hold a song; what() is "Damaged module (" + Damage + ")". It is a
// FileError, so whoever names the file of a FileError names this one too.
class DamagedModuleError : public FileError {
public:
    explicit DamagedModuleError(const std::string& damage)
        : FileError("Damaged module (" + damage + ")"), Damage(damage) {}
    std::string Damage;  // what was wrong ("pattern 12 of channel B starts past the end of the file")
};

// What makes `size` bytes of a PT3, PT2 or STP module no song, in a few words; empty when the structure
// holds one, and for every code without an importer.
std::string FindModuleDamage(ModuleType type, const ModuleBuffer& data, int32_t size);

// Imports the buffer by format code; false when the code has no importer (the module is untouched).
// `askTurboSound` answers whether a PT 3.6 file that may hold Turbo Sound data is imported as two
// modules (none: no). Throws DamagedModuleError for what FindModuleDamage finds.
bool ImportModule(ModuleType type, const ModuleBuffer& data, int32_t size, Module& module, ModulePtr& second,
                  const YesNoQuestion& askTurboSound = {});

struct LoadResult {
    bool Imported = false;    // the file was a module that an importer understood
    ModuleType Type = ModuleType::None;         // code of the first module
    ModuleType SecondType = ModuleType::None;  // code of the second module of a Turbo Sound file, None if there is none
};

// Reads fileName into `module`. A second module (Turbo Sound) goes to *second when it is given, and is
// released otherwise.
LoadResult LoadModule(const std::string& fileName, Module& module, ModulePtr* second = nullptr,
                       const YesNoQuestion& askTurboSound = {});

}  // namespace halvaren
