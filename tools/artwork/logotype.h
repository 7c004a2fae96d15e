// The Halvaren logotype: a slanted, bevelled pixel word with an orange crossbar on the H. The window's
// top band, the window icon and the desktop icon all draw from these letters.
#pragma once

#include <string>
#include <vector>

#include "gfx/bitmap32.h"

namespace artwork {

using halvaren::gfx::Bitmap32;
using halvaren::gfx::Color32;

// Letters on a unit grid, 7 rows: capitals fill rows 0-6, small letters rows 2-6 and the l rises to row 0.
// '#' is the body, '*' the orange accent.
struct LogoLetter {
    char Name;
    std::vector<std::string> Rows;
};

inline const std::vector<LogoLetter>& LogoLetters() {
    static const std::vector<LogoLetter> letters = {
        {'H', {"#...#", "#...#", "#...#", "#***#", "#...#", "#...#", "#...#"}},
        {'a', {"....", "....", "###.", "...#", ".###", "#..#", ".###"}},
        {'l', {"#.", "#.", "#.", "#.", "#.", "#.", ".#"}},
        {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#..."}},
        {'e', {"....", "....", ".##.", "#..#", "####", "#...", ".###"}},
        {'n', {"....", "....", "###.", "#..#", "#..#", "#..#", "#..#"}},
    };
    return letters;
}

inline const LogoLetter& FindLogoLetter(char name) {
    for (const auto& l : LogoLetters())
        if (l.Name == name) return l;
    return LogoLetters().front();
}

// A word as a pixel mask: 0 outside, 1 body, 2 accent. Each unit is scale × scale pixels, letters are
// one unit apart, and every row leans right by a pixel per four rows above the baseline.
struct LogoMask {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Cells;
    uint8_t At(int x, int y) const {
        return x < 0 || y < 0 || x >= Width || y >= Height ? 0 : Cells[size_t(y) * size_t(Width) + size_t(x)];
    }
};

inline LogoMask MakeLogoMask(const std::string& word, int scale) {
    int units = -1;
    for (char c : word) units += int(FindLogoLetter(c).Rows[0].size()) + 1;
    LogoMask m;
    m.Height = 7 * scale;
    const int lean = (m.Height - 1) / 4;
    m.Width = units * scale + lean;
    m.Cells.assign(size_t(m.Width) * size_t(m.Height), 0);
    int ux = 0;
    for (char c : word) {
        const LogoLetter& l = FindLogoLetter(c);
        for (int uy = 0; uy < 7; ++uy)
            for (int u = 0; u < int(l.Rows[size_t(uy)].size()); ++u) {
                const char cell = l.Rows[size_t(uy)][size_t(u)];
                if (cell == '.') continue;
                for (int py = uy * scale; py < (uy + 1) * scale; ++py)
                    for (int px = (ux + u) * scale; px < (ux + u + 1) * scale; ++px)
                        m.Cells[size_t(py) * size_t(m.Width) + size_t(px + (m.Height - 1 - py) / 4)] = cell == '*' ? 2 : 1;
            }
        ux += int(l.Rows[0].size()) + 1;
    }
    return m;
}

struct LogoColours {
    Color32 Top, Bottom;              // the body's vertical gradient
    Color32 AccentTop, AccentBottom;  // the orange crossbar
    Color32 Shadow;                   // cast one pixel right and down
};

// Draws the mask at (x, y): a drop shadow, the gradient body, a lit top edge and a darker lower edge.
inline void DrawLogo(Bitmap32& b, int x, int y, const LogoMask& m, const LogoColours& c) {
    using namespace halvaren::gfx;
    auto mix = [](Color32 p, Color32 q, double t) {
        auto m1 = [t](int u, int v) { return uint8_t(u + (v - u) * t + 0.5); };
        return Argb(m1(RedOf(p), RedOf(q)), m1(GreenOf(p), GreenOf(q)), m1(BlueOf(p), BlueOf(q)));
    };
    for (int py = 0; py <= m.Height; ++py)
        for (int px = 0; px <= m.Width; ++px)
            if (!m.At(px, py) && m.At(px - 1, py - 1)) b.SetPixel(x + px, y + py, c.Shadow);
    for (int py = 0; py < m.Height; ++py)
        for (int px = 0; px < m.Width; ++px) {
            const uint8_t v = m.At(px, py);
            if (!v) continue;
            const double t = m.Height > 1 ? double(py) / (m.Height - 1) : 0;
            Color32 colour = v == 2 ? mix(c.AccentTop, c.AccentBottom, t) : mix(c.Top, c.Bottom, t);
            if (!m.At(px, py - 1)) colour = mix(colour, Argb(255, 255, 255), 0.45);
            else if (!m.At(px, py + 1) || !m.At(px + 1, py)) colour = mix(colour, Argb(0, 0, 0), 0.25);
            b.SetPixel(x + px, y + py, colour);
        }
}

}  // namespace artwork
