#include "module/module_loader.h"

#include <fstream>
#include <memory>

#include "module/pt2_import.h"
#include "module/pt3_import.h"
#include "module/stp_import.h"

namespace halvaren {

namespace {

// Reads the second module of a Turbo Sound file: `size` bytes at `offset`; 0 when they do not all arrive.
int32_t ReadSecondModule(const std::string& fileName, int32_t offset, int32_t size, TModuleBuffer& buffer) {
    buffer.fill(0);
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError(2, "File not found");
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(buffer.data()), std::min<int32_t>(size, ModuleBufferSize));
    return int32_t(in.gcount()) == size ? size : 0;
}

}  // namespace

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
    auto buffer = std::make_unique<TModuleBuffer>();
    TModuleFileInfo info;
    TLoadResult result;
    result.Type = ReadModuleFile(*buffer, fileName, info);

    ModulePtr extra;
    result.Imported = ImportModule(result.Type, *buffer, info.ByteCount, module, extra, askTurboSound);
    if (extra) result.SecondType = result.Type;

    if (!extra && info.SecondType != 0 && info.SecondSize != 0 &&
        ReadSecondModule(fileName, info.ByteCount, info.SecondSize, *buffer) != 0) {
        uint8_t type = info.SecondType;
        RelocateModule(*buffer, type, info.SecondSize);
        if (type != 0) {
            extra = CreateModule();
            result.SecondType = type;
            ModulePtr further;
            ImportModule(type, *buffer, info.SecondSize, *extra, further);
        }
    }
    if (second) *second = std::move(extra);
    return result;
}

}  // namespace halvaren
