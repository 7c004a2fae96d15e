// Arbitrary bytes as a module file under every extension the loader knows (the first byte chooses
// it; the bytes may end in a Turbo Sound footer, or be one of the ".ay"/".fxm" containers that are only
// recognised), through LoadModule, then played and rendered.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "exercise.h"
#include "module/module_file.h"
#include "module/module_loader.h"
#include "module/pt3_import.h"

using namespace halvaren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const extensions[] = {".pt3", ".pt2", ".stp", ".stc", ".asc", ".psc", ".fls", ".ftc",
                                             ".pt1", ".sqt", ".gtr", ".fxm", ".ay",  ".psm", ".PT3", ".txt"};
    static const std::string base = "/tmp/halvaren-fuzz-" + std::to_string(getpid());
    const std::string path = base + extensions[data[0] % 16];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    const YesNoQuestion answer = [&](const std::string&) { return (data[0] & 0x80) != 0; };
    ModulePtr module = std::make_unique<Module>(), second;
    try {
        const LoadResult loaded = LoadModule(path, *module, &second, answer);
        if (loaded.Imported) fuzz::ExerciseModule(*module, second.get(), uint32_t(size) * 40503u + data[0]);
    } catch (const FileError&) {
        // a read the file cannot satisfy: a clear error, as for the user
    }
    std::remove(path.c_str());
    return 0;
}
