/*
 * Looks a resource up by walking a table that ends with a null name.
 */
#include "gfx/resources.h"

namespace halvaren::gfx {

std::optional<Resource> FindResource(std::string_view name) {
    for (const Resource* r = detail::Resources; r->Name; ++r)
        if (name == r->Name) return *r;
    return std::nullopt;
}

}  // namespace halvaren::gfx
