/*
 * Turns a file on disk into one module, or two for Turbo Sound. LoadModule looks at the leading
 * bytes or lets ReadModuleFile name the format, then passes the filled buffer to ImportModule,
 * which runs the structure check before the format's importer. That order matters because the
 * importers write straight into the caller's module. Damage leaves as an exception, while a format
 * without an importer comes back as false.
 */
#include "module/module_loader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>

#include "module/pt3_import.h"
#include "pt2_import.h"
#include "stp_import.h"

namespace halvaren {

namespace {

std::string TooLarge(int64_t bytes) {
    return "the file holds " + std::to_string(bytes) + " bytes, more than a chip-music module can";
}

bool ImportUnchecked(ModuleType type, const ModuleBuffer& data, int32_t size, Module& module, ModulePtr& second,
                     const YesNoQuestion& askTurboSound) {
    switch (type) {
        case ModuleType::PT3: ImportPT3(data, size, module, second, askTurboSound); return true;
        case ModuleType::PT2: return ImportPT2(data, module);
        case ModuleType::STP: return ImportSTP(data, module);
        default: return false;
    }
}

}  // namespace

std::string FindModuleDamage(ModuleType type, const ModuleBuffer& data, int32_t size) {
    switch (type) {
        case ModuleType::PT3: return FindPT3Damage(data, size);
        case ModuleType::PT2: return FindPT2Damage(data, size);
        case ModuleType::STP: return FindSTPDamage(data, size);
        default: return {};
    }
}

bool ImportModule(ModuleType type, const ModuleBuffer& data, int32_t size, Module& module, ModulePtr& second,
                  const YesNoQuestion& askTurboSound) {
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

LoadResult LoadModule(const std::string& fileName, Module& module, ModulePtr* second,
                       const YesNoQuestion& askTurboSound) {
    auto buffer = std::make_unique<ModuleBuffer>(), secondBuffer = std::make_unique<ModuleBuffer>();
    ModuleFileInfo info;
    LoadResult result;
    const ModuleType byName = ExtensionToType(fileName);
    if (byName != ModuleType::PT3 && byName != ModuleType::FXM) {
        // A PT3's identification decides before the file's name does, as it does for the player's lists
        // and the renderer: the same bytes import alike under any name.
        const RegularFile file(fileName);
        std::array<uint8_t, Pt3IdentificationBytes> head{};
        const int32_t read = file.ReadAt(0, head.data(), int32_t(head.size()));
        // The count is clamped before the cast because a negative one would turn into a huge
        // size_t and make the span run far past `head`.
        if (HasPt3Identification(std::span<const uint8_t>(head.data(), size_t(std::max(read, 0))))) {
            // Judged by the size on disk and before the read: the read stops at ModuleBufferSize,
            // so its byte count could not show that the file goes on.
            if (file.Size() > MaxChipModuleFileBytes) throw DamagedModuleError(TooLarge(file.Size()));
            buffer->fill(0);
            const int32_t size = file.ReadAt(0, buffer->data(), ModuleBufferSize);
            ModulePtr extra;
            result.Type = ModuleType::PT3;
            result.Imported = ImportModule(ModuleType::PT3, *buffer, size, module, extra, askTurboSound);
            if (extra) result.SecondType = ModuleType::PT3;
            // *second is overwritten even when `extra` is null, so a module from an earlier load
            // does not linger there. Without `second`, `extra` is released on return.
            if (second) *second = std::move(extra);
            return result;
        }
    }
    result.Type = ReadModuleFile(*buffer, fileName, info, secondBuffer.get());
    if (info.FileSize > MaxChipModuleFileBytes) throw DamagedModuleError(TooLarge(info.FileSize));

    ModulePtr extra;
    result.Imported = ImportModule(result.Type, *buffer, info.ByteCount, module, extra, askTurboSound);
    if (extra) result.SecondType = result.Type;

    // A second module made by the importer itself takes precedence; the one ReadModuleFile fetched
    // is used only when there is none.
    if (!extra && info.SecondRead) {
        extra = std::make_unique<Module>();
        result.SecondType = info.SecondType;
        ModulePtr further;
        // No question is passed and `further` is dropped, so a second module cannot bring in a
        // third. `Imported` keeps speaking of the first module alone.
        ImportUnchecked(info.SecondType, *secondBuffer, info.SecondSize, *extra, further, {});
    }
    if (second) *second = std::move(extra);
    return result;
}

}  // namespace halvaren
