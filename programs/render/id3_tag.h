// The MP3's tags as an ID3v2.4 tag of UTF-8 text frames, written before the sound. LAME, behind
// libsndfile, writes ID3 text as Latin-1 only, which turns any other character into mojibake; the
// tool writes the tag itself instead.
#pragma once

#include <cstdint>
#include <vector>

#include "sound_sink.h"

namespace halvaren::tool {

// The tag's bytes: title (TIT2), artist (TPE1), album (TALB), and the encoder both as TSSE and as the
// comment (COMM). A field left empty has no frame; empty tags give no bytes.
std::vector<uint8_t> Id3v2Tag(const Tags& tags);

}  // namespace halvaren::tool
