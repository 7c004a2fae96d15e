#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "module/module_file.h"
#include "tool_error.h"
#include "tracker/tracker.h"

namespace halvaren::tool {

namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, const char* text) {
    const size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

}  // namespace

bool HasPt3Identification(const std::vector<uint8_t>& bytes) {
    return StartsWith(bytes, "ProTracker 3.") || StartsWith(bytes, "Vortex Tracker II");
}

InputFile OpenInput(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw ToolError(1, "File not found");
        throw ToolError(1, std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw ToolError(1, "Is a directory");
    if (!S_ISREG(st.st_mode)) throw ToolError(1, "not a regular file");
    if (uint64_t(st.st_size) > MaxInputBytes) throw ToolError(3, "unsupported format (too large for a module)");

    InputFile in;
    in.path = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ToolError(1, errno ? std::strerror(errno) : "cannot open");
    in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) throw ToolError(1, "cannot read");

    in.pt3Identified = HasPt3Identification(in.bytes);
    if (in.pt3Identified) {
        in.kind = InputKind::Chip;
        in.pt3ByContent = ExtensionToType(path) != ModPT3;
        return in;
    }
    if (StartsWith(in.bytes, "IMPM")) {
        in.kind = InputKind::Tracker;
        return in;
    }
    if (ExtensionToType(path) != ModNone) {
        in.kind = InputKind::Chip;
        return in;
    }
    try {
        TrackerRender probe(in.bytes);
    } catch (const TrackerError& e) {
        throw ToolError(3, std::string("unsupported format (not a module this program plays: ") + e.what() + ")");
    }
    in.kind = InputKind::Tracker;
    return in;
}

}  // namespace halvaren::tool
