// Arbitrary bytes handed straight to the PT3, PT2 and STP importers (the first byte chooses the
// importer and the answer to the PT 3.6 Turbo Sound question), then played and rendered.
#include <cstdint>
#include <memory>

#include "module/module_loader.h"
#include "module/pt3_import.h"
#include "exercise.h"

using namespace halvaren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    static const uint8_t types[] = {ModPT3, ModPT2, ModSTP};
    const uint8_t type = types[selector % 3];
    const TYesNoQuestion answer = [&](const std::string&) { return (selector & 0x40) != 0; };

    auto buffer = std::make_unique<TModuleBuffer>();
    buffer->fill(0);
    const size_t n = std::min(size - 1, buffer->size());
    std::copy(data + 1, data + 1 + n, buffer->begin());
    ModulePtr module = CreateModule(), second;
    ImportModule(type, *buffer, int32_t(n), *module, second, answer);
    fuzz::ExerciseModule(*module, second.get(), uint32_t(selector) * 2654435761u + uint32_t(size));
    return 0;
}
