/*
 * Reads a file whole and decides whether it is chip music or a tracker module. The tests run from
 * cheap to costly, leading bytes, extension, then a trial load, and the first match returns.
 */
#include "input_file.h"

#include <cstring>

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
    InputFile in;
    in.path = path;
    try {
        const RegularFile file(path);  // refuses folders, FIFOs, devices and sockets before reading
        // Checked before ReadAll, so an oversized file is not read into memory.
        if (uint64_t(file.Size()) > MaxInputBytes) throw ToolError(3, "unsupported format (too large for a module)");
        in.bytes = file.ReadAll();
    } catch (const FileError& e) {
        throw ToolError(1, e.what());
    }
    if (in.bytes.empty()) throw ToolError(3, "Empty file");

    in.pt3Identified = HasPt3Identification(in.bytes);
    if (in.pt3Identified) {
        in.kind = InputKind::Chip;
        // Set only when the extension does not already say PT3; LoadChip then imports the bytes
        // instead of loading by path.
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
        // The probe is thrown away at once: only whether its constructor throws matters.
        TrackerRender probe(in.bytes);
    } catch (const TrackerError& e) {
        throw ToolError(3, std::string("unsupported format (not a module this program plays: ") + e.what() + ")");
    }
    in.kind = InputKind::Tracker;
    return in;
}

}  // namespace halvaren::tool
