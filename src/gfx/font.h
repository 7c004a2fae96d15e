// The program's bitmap font: 224 glyphs loaded from the FONT resource, and the one map from characters
// to them. Texts are UTF-8; the font decodes them as it measures and draws (NextCharacter, Glyph).
// Text is measured by summing advances and drawn by plotting each glyph's pixel list.
//
// Contract: built and used on the window's thread; after Prepare it is read-only and shared by the
// scenes and the info panel. A missing resource or a damaged header throws std::runtime_error.
// NextCharacter and CharacterCount are plain functions of their text, for any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvaren {

struct FloatPoint {
    float X = 0, Y = 0;
};
using PointArray = std::vector<FloatPoint>;

class FontSymbol {
public:
    FontSymbol(int32_t width, int32_t height);
    // Reads Width × Height bytes from `data`; false when fewer are left.
    bool LoadFromStream(const uint8_t*& data, const uint8_t* end);
    // The byte at (x, y); 0 outside the cell.
    uint8_t Pixel(uint32_t x, uint32_t y) const;
    void MeasureAdvance();
    void BuildPoints();

    std::vector<uint8_t> Data;  // rows top to bottom, 0 = clear
    int32_t Width, Height;
    int32_t Advance = 0;        // pixels to the next glyph
    PointArray Points;         // the set pixels, row by row, left to right
};

// The character that starts at byte `at` of UTF-8 `text`, moving `at` past it. A byte that starts no
// complete sequence is one character of its own, as is a sequence of an overlong form, a surrogate or a
// code point past U+10FFFF: each reads as U+FFFD.
char32_t NextCharacter(const std::string& text, size_t& at);
// The characters of UTF-8 `text`, counted as NextCharacter reads them.
size_t CharacterCount(const std::string& text);

class Font {
public:
    static constexpr int FirstCode = 32;
    static constexpr int GlyphCount = 224;

    // Loads the glyphs from the program's resource of that name ("FONT"); defined in font_resource.cpp,
    // so that a tool that only has the bytes needs neither the resources nor SDL.
    explicit Font(const std::string& resourceName);
    // Loads from bytes in the resource's format (tests, tools).
    Font(const uint8_t* data, size_t size);

    // Draws the program's own glyphs for the signs the resource leaves empty ('_', '/', '#', '@' ...)
    // and Ё, ё as Е, е, then measures the advances and point lists of every glyph; the space then
    // advances 4. Safe to run again.
    void Prepare();
    // Points of all characters of UTF-8 `text`.
    size_t CountPoints(const std::string& text) const;
    // Width of UTF-8 `text` set proportionally (the sum of the advances; a control code advances 1).
    int32_t TextWidth(const std::string& text) const;
    // The glyph that draws a character (a code point): none (nullptr) for the control codes below 32;
    // a Latin letter with a mark (U+00C0..U+017F) draws as its plain letter; the '?' glyph for a
    // character the font has no glyph for.
    const FontSymbol* Glyph(char32_t character) const;

    int32_t Width = 0, Height = 0;
    // In the resource's order: ASCII 32..127, then the glyphs that Glyph maps the other characters to.
    std::vector<std::unique_ptr<FontSymbol>> Symbols;

private:
    void Load(const uint8_t* data, size_t size);
};

}  // namespace halvaren
