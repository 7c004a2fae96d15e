/*
 * Sorts a file's bytes into chip or tracker music by tests in a fixed order, where the first that
 * decides wins: the PT3 identification, the name's extension weighed against libopenmpt's probe,
 * then the probe alone. Reading a file and listing the extensions are separate steps, and nothing
 * is kept between calls.
 */
#include "songfile/song_file.h"

#include <algorithm>
#include <memory>

#include "module/module_file.h"
#include "module/module_loader.h"
#include "module/pt3_import.h"
#include "tracker/tracker.h"

namespace halvaren {

namespace {

// The structure of the format the name selects holds a song (for formats without an importer, and
// without a structure check, the name alone decides).
bool ChipStructureHolds(ModuleType type, std::span<const uint8_t> bytes) {
    // The copy below has no bound of its own, so a file longer than the fixed buffer must be
    // turned away here.
    if (bytes.size() > size_t(ModuleBufferSize)) return false;
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    std::copy(bytes.begin(), bytes.end(), buffer->begin());
    return FindModuleDamage(type, *buffer, int32_t(bytes.size())).empty();
}

}  // namespace

std::optional<SongKind> RecogniseSong(std::span<const uint8_t> bytes, const std::string& fileName) {
    if (bytes.empty()) return std::nullopt;
    if (HasPt3Identification(bytes)) return SongKind::Chip;
    const ModuleType type = ExtensionToType(fileName);
    if (type != ModuleType::None) {
        // The structure is checked only when libopenmpt claims the bytes too: a damaged .pt2 that
        // it does not recognise still counts as chip music.
        if (!ProbeTrackerModule(bytes) || ChipStructureHolds(type, bytes)) return SongKind::Chip;
        return SongKind::Tracker;
    }
    if (ProbeTrackerModule(bytes)) return SongKind::Tracker;
    return std::nullopt;
}

std::vector<uint8_t> ReadSongFile(const std::string& path) {
    const RegularFile file(path);
    // Tested before the read, so an oversized file is never loaded; exactly 256 MiB still passes.
    if (uint64_t(file.Size()) > MaxSongFileBytes) throw FileError("File too large");
    return file.ReadAll();
}

std::vector<std::string> SongFileExtensions() {
    std::vector<std::string> all = {"pt3", "pt2", "stp"};
    // An extension already in the list is skipped, so each appears once.
    for (std::string& e : TrackerFileExtensions())
        if (std::find(all.begin(), all.end(), e) == all.end()) all.push_back(std::move(e));
    return all;
}

}  // namespace halvaren
