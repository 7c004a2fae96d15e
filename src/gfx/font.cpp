#include "gfx/font.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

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

// The glyph map. The resource lays its glyphs out in the order of Windows-1251: positions 32..127 are
// ASCII, 192..255 the Russian alphabet U+0410..U+044F, and 128..191 the characters listed here (0 at
// position 152, which that code page leaves without a character: its glyph is never drawn).
constexpr int FirstCyrillicPosition = 192;
constexpr char32_t FirstCyrillic = 0x0410, LastCyrillic = 0x044F;
constexpr int FirstListedPosition = 128;
constexpr char16_t ListedCharacters[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Latin letters with marks, which the resource has no glyphs for, drawn as their plain letters:
// U+00C0..U+017F in order ('.': none, as for the signs × and ÷).
constexpr std::string_view PlainLetters =
    "AAAAAAACEEEEIIIIDNOOOOO.OUUUUYPs"
    "aaaaaaaceeeeiiiidnooooo.ouuuuypy"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
constexpr char32_t FirstMarkedLetter = 0x00C0;

// The glyph's position in the resource (32..255), or 0 when the font has none for the character.
int GlyphPosition(char32_t c) {
    if (c < 0x80) return int(c);
    if (c >= FirstCyrillic && c <= LastCyrillic) return FirstCyrillicPosition + int(c - FirstCyrillic);
    for (int k = 0; k < 64; ++k)
        if (ListedCharacters[k] == c) return FirstListedPosition + k;
    if (c >= FirstMarkedLetter && c < FirstMarkedLetter + PlainLetters.size()) {
        const char plain = PlainLetters[c - FirstMarkedLetter];
        return plain == '.' ? 0 : int(plain);
    }
    return 0;
}

// Signs whose glyphs the resource leaves empty, which titles and messages need (file names, paths,
// quotes): the program's own, drawn into those empty cells. Rows from the top; '#' is set.
struct SignGlyph {
    char32_t Code;
    std::array<std::string_view, 8> Rows;  // the rows below the last are empty
};
constexpr SignGlyph SignGlyphs[] = {
    {'"', {"#.#", "#.#"}},
    {'#', {".#.#", "#####", ".#.#", "#####", ".#.#"}},
    {'$', {"..#", ".####", "#.#", ".###", "..#.#", "####", "..#"}},
    {'%', {"##...#", "##..#", "...#", "..#", ".#", "#..##", "#...##"}},
    {'*', {"", "#.#", ".#", "#.#"}},
    {'+', {"", "", "..#", "..#", "#####", "..#", "..#"}},
    {'/', {"....#", "...#", "...#", "..#", ".#", ".#", "#"}},
    {';', {"", "", "", ".#", "", ".#", ".#", "#"}},
    {'<', {"", "...#", "..#", ".#", "#", ".#", "..#", "...#"}},
    {'>', {"", "#", ".#", "..#", "...#", "..#", ".#", "#"}},
    {'@', {".####", "#....#", "#.##.#", "#.#.##", "#.####", "#", ".####"}},
    {'[', {"##", "#", "#", "#", "#", "#", "#", "##"}},
    {'\\', {"#", ".#", ".#", "..#", "...#", "...#", "....#"}},
    {']', {"##", ".#", ".#", ".#", ".#", ".#", ".#", "##"}},
    {'^', {"..#", ".#.#", "#...#"}},
    {'_', {"", "", "", "", "", "", "", "#####"}},
    {'`', {"#", ".#"}},
    {'{', {"..#", ".#", ".#", "#", ".#", ".#", "..#"}},
    {'|', {"#", "#", "#", "#", "#", "#", "#", "#"}},
    {'}', {"#", ".#", ".#", "..#", ".#", ".#", "#"}},
    {'~', {"", "", "", ".#..#", "#.##"}},
};

}  // namespace

char32_t NextCharacter(const std::string& text, size_t& at) {
    constexpr char32_t Broken = 0xFFFD;
    const auto c = uint8_t(text[at++]);
    if (c < 0x80) return c;
    const size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at - 1 + length > text.size()) return Broken;
    char32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = uint8_t(text[at - 1 + k]);
        if ((next & 0xC0) != 0x80) return Broken;
        code = code << 6 | (next & 0x3F);
    }
    at += length - 1;
    const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return Broken;
    return code;
}

size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) NextCharacter(text, at);
    return count;
}

FontSymbol::FontSymbol(int32_t width, int32_t height)
    : Data(size_t(width) * size_t(height), 0), Width(width), Height(height) {}

bool FontSymbol::LoadFromStream(const uint8_t*& data, const uint8_t* end) {
    if (size_t(end - data) < Data.size()) return false;
    std::copy(data, data + Data.size(), Data.begin());
    data += Data.size();
    return true;
}

uint8_t FontSymbol::Pixel(uint32_t x, uint32_t y) const {
    if (x >= uint32_t(Width) || y >= uint32_t(Height)) return 0;
    return Data[size_t(y) * size_t(Width) + x];
}

void FontSymbol::MeasureAdvance() {
    Advance = 1;
    for (int32_t x = Width - 1; x >= 0; --x)
        for (int32_t y = 0; y < Height; ++y)
            if (Pixel(uint32_t(x), uint32_t(y))) {
                Advance = x + 2;
                return;
            }
}

void FontSymbol::BuildPoints() {
    Points.clear();
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            if (Pixel(uint32_t(x), uint32_t(y))) Points.push_back({float(x), float(y)});
}

Font::Font(const uint8_t* data, size_t size) { Load(data, size); }

void Font::Load(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    Width = ReadInteger(p, end);
    Height = ReadInteger(p, end);
    SkipBoolean(p, end);
    if (Width <= 0 || Height <= 0 || Width > 64 || Height > 64) throw std::runtime_error("font resource: bad glyph size");
    for (int i = 0; i < GlyphCount; ++i) {
        auto symbol = std::make_unique<FontSymbol>(Width, Height);
        if (!symbol->LoadFromStream(p, end)) throw std::runtime_error("font resource: too few glyph bytes");
        Symbols.push_back(std::move(symbol));
    }
}

void Font::Prepare() {
    auto emptyGlyph = [this](char32_t c) -> FontSymbol* {
        FontSymbol& s = *Symbols[size_t(GlyphPosition(c) - FirstCode)];
        return std::all_of(s.Data.begin(), s.Data.end(), [](uint8_t b) { return b == 0; }) ? &s : nullptr;
    };
    // Ё and ё, empty in the resource, are drawn as Е and е, as Russian print often has them.
    for (const auto& [letter, plain] : {std::pair<char32_t, char32_t>{0x0401, 0x0415}, {0x0451, 0x0435}})
        if (FontSymbol* s = emptyGlyph(letter)) s->Data = Symbols[size_t(GlyphPosition(plain) - FirstCode)]->Data;
    for (const SignGlyph& sign : SignGlyphs) {
        FontSymbol* glyph = emptyGlyph(sign.Code);
        if (!glyph) continue;  // the resource draws it
        FontSymbol& s = *glyph;
        for (size_t row = 0; row < sign.Rows.size() && row < size_t(s.Height); ++row)
            for (size_t col = 0; col < sign.Rows[row].size() && col < size_t(s.Width); ++col)
                if (sign.Rows[row][col] == '#') s.Data[row * size_t(s.Width) + col] = 1;
    }
    for (auto& s : Symbols) {
        s->MeasureAdvance();
        s->BuildPoints();
    }
    Symbols[0]->Advance = 4;
}

const FontSymbol* Font::Glyph(char32_t character) const {
    if (character < char32_t(FirstCode)) return nullptr;
    const int position = GlyphPosition(character);
    return Symbols[size_t((position ? position : '?') - FirstCode)].get();
}

size_t Font::CountPoints(const std::string& text) const {
    size_t n = 0;
    for (size_t at = 0; at < text.size();)
        if (const FontSymbol* s = Glyph(NextCharacter(text, at))) n += s->Points.size();
    return n;
}

int32_t Font::TextWidth(const std::string& text) const {
    int32_t w = 0;
    for (size_t at = 0; at < text.size();) {
        const FontSymbol* s = Glyph(NextCharacter(text, at));
        w += s ? s->Advance : 1;  // codes below 32: a blank of advance 1
    }
    return w;
}

}  // namespace halvaren
