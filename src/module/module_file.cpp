#include "module/module_file.h"

#include "module/buffer_access.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvaren {

namespace {

struct TypeEntry {
    const char* extension;
    const char* tag;  // nullptr: no footer tag
    uint8_t type;
    const char* name;
};

constexpr TypeEntry TypeTable[] = {
    {".stc", "STC!", ModSTC, "STC"}, {".asc", "ASC!", ModASC, "ASC"}, {".stp", "STP!", ModSTP, "STP"},
    {".psc", "PSC!", ModPSC, "PSC"}, {".fls", "FLS!", ModFLS, "FLS"}, {".ftc", "FTC!", ModFTC, "FTC"},
    {".pt1", "PT1!", ModPT1, "PT1"}, {".pt2", "PT2!", ModPT2, "PT2"}, {".pt3", "PT3!", ModPT3, "PT3"},
    {".sqt", "SQT!", ModSQT, "SQT"}, {".gtr", "GTR!", ModGTR, "GTR"}, {".fxm", nullptr, ModFXM, "FXM"},
    {".ay", nullptr, ModFXM, "AY"},  {".psm", "PSM!", ModPSM, "PSM"},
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
    const int statErr = ::fstat(fd_, &st) != 0 ? errno : 0;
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
        const int32_t want = int32_t(std::min<size_t>(bytes.size() - done, 1u << 30));
        const int32_t n = ReadAt(int64_t(done), bytes.data() + done, want);
        if (n == 0) break;
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

namespace {

uint16_t BigEndianWord(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string TrimBlanks(std::string s) {
    auto blank = [](char c) { return uint8_t(c) <= 32; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

// A zero-terminated text of the ".ay" container, read byte by byte.
std::string ReadContainerText(const RegularFile& file, int64_t offset) {
    std::string text;
    for (;;) {
        uint8_t c = 0;
        file.ReadExact(offset + int64_t(text.size()), &c, 1);
        if (c == 0) break;
        text.push_back(char(c));
    }
    text = TrimBlanks(std::move(text));
    if (text.size() > 32) text.resize(32);
    return text;
}

// Reads the file from `offset` into the buffer at `address`, up to the end of the buffer.
int32_t ReadIntoBuffer(const RegularFile& file, int64_t offset, TModuleBuffer& buffer, uint32_t address) {
    return file.ReadAt(offset, buffer.data() + address, int32_t(ModuleBufferSize - address));
}

uint8_t ReadFxm(const RegularFile& file, TModuleBuffer& buffer, TModuleFileInfo& info) {
    uint8_t word[2];
    if (file.ReadAt(4, word, 2) < 2) return ModNone;
    info.LoadAddress = uint16_t(word[0] | word[1] << 8);
    info.ByteCount = ReadIntoBuffer(file, 6, buffer, info.LoadAddress);
    return ModFXM;
}

uint8_t ReadAy(const RegularFile& file, TModuleBuffer& buffer, TModuleFileInfo& info) {
    uint8_t header[20];
    file.ReadExact(0, header, 20);
    if (std::memcmp(header, "ZXAY", 4) != 0 || std::memcmp(header + 4, "AMAD", 4) != 0) return ModNone;
    info.Author = ReadContainerText(file, 12 + int16_t(BigEndianWord(header + 12)));
    const int64_t song = 18 + int16_t(BigEndianWord(header + 18));
    uint8_t structure[4];
    file.ReadExact(song, structure, 4);
    info.Title = ReadContainerText(file, song + int16_t(BigEndianWord(structure)));
    const int64_t data = song + 2 + int16_t(BigEndianWord(structure + 2));
    uint8_t songData[6];
    file.ReadExact(data, songData, 6);
    info.LoadAddress = BigEndianWord(songData);
    info.ByteResult = songData[2];
    info.NumberResult = int32_t(BigEndianWord(songData + 4)) * songData[3];
    info.ByteCount = ReadIntoBuffer(file, data + 14, buffer, info.LoadAddress);
    return ModFXM;
}

void SubtractFromWord(TModuleBuffer& b, int64_t k, int32_t n) {
    if (k < 0 || k + 1 >= ModuleBufferSize) return;
    const uint16_t w = uint16_t(WordAt(b, k) - n);
    b[size_t(k)] = uint8_t(w);
    b[size_t(k + 1)] = uint8_t(w >> 8);
}

// Code 6: find the origin at which the file's absolute addresses make sense, then rebase them.
void RelocateFls(TModuleBuffer& b, uint8_t& type, int32_t length) {
    const int64_t L = length;
    // walkEnd[t]: where the pattern walk that starts at t stops (t itself when t >= L or byte t is 255).
    // runEnd[t]: where one step run that starts at t stops. Both are filled from the end, so every
    // candidate origin costs O(1) instead of a walk over the data.
    std::vector<int32_t> runEnd(size_t(std::max<int64_t>(L, 0)) + 2), walkEnd(runEnd.size());
    for (int64_t t = L - 1; t >= 0; --t) {
        const uint8_t c = b[size_t(t)];
        int64_t next;
        if (c < 96 || c == 128 || c == 129) {
            next = t + 1;
        } else {
            next = t + ((c >= 130 && c <= 142) ? 2 : 1);
            if (next < L) next = runEnd[size_t(next)];
        }
        runEnd[size_t(t)] = int32_t(next);
        walkEnd[size_t(t)] = c == 255 ? int32_t(t) : (next >= L ? int32_t(next) : walkEnd[size_t(next)]);
    }
    auto walkFrom = [&](int64_t t) -> int64_t { return t >= L ? t : walkEnd[size_t(t)]; };

    const int32_t w4 = WordAt(b, 4), w0 = WordAt(b, 0);
    for (int64_t n = int64_t(WordAt(b, 2)) - 16; n >= 0; --n) {
        const int64_t p = w4 + 2 - n;
        if (p < 8 || p >= L) continue;
        const int64_t q = WordAt(b, p) - n;
        if (q < 8 || q >= L) continue;
        const int64_t r = WordAt(b, p - 4) - n;
        if (r < 6 || r >= L || q - r != 32) continue;
        const int64_t s = WordAt(b, 8) - n;
        if (s <= 21 || s >= L) continue;
        const int64_t t = WordAt(b, 6) - n;
        if (t <= 20 || t >= L || ByteAt(b, t - 1) != 0) continue;
        if (s != walkFrom(t) + 1) continue;

        const int64_t firstEnd = w4 - n;
        for (int64_t k = 0; k < firstEnd; k += 2) SubtractFromWord(b, k, int32_t(n));
        const int64_t secondEnd = int64_t(w0) - n + 2;
        for (int64_t k = firstEnd + 2; k < secondEnd && k < ModuleBufferSize; k += 4) SubtractFromWord(b, k, int32_t(n));
        return;
    }
    type = ModNone;
}

// Code 11: rebase by the origin that the header implies.
void RelocateSqt(TModuleBuffer& b) {
    const int32_t n = WordAt(b, 2) - 10;
    int32_t m = 0;
    for (int64_t k = int64_t(WordAt(b, 8)) - n; k >= 0 && k + 7 <= ModuleBufferSize && b[size_t(k)] != 0; k += 7)
        m = std::max({m, b[size_t(k)] & 127, b[size_t(k + 2)] & 127, b[size_t(k + 4)] & 127});
    const int32_t words = (WordAt(b, 6) - n + 2 * m) / 2;
    for (int32_t i = 0; i < words && 2 + 2 * i + 1 < ModuleBufferSize; ++i) SubtractFromWord(b, 2 + 2 * i, n);
}

std::string LowerExtension(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    const auto slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

uint8_t TagToType(const uint8_t tag[4]) {
    for (const auto& e : TypeTable)
        if (e.tag && std::memcmp(e.tag, tag, 4) == 0) return e.type;
    return ModNone;
}

uint8_t ExtensionToType(const std::string& fileName) {
    const std::string ext = LowerExtension(fileName);
    for (const auto& e : TypeTable)
        if (ext == e.extension) return e.type;
    return ModNone;
}

const char* ModuleTypeName(uint8_t type) {
    for (const auto& e : TypeTable)
        if (e.type == type) return e.name;
    return "none";
}

namespace {

// Every sequence is a shortest form of a code point up to U+10FFFF that is no surrogate.
bool IsWellFormedUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = uint8_t(text[i]);
        const size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
        // The second byte's range where the first alone does not rule out overlong forms, surrogates
        // and code points past U+10FFFF.
        const auto second = uint8_t(length > 1 ? text[i + 1] : 0);
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

// The code points of Windows-1251's bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F, below 0x80 ASCII.
constexpr uint16_t Windows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

std::string FileTextToUtf8(const std::string& bytes) {
    if (IsWellFormedUtf8(bytes)) return bytes;
    std::string out;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        const unsigned code = b < 0x80 ? b : b >= 0xC0 ? 0x0410u + (b - 0xC0u) : Windows1251High[b - 0x80];
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

uint16_t SwapBytes(uint16_t value) { return uint16_t(value << 8 | value >> 8); }

void RelocateModule(TModuleBuffer& buffer, uint8_t& type, int32_t byteCount) {
    if (type == ModFLS) RelocateFls(buffer, type, std::clamp(byteCount, 0, ModuleBufferSize));
    else if (type == ModSQT) RelocateSqt(buffer);
}

uint8_t ReadModuleFile(TModuleBuffer& buffer, const std::string& fileName, TModuleFileInfo& info,
                       TModuleBuffer* secondBuffer) {
    info.SecondType = 0;
    info.SecondRead = false;
    uint8_t type = ExtensionToType(fileName);
    if (type == ModNone) return ModNone;

    buffer.fill(0);
    RegularFile file(fileName);
    info.ByteCount = ModuleBufferSize;

    if (type != ModFXM) {
        info.FileSize = file.Size();
        if (file.Size() <= 16) return ModNone;
        uint8_t footer[16];
        file.ReadExact(file.Size() - 16, footer, 16);
        if (std::memcmp(footer + 12, "02TS", 4) == 0) {
            type = TagToType(footer);
            if (type == ModNone) return ModNone;
            info.ByteCount = footer[4] | footer[5] << 8;
            info.SecondType = TagToType(footer + 6);
            info.SecondSize = footer[10] | footer[11] << 8;
        }
        info.ByteCount = file.ReadAt(0, buffer.data(), info.ByteCount);
        if (secondBuffer && info.SecondType != ModNone && info.SecondSize != 0) {
            secondBuffer->fill(0);
            info.SecondRead = file.ReadAt(info.ByteCount, secondBuffer->data(), info.SecondSize) == info.SecondSize;
        }
    } else {
        const bool ay = LowerExtension(fileName) == ".ay";
        info.Title.clear();
        info.Author.clear();
        info.ByteResult = 31;
        info.NumberResult = 0;
        type = ay ? ReadAy(file, buffer, info) : ReadFxm(file, buffer, info);
        if (type == ModNone) return ModNone;
    }

    RelocateModule(buffer, type, info.ByteCount);
    return type;
}

}  // namespace halvaren
