// The program's FONT resource, loaded and prepared once per process, for tests and benchmarks.
#pragma once

#include "gfx/font.h"

namespace halvaren::test {

inline const Font& ProgramFont() {
    static const Font font = [] {
        Font f("FONT");
        f.Prepare();
        return f;
    }();
    return font;
}

}  // namespace halvaren::test
