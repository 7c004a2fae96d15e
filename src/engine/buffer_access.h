// Bounded reads of the 64 KiB working buffer: bytes outside it read as 0, so no damaged offset inside a
// file can make an importer read outside its memory.
#pragma once

#include <cstdint>

#include "engine/module_file.h"

namespace halvaren {

inline uint8_t ByteAt(const TModuleBuffer& b, int64_t k) { return k >= 0 && k < ModuleBufferSize ? b[size_t(k)] : 0; }

// A 16-bit little-endian word.
inline int32_t WordAt(const TModuleBuffer& b, int64_t k) { return ByteAt(b, k) | ByteAt(b, k + 1) << 8; }

}  // namespace halvaren
