// The font from the program's embedded resources, apart from font.cpp so that the font itself needs
// neither the resources nor SDL (the artwork tool draws with it before the resources exist).
#include <stdexcept>

#include "gfx/font.h"
#include "gfx/resources.h"

namespace halvaren {

Font::Font(const std::string& resourceName) {
    const auto resource = gfx::FindResource(resourceName);
    if (!resource) throw std::runtime_error("no resource " + resourceName);
    Load(resource->Data, resource->Size);
}

}  // namespace halvaren
