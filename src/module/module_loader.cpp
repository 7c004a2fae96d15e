#include "module/module_loader.h"

#include <memory>

#include "module/pt2_import.h"
#include "module/pt3_import.h"
#include "module/stp_import.h"

namespace halvaren {

bool ImportModule(uint8_t type, const TModuleBuffer& data, int32_t size, TModule& module, ModulePtr& second,
                  const TYesNoQuestion& askTurboSound) {
    switch (type) {
        case ModPT3: ImportPT3(data, size, module, second, askTurboSound); return true;
        case ModPT2: return ImportPT2(data, module);
        case ModSTP: return ImportSTP(data, module);
        default: return false;
    }
}

TLoadResult LoadModule(const std::string& fileName, TModule& module, ModulePtr* second,
                       const TYesNoQuestion& askTurboSound) {
    auto buffer = std::make_unique<TModuleBuffer>(), secondBuffer = std::make_unique<TModuleBuffer>();
    TModuleFileInfo info;
    TLoadResult result;
    result.Type = ReadModuleFile(*buffer, fileName, info, secondBuffer.get());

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
            ImportModule(type, *secondBuffer, info.SecondSize, *extra, further);
        }
    }
    if (second) *second = std::move(extra);
    return result;
}

}  // namespace halvaren
