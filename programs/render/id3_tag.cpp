#include "id3_tag.h"

#include <string>

namespace halvaren::tool {

namespace {

constexpr uint8_t Utf8Encoding = 3;

// ID3v2.4 sizes are "synchsafe": four bytes of seven bits each, the most significant first.
void PutSynchsafe(std::vector<uint8_t>& out, uint32_t size) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(uint8_t((size >> shift) & 0x7F));
}

void PutFrame(std::vector<uint8_t>& out, const char (&id)[5], const std::vector<uint8_t>& content) {
    out.insert(out.end(), id, id + 4);
    PutSynchsafe(out, uint32_t(content.size()));
    out.push_back(0);  // no flags
    out.push_back(0);
    out.insert(out.end(), content.begin(), content.end());
}

void PutText(std::vector<uint8_t>& out, const char (&id)[5], const std::string& text) {
    if (text.empty()) return;
    std::vector<uint8_t> content{Utf8Encoding};
    content.insert(content.end(), text.begin(), text.end());
    PutFrame(out, id, content);
}

}  // namespace

std::vector<uint8_t> Id3v2Tag(const Tags& tags) {
    std::vector<uint8_t> frames;
    PutText(frames, "TIT2", tags.Title);
    PutText(frames, "TPE1", tags.Artist);
    PutText(frames, "TALB", tags.Album);
    PutText(frames, "TSSE", tags.Software);
    if (!tags.Software.empty()) {
        // A comment: language, an empty description (its terminator), the text.
        std::vector<uint8_t> content{Utf8Encoding, 'e', 'n', 'g', 0};
        content.insert(content.end(), tags.Software.begin(), tags.Software.end());
        PutFrame(frames, "COMM", content);
    }
    if (frames.empty()) return {};
    std::vector<uint8_t> tag{'I', 'D', '3', 4, 0, 0};  // version 2.4.0, no flags
    PutSynchsafe(tag, uint32_t(frames.size()));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

}  // namespace halvaren::tool
