// Recognising a chip-music file and reading it into the 64 KiB working buffer.
//
// Contract:
// - ReadModuleFile fills the buffer with zeros, then reads the (first) module into it; every byte beyond
//   the data read stays 0. The format comes from the file name's extension, overridden by a Turbo Sound
//   footer ("02TS" in the last four bytes) for every format except the ".fxm"/".ay" containers (code 13).
//   Those are only recognised, so that a message can name them; nothing imports them and nothing of
//   theirs is read into the buffer: an ".ay" file by its "ZXAYAMAD" header, an ".fxm" file of 6 bytes
//   or more.
// - A file that cannot be opened, or a read that must deliver a fixed number of bytes and cannot, throws
//   FileError with the system's text ("File not found", "Read beyond end of file", ...). A FIFO, device,
//   socket or folder is refused before a byte is read ("Not a regular file", "Is a directory"), so no
//   read ever waits for a writer. Anything else that is not a module returns code 0.
// - A Turbo Sound file's second module is read through the same open file into the second buffer,
//   when one is given.
// - Runs on the caller's thread; no global state.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvaren {

constexpr int ModuleBufferSize = 65536;
using ModuleBuffer = std::array<uint8_t, ModuleBufferSize>;

// The formats a chip-music file may hold, by the codes the program has always given them.
enum class ModuleType : uint8_t {
    None = 0,
    STC = 1,
    ASC = 2,
    STP = 4,
    PSC = 5,
    FLS = 6,
    FTC = 7,
    PT1 = 8,
    PT2 = 9,
    PT3 = 10,
    SQT = 11,
    GTR = 12,
    FXM = 13,  // also ".ay"
    PSM = 14,
};

// A file that cannot be opened or read; what() is the system's text.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text) : std::runtime_error(text) {}
};

// A regular file opened for reading. It is opened without blocking (a FIFO without a writer would
// otherwise hold the caller until one comes), then the open descriptor's own status decides: a folder
// throws FileError("Is a directory"), a FIFO, device or socket FileError("Not a regular file"); a
// missing file is "File not found", one the user may not read "Access denied". Closed on every way out.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int64_t Size() const { return size_; }
    // Reads up to count bytes at offset; returns how many arrived.
    int32_t ReadAt(int64_t offset, uint8_t* dest, int32_t count) const;
    // A read that must deliver exactly count bytes; FileError("Read beyond end of file") otherwise.
    void ReadExact(int64_t offset, uint8_t* dest, int32_t count) const;
    // The whole file as its size said when it was opened (fewer bytes if it shrank since).
    std::vector<uint8_t> ReadAll() const;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

struct ModuleFileInfo {
    int32_t ByteCount = 0;     // bytes of the (first) module in the buffer
    ModuleType SecondType = ModuleType::None;    // Turbo Sound: code of the second module, None without a footer
    int32_t SecondSize = 0;    // Turbo Sound: bytes of the second module; written only with a footer
    bool SecondRead = false;   // Turbo Sound: all SecondSize bytes arrived in the second buffer
    int64_t FileSize = 0;      // bytes of the whole file (0 for the containers, codes 13 and up)
};

// The most a file of two modules and a Turbo Sound footer can hold; larger files are no chip-music module.
inline constexpr int64_t MaxChipModuleFileBytes = 2 * int64_t(ModuleBufferSize) + 16;

ModuleType ReadModuleFile(ModuleBuffer& buffer, const std::string& fileName, ModuleFileInfo& info,
                       ModuleBuffer* secondBuffer = nullptr);

// The code of a four-character footer tag (bytes in file order), 0 for any other.
ModuleType TagToType(const uint8_t tag[4]);

// The code that a file name's extension selects, 0 for any other.
ModuleType ExtensionToType(const std::string& fileName);

// The short name of a format code ("PT3", "PT2", ...), "none" for 0.
const char* ModuleTypeName(ModuleType type);

// Text as a file holds it (a module's title or author, a title in a list file) in the program's UTF-8:
// well-formed UTF-8 is kept as it is; anything else is read as Windows-1251 (by the C library's iconv),
// the code page of the Russian trackers, whose byte 0x98 (none of its characters) becomes U+FFFD. Every
// text from a file passes here once, where it is read; inside the program texts are UTF-8.
std::string FileTextToUtf8(const std::string& bytes);

// Text for a terminal (standard error): control characters (C0, DEL, C1) and bytes that are not
// valid UTF-8 become '?', so that no name from a command line or a file can steer the terminal.
std::string PrintableText(const std::string& text);

}  // namespace halvaren
