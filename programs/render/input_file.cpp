/*
 * Turns a path into the bytes of a song and a verdict on its kind; each step that fails leaves by
 * ToolError, so a returned InputFile has bytes and a kind to play them by.
 */
#include "input_file.h"

#include "module/module_file.h"
#include "module/pt3_import.h"
#include "songfile/song_file.h"
#include "tool_error.h"

namespace halvaren::tool {

InputFile OpenInput(const std::string& path) {
    InputFile in;
    in.Path = path;
    try {
        const RegularFile file(path);  // refuses folders, FIFOs, devices and sockets before reading
        // Tested before ReadAll, so an oversized file is never loaded.
        if (uint64_t(file.Size()) > MaxSongFileBytes) throw ToolError(ExitCode::Unsupported, "unsupported format (too large for a module)");
        in.Bytes = file.ReadAll();
    } catch (const FileError& e) {
        throw ToolError(ExitCode::CannotRead, e.what());
    }
    if (in.Bytes.empty()) throw ToolError(ExitCode::Unsupported, "Empty file");

    const std::optional<SongKind> kind = RecogniseSong(in.Bytes, path);
    if (!kind) throw ToolError(ExitCode::Unsupported, "unsupported format (not a module this program plays)");
    in.Kind = *kind == SongKind::Chip ? InputKind::Chip : InputKind::Tracker;
    in.Pt3Identified = HasPt3Identification(in.Bytes);
    // Stays false when the extension already says PT3; then Pt3Identified alone is set.
    in.Pt3ByContent = in.Pt3Identified && ExtensionToType(path) != ModuleType::PT3;
    return in;
}

}  // namespace halvaren::tool
