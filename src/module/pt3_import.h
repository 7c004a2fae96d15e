// PT3 import: the bytes of a PT3 file in the working buffer become a module; a Turbo Sound file gives
// a second module for the second chip.
//
// Contract:
// - Imports never fail: any bytes become a module. Every read stays inside the 64 KiB buffer (bytes
//   outside read as 0) and every write inside the module's tables: sample lengths clamp to 64 ticks, and
//   a Turbo Sound position list ends before the first position whose pattern number leaves 0..84.
// - Version 3.6 files that may hold Turbo Sound data ask the caller's question (a Yes/No box, or the
//   command line's answer); without a question the answer is No. Runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "module/module.h"
#include "module/module_file.h"

namespace halvaren {

using YesNoQuestion = std::function<bool(const std::string& question)>;

// The two identifications a PT3 header may start with. A file with the second imports at compatibility
// level 1; with the first, the version digit after it decides.
inline constexpr std::array<uint8_t, 13> Pt3Identification = {0x50, 0x72, 0x6F, 0x54, 0x72, 0x61, 0x63,
                                                              0x6B, 0x65, 0x72, 0x20, 0x33, 0x2E};
inline constexpr std::array<uint8_t, 17> Pt3SecondIdentification = {
    0x56, 0x6F, 0x72, 0x74, 0x65, 0x78, 0x20, 0x54, 0x72, 0x61, 0x63, 0x6B, 0x65, 0x72, 0x20, 0x49, 0x49};
// Bytes enough to tell either identification.
inline constexpr size_t Pt3IdentificationBytes = Pt3SecondIdentification.size();

// True when the bytes open with either identification: a PT3 module whatever its file is named.
bool HasPt3Identification(std::span<const uint8_t> bytes);

inline constexpr const char* TurboSoundQuestionText =
    "This PT 3.6 module can contain Turbo Sound data. Try to import?";

void ImportPT3(const ModuleBuffer& data, int32_t size, Module& module, ModulePtr& second,
               const YesNoQuestion& askTurboSound = {});

// Decodes the file's pattern filePattern into the module's pattern number (nothing if it exists).
void DecodePT3Pattern(const ModuleBuffer& data, Module& module, int pattern, int filePattern);

// What makes the bytes no song, in a few words; empty when the structure holds one. The header and the
// position list lie inside the `size` bytes of the file, the list ends with its end byte 255 (or after 256
// entries) and names at least one pattern; the loop position lies inside the list; each pattern it plays
// has its pattern table entry and its three channel starts inside the file; and the cells of the first row
// that plays end inside the file. Samples and ornaments are not looked at. A Turbo Sound file of version
// 3.7 to 3.9 is checked through the positions its numbering keeps; the patterns of its second module are
// not looked at.
std::string FindPT3Damage(const ModuleBuffer& data, int32_t size);

// True when a version 3.6 file should be imported as two modules; N becomes 48 then.
bool CheckPT36TurboSound(const ModuleBuffer& data, int32_t size, int& patternCountN,
                         const YesNoQuestion& askTurboSound);

}  // namespace halvaren
