// Telling which of the program's two players a file is for, from its bytes where the format allows and
// from its name where it does not. The player's lists, the own-music scanner and the renderer all ask
// here, so a file plays the same way wherever it is opened.
//
// Contract:
// - Errors: ReadSongFile throws FileError (module/module_file.h) with the file's reason; recognising
//   never fails (bytes that neither kind claims are nullopt); nothing else throws.
// - Pure functions of the bytes and the name, on any thread. Reading goes through RegularFile
//   (module/module_file.h): opened without blocking, refused unless a regular file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvaren {

enum class SongKind : uint8_t { Chip, Tracker };

// Larger files are no module of either kind.
inline constexpr uint64_t MaxSongFileBytes = 256ull << 20;

// The player the bytes ask for, else nullopt (neither kind claims them):
// - a PT3 identification is chip music whatever the name;
// - a chip-music extension (.pt3, .pt2, .stp, ...) is chip music, unless the structure of that format
//   holds no song and libopenmpt recognises a tracker module (an IT saved as .pt3 is the IT it is);
// - any other name is a tracker module when libopenmpt recognises one.
std::optional<SongKind> RecogniseSong(std::span<const uint8_t> bytes, const std::string& fileName);

// The whole file, for RecogniseSong and the players. Throws FileError with the file's reason ("File not
// found", "Not a regular file", "Access denied", ...) or "File too large" above MaxSongFileBytes.
std::vector<uint8_t> ReadSongFile(const std::string& path);

// The extensions, lower case without the dot, that a folder's files are taken by: the chip-music
// formats the program imports and every format libopenmpt reads. Built at each call (libopenmpt is
// asked): a caller that tests many names keeps the list.
std::vector<std::string> SongFileExtensions();

}  // namespace halvaren
