// The program's bitmap font: 224 glyphs (codes 32..255, Windows-1251) loaded from the FONT resource.
// Text is measured by summing advances and drawn by plotting each glyph's pixel list.
//
// Contract: built and used on the window's thread; after Prepare it is read-only and shared by the
// scenes and the info panel. A missing resource or a damaged header throws std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvaren {

struct TFloatPoint {
    float X = 0, Y = 0;
};
using TPointArray = std::vector<TFloatPoint>;

class TPFontSymbol {
public:
    TPFontSymbol(int32_t width, int32_t height);
    // Reads Width × Height bytes from `data`; false when fewer are left.
    bool LoadFromStream(const uint8_t*& data, const uint8_t* end);
    // The byte at (x, y); 0 outside the cell.
    uint8_t Pixel(uint32_t x, uint32_t y) const;
    void MeasureAdvance();
    void BuildPoints();

    std::vector<uint8_t> Data;  // rows top to bottom, 0 = clear
    int32_t Width, Height;
    int32_t Advance = 0;        // pixels to the next glyph
    TPointArray Points;         // the set pixels, row by row, left to right
};

class TPFont {
public:
    static constexpr int FirstCode = 32;
    static constexpr int GlyphCount = 224;

    // Loads the glyphs from the program's resource of that name ("FONT"); defined in font_resource.cpp,
    // so that a tool that only has the bytes needs neither the resources nor SDL.
    explicit TPFont(const std::string& resourceName);
    // Loads from bytes in the resource's format (tests, tools).
    TPFont(const uint8_t* data, size_t size);

    // Advances and point lists of every glyph; the space then advances 4. Safe to run again.
    void Prepare();
    // Points of all characters of `text`.
    size_t CountPoints(const std::string& text) const;
    // Width of `text` set proportionally (the sum of the advances).
    int32_t TextWidth(const std::string& text) const;
    // The glyph of a character code; codes below 32 have none (nullptr).
    const TPFontSymbol* Symbol(uint8_t code) const;

    int32_t Width = 0, Height = 0;
    std::vector<std::unique_ptr<TPFontSymbol>> Symbols;  // Symbols[code - 32]

private:
    void Load(const uint8_t* data, size_t size);
};

}  // namespace halvaren
