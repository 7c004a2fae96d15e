// Opening an input and telling chip music from tracker modules.
//
// Contract: OpenInput reads the whole file, opened without blocking. A missing file is "File not
// found", a folder "Is a directory", a FIFO, device or socket "Not a regular file" (refused before a
// byte is read, so nothing waits for a writer), an unreadable file "Access denied" (all exit 1); an
// empty file is unsupported (exit 3). Content
// decides first (a PT3's identification text, IT's "IMPM"), then a chip-music extension; any other
// file is a tracker module when libopenmpt loads it, and unsupported (exit 3) otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::tool {

enum class InputKind { Chip, Tracker };

struct InputFile {
    std::string path;
    std::vector<uint8_t> bytes;
    InputKind kind = InputKind::Chip;
    bool pt3ByContent = false;  // a PT3 recognised by its identification text, whatever its name
    bool pt3Identified = false; // the bytes open with a known PT3 identification text
};

constexpr uint64_t MaxInputBytes = 256ull << 20;

InputFile OpenInput(const std::string& path);

// True when the bytes open with the identification text of a PT3 module.
bool HasPt3Identification(const std::vector<uint8_t>& bytes);

}  // namespace halvaren::tool
