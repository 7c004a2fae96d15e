#include "module/module_loader.h"

#include <memory>

#include "module/pt2_import.h"
#include "module/pt3_import.h"
#include "module/stp_import.h"

namespace halvaren {

namespace {

bool ImportUnchecked(uint8_t type, const TModuleBuffer& data, int32_t size, TModule& module, ModulePtr& second,
                     const TYesNoQuestion& askTurboSound) {
    switch (type) {
        case ModPT3: ImportPT3(data, size, module, second, askTurboSound); return true;
        case ModPT2: return ImportPT2(data, module);
        case ModSTP: return ImportSTP(data, module);
        default: return false;
    }
}

}  // namespace

std::string FindModuleDamage(uint8_t type, const TModuleBuffer& data, int32_t size) {
    switch (type) {
        case ModPT3: return FindPT3Damage(data, size);
        case ModPT2: return FindPT2Damage(data, size);
        case ModSTP: return FindSTPDamage(data, size);
        default: return {};
    }
}

bool ImportModule(uint8_t type, const TModuleBuffer& data, int32_t size, TModule& module, ModulePtr& second,
                  const TYesNoQuestion& askTurboSound) {
    const std::string damage = FindModuleDamage(type, data, size);
    if (!damage.empty()) throw DamagedModuleError(damage);
    const bool imported = ImportUnchecked(type, data, size, module, second, askTurboSound);
    if (second && module.PositionCount == 0) {
        // A PT 3.6 file read as Turbo Sound on the user's word, whose first position leaves the
        // numbering of its 48 patterns: the check could not know the answer beforehand.
        second.reset();
        throw DamagedModuleError("the first position names no pattern of the Turbo Sound numbering");
    }
    return imported;
}

TLoadResult LoadModule(const std::string& fileName, TModule& module, ModulePtr* second,
                       const TYesNoQuestion& askTurboSound) {
    auto buffer = std::make_unique<TModuleBuffer>(), secondBuffer = std::make_unique<TModuleBuffer>();
    TModuleFileInfo info;
    TLoadResult result;
    result.Type = ReadModuleFile(*buffer, fileName, info, secondBuffer.get());
    if (info.FileSize > MaxChipModuleFileBytes)
        throw DamagedModuleError("the file holds " + std::to_string(info.FileSize) +
                                 " bytes, more than a chip-music module can");

    ModulePtr extra;
    result.Imported = ImportModule(result.Type, *buffer, info.ByteCount, module, extra, askTurboSound);
    if (extra) result.SecondType = result.Type;

    if (!extra && info.SecondRead) {
        uint8_t type = info.SecondType;
        RelocateModule(*secondBuffer, type, info.SecondSize);
        if (type != 0) {
            extra = CreateModule();
            result.SecondType = type;
            ModulePtr further;
            ImportUnchecked(type, *secondBuffer, info.SecondSize, *extra, further, {});
        }
    }
    if (second) *second = std::move(extra);
    return result;
}

}  // namespace halvaren
