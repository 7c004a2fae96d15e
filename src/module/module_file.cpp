/*
 * Turns a file name into a module type and the module's bytes, and text from files into UTF-8.
 * ReadModuleFile picks a type by extension, opens a RegularFile, which owns the descriptor and
 * turns system errors into FileError, and lets a footer tag replace that type before the bytes are
 * read. One table serves the lookups by extension, tag and type. The two text functions share one
 * strict UTF-8 check.
 */
#include "module/module_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvaren {

namespace {

struct TypeEntry {
    const char* Extension;
    const char* Tag;  // nullptr: no footer tag
    ModuleType Type;
    const char* Name;
};

// Each lookup returns the first row that fits, so order counts where a type has two rows:
// ModuleTypeName gives "FXM" for an ".ay" file too. Rows without a tag are reached by extension
// alone.
constexpr TypeEntry TypeTable[] = {
    {".stc", "STC!", ModuleType::STC, "STC"}, {".asc", "ASC!", ModuleType::ASC, "ASC"},
    {".stp", "STP!", ModuleType::STP, "STP"}, {".psc", "PSC!", ModuleType::PSC, "PSC"},
    {".fls", "FLS!", ModuleType::FLS, "FLS"}, {".ftc", "FTC!", ModuleType::FTC, "FTC"},
    {".pt1", "PT1!", ModuleType::PT1, "PT1"}, {".pt2", "PT2!", ModuleType::PT2, "PT2"},
    {".pt3", "PT3!", ModuleType::PT3, "PT3"}, {".sqt", "SQT!", ModuleType::SQT, "SQT"},
    {".gtr", "GTR!", ModuleType::GTR, "GTR"}, {".fxm", nullptr, ModuleType::FXM, "FXM"},
    {".ay", nullptr, ModuleType::FXM, "AY"},  {".psm", "PSM!", ModuleType::PSM, "PSM"},
};

[[noreturn]] void ThrowErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG: throw FileError("File not found");
        case EACCES:
        case EPERM: throw FileError("Access denied");
        case EISDIR: throw FileError("Is a directory");
        case ENXIO:  // a socket, or a device without its hardware
        case ENODEV: throw FileError("Not a regular file");
        default: throw FileError(std::strerror(err));
    }
}

}  // namespace

RegularFile::RegularFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (fd_ < 0) ThrowErrno(errno);
    struct stat st {};
    // Saved at once, since the close below may change errno.
    const int statErr = ::fstat(fd_, &st) != 0 ? errno : 0;
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    if (statErr != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        if (statErr != 0) ThrowErrno(statErr);
        throw FileError(S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
    }
    size_ = st.st_size;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

// pread takes its own offset and leaves the descriptor's position alone, so reads may come in any
// order. It can deliver less than asked, hence the loop; a positive result below count means the
// file ended.
int32_t RegularFile::ReadAt(int64_t offset, uint8_t* dest, int32_t count) const {
    if (offset < 0 || count <= 0) return 0;
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, dest + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) break;
        done += int32_t(n);
    }
    return done;
}

void RegularFile::ReadExact(int64_t offset, uint8_t* dest, int32_t count) const {
    if (ReadAt(offset, dest, count) != count) throw FileError("Read beyond end of file");
}

std::vector<uint8_t> RegularFile::ReadAll() const {
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(size_, 0)));
    size_t done = 0;
    while (done < bytes.size()) {
        // ReadAt counts in int32_t, so a large file goes in pieces of at most 1 GiB: 2.5 GiB takes
        // three.
        const int32_t want = int32_t(std::min<size_t>(bytes.size() - done, 1u << 30));
        const int32_t n = ReadAt(int64_t(done), bytes.data() + done, want);
        if (n == 0) break;
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

namespace {

// An ".ay" container by its header; one shorter than the header's 20 bytes is a read error.
bool IsAyContainer(const RegularFile& file) {
    uint8_t header[20];
    file.ReadExact(0, header, 20);
    return std::memcmp(header, "ZXAYAMAD", 8) == 0;
}

std::string LowerExtension(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    const auto slash = fileName.rfind('/');
    // A dot before the last slash belongs to a folder: "/songs.old/tune" has no extension, while
    // "/songs.old/TUNE.PT3" gives ".pt3".
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

ModuleType TagToType(const uint8_t tag[4]) {
    for (const auto& e : TypeTable)
        if (e.Tag && std::memcmp(e.Tag, tag, 4) == 0) return e.Type;
    return ModuleType::None;
}

ModuleType ExtensionToType(const std::string& fileName) {
    const std::string ext = LowerExtension(fileName);
    for (const auto& e : TypeTable)
        if (ext == e.Extension) return e.Type;
    return ModuleType::None;
}

const char* ModuleTypeName(ModuleType type) {
    for (const auto& e : TypeTable)
        if (e.Type == type) return e.Name;
    return "none";
}

ModuleType ReadModuleFile(ModuleBuffer& buffer, const std::string& fileName, ModuleFileInfo& info,
                       ModuleBuffer* secondBuffer) {
    info.SecondType = ModuleType::None;
    info.SecondRead = false;
    ModuleType type = ExtensionToType(fileName);
    // An unknown extension ends here, before the buffer is cleared or the file opened, so even a
    // missing file gives None and not an error.
    if (type == ModuleType::None) return ModuleType::None;

    buffer.fill(0);
    RegularFile file(fileName);
    info.ByteCount = ModuleBufferSize;

    if (type != ModuleType::FXM) {
        info.FileSize = file.Size();
        if (file.Size() <= 16) return ModuleType::None;
        uint8_t footer[16];
        file.ReadExact(file.Size() - 16, footer, 16);
        if (std::memcmp(footer + 12, "02TS", 4) == 0) {
            type = TagToType(footer);
            if (type == ModuleType::None) return ModuleType::None;
            // The footer holds the first tag at 0 and its size at 4, the second tag at 6 and its
            // size at 10. Sizes are little-endian: bytes 0x34 0x12 mean 0x1234, or 4660. At most
            // 65535, they fit the buffer.
            info.ByteCount = footer[4] | footer[5] << 8;
            info.SecondType = TagToType(footer + 6);
            info.SecondSize = footer[10] | footer[11] << 8;
        }
        // The wanted size becomes the count that arrived; without a footer, a file longer than
        // 65536 bytes is cut there.
        info.ByteCount = file.ReadAt(0, buffer.data(), info.ByteCount);
        if (secondBuffer && info.SecondType != ModuleType::None && info.SecondSize != 0) {
            secondBuffer->fill(0);
            // The second module starts where the first ends: with sizes 20000 and 5000 it is read
            // from offset 20000. A short read leaves SecondRead false instead of throwing.
            info.SecondRead = file.ReadAt(info.ByteCount, secondBuffer->data(), info.SecondSize) == info.SecondSize;
        }
    } else {
        info.ByteCount = 0;
        const bool recognised = LowerExtension(fileName) == ".ay" ? IsAyContainer(file) : file.Size() >= 6;
        if (!recognised) return ModuleType::None;
    }
    return type;
}

namespace {

// The bytes of the well-formed UTF-8 sequence at `i` (a shortest form of a code point up to U+10FFFF
// that is no surrogate), 0 when none starts there.
size_t WellFormedSequenceAt(const std::string& text, size_t i) {
    const auto c = uint8_t(text[i]);
    // C0 and C1 could only start overlong forms, and F5 upwards only code points past U+10FFFF, so
    // they get 0, as do the continuation bytes 80 to BF.
    const size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return 0;
    // The second byte's range where the first alone does not rule out overlong forms, surrogates and
    // code points past U+10FFFF.
    const auto second = uint8_t(length > 1 ? text[i + 1] : 0);
    // For example, E0 80 80 would be an overlong zero, ED A0 80 the surrogate U+D800 and F4 90 80
    // 80 the code point U+110000.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

bool IsWellFormedUtf8(const std::string& text) {
    for (size_t i = 0, length; i < text.size(); i += length)
        if ((length = WellFormedSequenceAt(text, i)) == 0) return false;
    return true;
}

}  // namespace

std::string PrintableText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a character past U+009F passes (titles and authors are UTF-8; a path may not be).
        const size_t len = c < 0x80 ? 0 : WellFormedSequenceAt(text, i);
        // C2 85 (U+0085) is well-formed but a control, so it comes out as two '?': one for C2, one
        // for the 85 then left on its own.
        const bool control = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;  // C1
        if (len > 0 && !control) {
            out.append(text, i, len);
            i += len;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

std::string FileTextToUtf8(const std::string& bytes) {
    if (IsWellFormedUtf8(bytes)) return bytes;
    static constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    const iconv_t codePage = ::iconv_open("UTF-8", "CP1251");
    if (codePage == iconv_t(-1)) {
        // No converter on this system: ASCII is kept, every other byte marked as unreadable.
        for (const char c : bytes) out += uint8_t(c) < 0x80 ? std::string(1, c) : Replacement;
        return out;
    }
    // One character takes at most three bytes of UTF-8.
    std::string buffer(bytes.size() * 3, '\0');
    // iconv's parameter is not const, though it only reads the input.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    // On a failure iconv leaves `in` at the byte it refused and keeps what it wrote before. So C0
    // 98 C1 gives U+0410, U+FFFD, U+0411: the converted part moves to `out`, the refused byte is
    // skipped and the buffer starts afresh.
    while (inLeft > 0 && ::iconv(codePage, &in, &inLeft, &to, &toLeft) == size_t(-1)) {
        // A byte the code page leaves without a character (0x98).
        out.append(buffer.data(), size_t(to - buffer.data()));
        out += Replacement;
        ++in;
        --inLeft;
        to = buffer.data();
        toLeft = buffer.size();
    }
    out.append(buffer.data(), size_t(to - buffer.data()));
    ::iconv_close(codePage);
    return out;
}

}  // namespace halvaren
