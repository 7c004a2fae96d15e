// The program's built-in resources (the font, the pictures), embedded at build time and found by
// their upper-case names. Read-only, usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvaren::gfx {

struct Resource {
    const char* Name;
    const unsigned char* Data;
    size_t Size;
};

// The resource of that name, or nothing.
std::optional<Resource> FindResource(std::string_view name);

namespace detail {
extern const Resource Resources[];  // ends with a null name
}

}  // namespace halvaren::gfx
