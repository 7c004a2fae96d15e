// Opening an input and telling chip music from tracker modules.
//
// Contract: OpenInput reads the whole file, opened without blocking. A missing file is "File not
// found", a folder "Is a directory", a FIFO, device or socket "Not a regular file" (refused before a
// byte is read, so nothing waits for a writer), an unreadable file "Access denied" (all exit 1); an
// empty file is unsupported (exit 3). The player's recogniser (songfile/song_file.h) tells chip music
// from tracker modules; a file it gives to neither is unsupported (exit 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::tool {

enum class InputKind { Chip, Tracker };

struct InputFile {
    std::string Path;
    std::vector<uint8_t> Bytes;
    InputKind Kind = InputKind::Chip;
    bool Pt3ByContent = false;  // a PT3 recognised by its identification text, whatever its name
    bool Pt3Identified = false; // the bytes open with a known PT3 identification text
};

InputFile OpenInput(const std::string& path);

}  // namespace halvaren::tool
