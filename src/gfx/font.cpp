#include "gfx/font.h"

#include <stdexcept>

namespace halvaren {

namespace {

// One tagged integer of the resource's header: tag 2, 3 or 4 then 8, 16 or 32 bits little-endian.
int32_t ReadInteger(const uint8_t*& p, const uint8_t* end) {
    if (p >= end) throw std::runtime_error("font resource: header cut short");
    const uint8_t tag = *p++;
    const int bytes = tag == 2 ? 1 : tag == 3 ? 2 : tag == 4 ? 4 : 0;
    if (!bytes) throw std::runtime_error("font resource: an integer was expected (tag " + std::to_string(tag) + ")");
    if (end - p < bytes) throw std::runtime_error("font resource: header cut short");
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    p += bytes;
    if (bytes == 1) return int8_t(v);
    if (bytes == 2) return int16_t(v);
    return int32_t(v);
}

// One tagged Boolean of the header: 8 false, 9 true. The font has no use for its value.
void SkipBoolean(const uint8_t*& p, const uint8_t* end) {
    if (p >= end || (*p != 8 && *p != 9)) throw std::runtime_error("font resource: a Boolean was expected");
    ++p;
}

}  // namespace

TPFontSymbol::TPFontSymbol(int32_t width, int32_t height)
    : Data(size_t(width) * size_t(height), 0), Width(width), Height(height) {}

bool TPFontSymbol::LoadFromStream(const uint8_t*& data, const uint8_t* end) {
    if (size_t(end - data) < Data.size()) return false;
    std::copy(data, data + Data.size(), Data.begin());
    data += Data.size();
    return true;
}

uint8_t TPFontSymbol::Pixel(uint32_t x, uint32_t y) const {
    if (x >= uint32_t(Width) || y >= uint32_t(Height)) return 0;
    return Data[size_t(y) * size_t(Width) + x];
}

void TPFontSymbol::MeasureAdvance() {
    Advance = 1;
    for (int32_t x = Width - 1; x >= 0; --x)
        for (int32_t y = 0; y < Height; ++y)
            if (Pixel(uint32_t(x), uint32_t(y))) {
                Advance = x + 2;
                return;
            }
}

void TPFontSymbol::BuildPoints() {
    Points.clear();
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            if (Pixel(uint32_t(x), uint32_t(y))) Points.push_back({float(x), float(y)});
}

TPFont::TPFont(const uint8_t* data, size_t size) { Load(data, size); }

void TPFont::Load(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    Width = ReadInteger(p, end);
    Height = ReadInteger(p, end);
    SkipBoolean(p, end);
    if (Width <= 0 || Height <= 0 || Width > 64 || Height > 64) throw std::runtime_error("font resource: bad glyph size");
    for (int i = 0; i < GlyphCount; ++i) {
        auto symbol = std::make_unique<TPFontSymbol>(Width, Height);
        if (!symbol->LoadFromStream(p, end)) throw std::runtime_error("font resource: too few glyph bytes");
        Symbols.push_back(std::move(symbol));
    }
}

void TPFont::Prepare() {
    for (auto& s : Symbols) {
        s->MeasureAdvance();
        s->BuildPoints();
    }
    Symbols[0]->Advance = 4;
}

const TPFontSymbol* TPFont::Symbol(uint8_t code) const { return code >= FirstCode ? Symbols[code - FirstCode].get() : nullptr; }

size_t TPFont::CountPoints(const std::string& text) const {
    size_t n = 0;
    for (char c : text)
        if (const TPFontSymbol* s = Symbol(uint8_t(c))) n += s->Points.size();
    return n;
}

int32_t TPFont::TextWidth(const std::string& text) const {
    int32_t w = 0;
    for (char c : text) {
        const TPFontSymbol* s = Symbol(uint8_t(c));
        w += s ? s->Advance : 1;  // codes below 32: a blank of advance 1
    }
    return w;
}

}  // namespace halvaren
