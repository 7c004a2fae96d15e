// Bounded reads of the 64 KiB working buffer: bytes outside it read as 0, so no damaged offset inside a
// file can make an importer read outside its memory.
#pragma once

#include <cstdint>
#include <string>

#include "module/module_file.h"

namespace halvaren {

inline uint8_t ByteAt(const ModuleBuffer& b, int64_t k) { return k >= 0 && k < ModuleBufferSize ? b[size_t(k)] : 0; }

// A 16-bit little-endian word.
inline int32_t WordAt(const ModuleBuffer& b, int64_t k) { return ByteAt(b, k) | ByteAt(b, k + 1) << 8; }

// A padded text field of `width` bytes with its trailing blanks and control bytes (codes up to 32)
// removed, in UTF-8 (FileTextToUtf8).
inline std::string TextAt(const ModuleBuffer& b, int64_t offset, int width) {
    std::string s;
    for (int i = 0; i < width; ++i) s.push_back(char(ByteAt(b, offset + i)));
    while (!s.empty() && uint8_t(s.back()) <= 32) s.pop_back();
    return FileTextToUtf8(s);
}

}  // namespace halvaren
