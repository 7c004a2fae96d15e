// Arbitrary bytes handed to the PT3, PT2 and STP imports (the first byte chooses the importer and the
// answer to the PT 3.6 Turbo Sound question), then played and rendered. Bytes that the structure check
// refuses go on to the importer itself, which must take any bytes safely.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "exercise.h"
#include "module/module_loader.h"
#include "module/pt3_import.h"
#include "module/song_length.h"
#include "pt2_import.h"
#include "stp_import.h"

using namespace halvaren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    static const ModuleType types[] = {ModuleType::PT3, ModuleType::PT2, ModuleType::STP};
    const ModuleType type = types[selector % 3];
    const YesNoQuestion answer = [&](const std::string&) { return (selector & 0x40) != 0; };

    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    const size_t n = std::min(size - 1, buffer->size());
    std::copy(data + 1, data + 1 + n, buffer->begin());
    ModulePtr module = std::make_unique<Module>(), second;
    try {
        ImportModule(type, *buffer, int32_t(n), *module, second, answer);
        // What the check lets through has a row to play: a silent song of no length is a finding.
        if (ModuleLength(*module) <= 0) std::abort();
    } catch (const DamagedModuleError&) {
        second.reset();
        if (type == ModuleType::PT3) ImportPT3(*buffer, int32_t(n), *module, second, answer);
        else if (type == ModuleType::PT2) ImportPT2(*buffer, *module);
        else ImportSTP(*buffer, *module);
    }
    fuzz::ExerciseModule(*module, second.get(), uint32_t(selector) * 2654435761u + uint32_t(size));
    return 0;
}
