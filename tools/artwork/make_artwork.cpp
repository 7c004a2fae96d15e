// make_artwork FONT OUTDIR: draws the window's background and every control picture of Halvaren's dark
// skin, and writes each as a 24-bit BMP named by its resource name (BACKGROUND, PLAY_NORMAL, ...).
// The labels are written with the program's own font (the FONT blob made from the glyph sheet); the
// logotype and both icons come from tools/artwork/logotype.h. Beside the pictures it writes ICON.svg,
// the same mark for the desktop entry.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/bitmap32.h"
#include "gfx/font.h"
#include "gfx/window_region.h"
#include "logotype.h"

using namespace halvaren::gfx;
using halvaren::InsideRegion;

namespace {

std::unique_ptr<halvaren::Font> LabelFont;  // prepared: advances and point lists
std::string OutDir;

int TextWidth(const std::string& s) { return LabelFont->TextWidth(s); }
void Text(Bitmap32& b, int x, int y, const std::string& s, Color32 c) {
    for (size_t at = 0; at < s.size();) {
        const halvaren::FontSymbol* glyph = LabelFont->Glyph(halvaren::NextCharacter(s, at));
        if (!glyph) {
            x += 1;  // codes below 32: a blank of advance 1, as the font measures them
            continue;
        }
        for (const halvaren::FloatPoint& p : glyph->Points) b.SetPixel(x + int(p.X), y + int(p.Y), c);
        x += glyph->Advance;
    }
}

Color32 Mix(Color32 a, Color32 b, double t) {
    auto m = [t](uint8_t p, uint8_t q) { return uint8_t(std::lround(p + (q - p) * t)); };
    return Argb(m(RedOf(a), RedOf(b)), m(GreenOf(a), GreenOf(b)), m(BlueOf(a), BlueOf(b)));
}

// Graphite body and neutral greys that sit with the paint box (44, 44, 44) and the cursor bar (80, 80, 80).
const Color32 BodyTop = Argb(64, 65, 69), BodyBottom = Argb(31, 32, 35);
const Color32 RecessShadow = Argb(13, 13, 15), RecessLight = Argb(82, 83, 88);
const Color32 PanelInk = Argb(20, 20, 22);
const Color32 Orange = Argb(255, 160, 64);

// The info display's face, row by row from its top (row 2) to its bottom (row 23).
Color32 PanelColour(int y) { return Mix(Argb(176, 200, 186), Argb(146, 170, 156), (y - 2) / 21.0); }

// A vertical gradient over a rectangle.
void Gradient(Bitmap32& b, Rect r, Color32 top, Color32 bottom) {
    for (int y = r.Top; y < r.Bottom; ++y)
        b.FillRect({r.Left, y, r.Right, y + 1}, Mix(top, bottom, r.Height() > 1 ? double(y - r.Top) / (r.Height() - 1) : 0));
}

// A rectangle with corners cut by one pixel, a light top edge and a dark bottom edge.
void Face(Bitmap32& b, Rect r, Color32 top, Color32 bottom, Color32 light, Color32 dark) {
    Gradient(b, r, top, bottom);
    b.FillRect({r.Left + 1, r.Top, r.Right - 1, r.Top + 1}, light);
    b.FillRect({r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom}, dark);
    b.FillRect({r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, Mix(light, dark, 0.5));
    b.FillRect({r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, dark);
    for (int x : {r.Left, r.Right - 1})
        for (int y : {r.Top, r.Bottom - 1}) b.SetPixel(x, y, Mix(top, bottom, 0.5));
}

// A recessed groove: dark inside, a shadow above and a light line below.
void Groove(Bitmap32& b, Rect r, Color32 inside) {
    b.FillRect(r, inside);
    b.FillRect({r.Left, r.Top - 1, r.Right, r.Top}, RecessShadow);
    b.FillRect({r.Left - 1, r.Top, r.Left, r.Bottom}, RecessShadow);
    b.FillRect({r.Left, r.Bottom, r.Right + 1, r.Bottom + 1}, RecessLight);
    b.FillRect({r.Right, r.Top, r.Right + 1, r.Bottom}, RecessLight);
}

void Save(const Bitmap32& b, const std::string& name) {
    const auto bytes = EncodeBmp24(b);
    std::ofstream out(OutDir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::cerr << "make_artwork: cannot write " << name << "\n";
        std::exit(1);
    }
}

// ---- symbols on the transport and window buttons, drawn centred in a w × h face: every symbol is 9
// rows tall, previous and next are mirror images of each other.

using Symbol = void (*)(Bitmap32&, int cx, int cy, Color32);

void TriangleRight(Bitmap32& b, int x, int cy, int half, Color32 c) {
    for (int i = 0; i <= half; ++i) b.FillRect({x + i, cy - half + i, x + i + 1, cy + half - i + 1}, c);
}
void PlaySymbol(Bitmap32& b, int cx, int cy, Color32 c) { TriangleRight(b, cx - 2, cy, 4, c); }
void PauseSymbol(Bitmap32& b, int cx, int cy, Color32 c) {
    b.FillRect({cx - 4, cy - 4, cx - 1, cy + 5}, c);
    b.FillRect({cx + 2, cy - 4, cx + 5, cy + 5}, c);
}
void StopSymbol(Bitmap32& b, int cx, int cy, Color32 c) { b.FillRect({cx - 4, cy - 4, cx + 5, cy + 5}, c); }
void NextSymbol(Bitmap32& b, int cx, int cy, Color32 c) {  // 13 columns, cx - 6 .. cx + 6
    TriangleRight(b, cx - 6, cy, 4, c);
    TriangleRight(b, cx - 1, cy, 4, c);
    b.FillRect({cx + 5, cy - 4, cx + 7, cy + 5}, c);
}
void PrevSymbol(Bitmap32& b, int cx, int cy, Color32 c) {
    Bitmap32 next(2 * cx + 1, b.Height(), 0);
    NextSymbol(next, cx, cy, c);
    for (int y = 0; y < next.Height(); ++y)
        for (int x = 0; x <= 2 * cx; ++x)
            if (next.Pixel(x, y)) b.SetPixel(2 * cx - x, y, c);
}
void MinimizeSymbol(Bitmap32& b, int cx, int cy, Color32 c) { b.FillRect({cx - 4, cy + 2, cx + 5, cy + 4}, c); }
void CloseSymbol(Bitmap32& b, int cx, int cy, Color32 c) {
    for (int i = -3; i <= 3; ++i) {
        b.FillRect({cx + i, cy + i, cx + i + 2, cy + i + 1}, c);
        b.FillRect({cx + i, cy - i, cx + i + 2, cy - i + 1}, c);
    }
}

void Button(const std::string& name, int w, int h, Symbol symbol) {
    const struct {
        const char* Suffix;
        Color32 Top, Bottom, Light, Dark, Sign;
        int Shift;
    } states[] = {
        {"_NORMAL", Argb(78, 79, 84), Argb(50, 51, 55), Argb(116, 118, 124), Argb(20, 20, 23), Argb(206, 208, 212), 0},
        {"_HOVER", Argb(96, 97, 103), Argb(62, 63, 68), Argb(146, 148, 156), Argb(22, 22, 26), Argb(255, 255, 255), 0},
        {"_CLICK", Argb(34, 34, 38), Argb(50, 51, 56), Argb(20, 20, 23), Argb(92, 94, 100), Orange, 1},
    };
    for (const auto& s : states) {
        Bitmap32 b(w, h, BodyBottom);
        Face(b, {0, 0, w, h}, s.Top, s.Bottom, s.Light, s.Dark);
        symbol(b, (w - 1) / 2 + s.Shift, h / 2 + s.Shift, s.Sign);
        Save(b, name + s.Suffix);
    }
}

void Tab(const std::string& name, int w, const std::string& label) {
    if (TextWidth(label) > w - 4) {
        std::cerr << "make_artwork: the label " << label << " (" << TextWidth(label) << " pixels) does not fit its tab of "
                  << w << "\n";
        std::exit(1);
    }
    const struct {
        const char* Suffix;
        Color32 Top, Bottom, Text;
    } states[] = {
        {"_NORMAL", Argb(58, 59, 63), Argb(39, 40, 43), Argb(170, 172, 178)},
        {"_HOVER", Argb(74, 75, 80), Argb(50, 51, 55), Argb(246, 246, 248)},
        {"_SELECTED", Argb(44, 44, 44), Argb(37, 37, 39), Orange},
    };
    for (const auto& s : states) {
        Bitmap32 b(w, 16, BodyBottom);
        Gradient(b, {0, 0, w, 15}, s.Top, s.Bottom);
        b.FillRect({1, 15, w - 1, 16}, Argb(17, 17, 19));
        b.FillRect({0, 0, 1, 15}, Argb(21, 21, 24));
        b.FillRect({w - 1, 0, w, 15}, Argb(21, 21, 24));
        if (std::string(s.Suffix) == "_SELECTED") b.FillRect({1, 0, w - 1, 2}, Orange);
        Text(b, (w - TextWidth(label)) / 2, 4, label, s.Text);
        Save(b, name + s.Suffix);
    }
}

// The kind icons on the info panel's display, on the display's own gradient (they sit on rows 7..21 of
// the panel): a chip with pins, and a page of tracker rows.
void Icons() {
    const Color32 ink = PanelInk;
    auto onPanel = [](Bitmap32& b) {
        for (int y = 0; y < b.Height(); ++y) b.FillRect({0, y, b.Width(), y + 1}, PanelColour(7 + y));
    };
    Bitmap32 ay(17, 15);
    onPanel(ay);
    ay.FillRect({4, 3, 13, 12}, ink);
    for (int y = 4; y < 12; y += 2) {
        ay.FillRect({2, y, 4, y + 1}, ink);
        ay.FillRect({13, y, 15, y + 1}, ink);
    }
    for (int y = 5; y < 10; ++y) ay.FillRect({6, y, 11, y + 1}, PanelColour(7 + y));
    ay.FillRect({7, 6, 10, 9}, ink);
    Save(ay, "AY");
    Bitmap32 it(17, 15);
    onPanel(it);
    it.FillRect({2, 1, 15, 14}, ink);
    for (int y = 2; y < 13; ++y) it.FillRect({3, y, 14, y + 1}, PanelColour(7 + y));
    for (int y = 3; y < 13; y += 2) {
        it.FillRect({4, y, 7, y + 1}, ink);
        it.FillRect({8, y, 10, y + 1}, ink);
        if (y % 4 == 3) it.FillRect({11, y, 13, y + 1}, ink);
    }
    Save(it, "IT");
}

void Info() {
    Bitmap32 b(248, 26, PanelInk);
    for (int y = 2; y < 24; ++y) b.FillRect({2, y, 246, y + 1}, PanelColour(y));
    b.FillRect({2, 2, 246, 3}, Argb(110, 130, 118));  // inner shadow
    b.FillRect({2, 2, 3, 24}, Argb(120, 140, 128));
    b.FillRect({0, 25, 248, 26}, RecessLight);
    Save(b, "INFO");
}

void Sliders() {
    // Volume: a wedge of 13 bars, 4 pixels wide with 1-pixel gaps, 4 pixels from either end, one row taller
    // each (2 to 14 rows) on a floor one row above the bottom: centred in its 72 × 16 recess.
    Bitmap32 empty(72, 16, PanelInk), full(72, 16, PanelInk);
    for (int i = 0; i < 13; ++i) {
        const int height = 2 + i, left = 4 + 5 * i;
        const Rect bar{left, 15 - height, left + 4, 15};
        empty.FillRect(bar, Argb(58, 59, 64));
        const double t = i / 12.0;
        full.FillRect(bar, t < 0.6 ? Mix(Argb(64, 200, 120), Argb(230, 220, 80), t / 0.6)
                                   : Mix(Argb(230, 220, 80), Orange, (t - 0.6) / 0.4));
    }
    Save(empty, "VOLUME_EMPTY");
    Save(full, "VOLUME_FULL");

    Bitmap32 timeEmpty(244, 6, Argb(17, 17, 19)), timeFull(244, 6);
    timeEmpty.FillRect({0, 1, 244, 5}, Argb(42, 43, 47));
    Gradient(timeFull, {0, 0, 244, 6}, Argb(120, 210, 255), Argb(40, 110, 190));
    timeFull.FillRect({0, 0, 244, 1}, Argb(190, 236, 255));
    Save(timeEmpty, "TIME_EMPTY");
    Save(timeFull, "TIME_FULL");

    // The level indicator: green in the middle, red at both ends, so it reads outwards from the centre.
    // At rest the meter shows the full picture's centre column, so that column is the empty picture's
    // neutral centre mark.
    const Color32 centreMark = Argb(66, 68, 74);
    Bitmap32 indEmpty(239, 3, Argb(27, 27, 30)), indFull(239, 3);
    for (int x = 0; x < 239; ++x) {
        const double t = std::abs(x - 119) / 119.0;
        indFull.FillRect({x, 0, x + 1, 3}, t < 0.65 ? Mix(Argb(60, 210, 110), Argb(240, 220, 70), t / 0.65)
                                                   : Mix(Argb(240, 220, 70), Argb(240, 70, 50), (t - 0.65) / 0.35));
        if (x % 3 == 2) indFull.FillRect({x, 0, x + 1, 3}, Mix(indFull.Pixel(x, 1), Argb(0, 0, 0), 0.35));
    }
    indEmpty.FillRect({119, 0, 120, 3}, centreMark);
    indFull.FillRect({119, 0, 120, 3}, centreMark);
    Save(indEmpty, "IND_EMPTY");
    Save(indFull, "IND_FULL");
}

// The rim follows the region's steps in two rings: the outer ring is light on top/left edges and a mid
// grey on bottom/right ones, so the outline shows on black and on white desktops alike; the inner ring
// bevels, light above and left, dark below and right.
void Rim(Bitmap32& b) {
    auto edge = [](int x, int y, int& litSides, int& darkSides) {
        litSides = !InsideRegion(x, y - 1) + !InsideRegion(x - 1, y);
        darkSides = !InsideRegion(x, y + 1) + !InsideRegion(x + 1, y);
    };
    std::vector<uint8_t> outer(size_t(b.Width() * b.Height()), 0);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            if (!InsideRegion(x, y)) continue;
            int lit, dark;
            edge(x, y, lit, dark);
            if (!lit && !dark) continue;
            outer[size_t(y * b.Width() + x)] = 1;
            const Color32 light = Argb(170, 172, 180), mid = Argb(92, 94, 100);
            b.SetPixel(x, y, lit && dark ? Mix(light, mid, 0.5) : lit ? light : mid);
        }
    auto isOuter = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < b.Width() && y < b.Height() && outer[size_t(y * b.Width() + x)];
    };
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            if (!InsideRegion(x, y) || isOuter(x, y)) continue;
            const bool lit = isOuter(x, y - 1) || isOuter(x - 1, y), dark = isOuter(x, y + 1) || isOuter(x + 1, y);
            if (lit && !dark) b.SetPixel(x, y, Argb(100, 102, 108));
            else if (dark && !lit) b.SetPixel(x, y, Argb(15, 15, 17));
            else if (lit && dark) b.SetPixel(x, y, Mix(Argb(100, 102, 108), Argb(15, 15, 17), 0.5));
        }
}

// Quiet detail: a vent of short slots cut into the body (a dark line over a lit one).
void Vent(Bitmap32& b, int left, int right, int y, int slot, int pitch) {
    for (int x = left; x + slot <= right; x += pitch) {
        b.FillRect({x, y, x + slot, y + 1}, RecessShadow);
        b.FillRect({x, y + 1, x + slot, y + 2}, RecessLight);
    }
}
// A small screw head: a ring with a slot.
void Screw(Bitmap32& b, int cx, int cy) {
    b.FillRect({cx - 1, cy - 2, cx + 2, cy + 3}, Argb(22, 22, 25));
    b.FillRect({cx - 2, cy - 1, cx + 3, cy + 2}, Argb(22, 22, 25));
    b.FillRect({cx - 1, cy - 1, cx + 2, cy + 2}, Argb(86, 88, 94));
    b.FillRect({cx - 1, cy, cx + 2, cy + 1}, Argb(30, 30, 33));
}

const artwork::LogoColours LogoPaint = {Argb(232, 234, 238), Argb(150, 154, 162), Argb(255, 196, 112), Orange,
                                        Argb(12, 12, 14)};

// The window: a graphite body with recesses where the controls and the paint box sit.
void Background() {
    using halvaren::FormWidth, halvaren::FormHeight;
    Bitmap32 b(FormWidth, FormHeight, Argb(0, 0, 0));
    for (int y = 0; y < FormHeight; ++y)
        for (int x = 0; x < FormWidth; ++x)
            if (InsideRegion(x, y)) b.SetPixel(x, y, Mix(BodyTop, BodyBottom, y / (FormHeight - 1.0)));
    Rim(b);
    const artwork::LogoMask logo = artwork::MakeLogoMask("Halvaren", 3);
    artwork::DrawLogo(b, 14, 5, logo, LogoPaint);
    const int subtitleX = 14 + logo.Width + 8;
    Text(b, subtitleX, 19, "music disk", Argb(138, 140, 146));  // on the logotype's baseline
    Vent(b, subtitleX + TextWidth("music disk") + 6, 212, 23, 2, 4);
    Vent(b, 216, 264, 20, 3, 5);  // under the window buttons
    Groove(b, {17, 33, 265, 59}, PanelInk);                  // info panel
    Groove(b, {19, 59, 263, 65}, Argb(17, 17, 19));       // time slider
    Groove(b, {17, 73, 177, 89}, PanelInk);                  // transport buttons
    Groove(b, {189, 73, 261, 89}, PanelInk);                 // volume
    Groove(b, {22, 99, 261, 102}, PanelInk);                 // level indicator
    Groove(b, {19, 115, 263, 327}, Argb(44, 44, 44));     // the paint box
    b.FillRect({17, 329, 265, 345}, Argb(27, 27, 30));    // tab row
    Vent(b, 105, 178, 350, 4, 6);                            // under the tabs
    Screw(b, 12, 350);
    Screw(b, 269, 350);
    Save(b, "BACKGROUND");
}

// The one mark of the program: the logotype's H with its orange bar on a graphite tile.
const Color32 IconOutside = Argb(31, 32, 35);
Bitmap32 Mark() {
    Bitmap32 b(32, 32, IconOutside);
    Face(b, {1, 1, 31, 31}, Argb(76, 77, 82), Argb(36, 37, 40), Argb(150, 152, 160), Argb(14, 14, 16));
    const artwork::LogoMask h = artwork::MakeLogoMask("H", 3);
    artwork::DrawLogo(b, (32 - h.Width) / 2, (32 - h.Height) / 2, h, LogoPaint);
    return b;
}

// The window's icon for the window manager, and the same pixels as an SVG for the desktop entry (the
// tile's outside is left transparent there).
void AppIcon() {
    const Bitmap32 b = Mark();
    Save(b, "ICON");
    std::ofstream svg(OutDir + "/ICON.svg", std::ios::trunc);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 32 32\" "
           "shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width();) {
            const Color32 c = b.Pixel(x, y);
            int run = 1;
            while (x + run < b.Width() && b.Pixel(x + run, y) == c) ++run;
            if (c != IconOutside) {
                char fill[8];
                std::snprintf(fill, sizeof fill, "#%02x%02x%02x", RedOf(c), GreenOf(c), BlueOf(c));
                svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run << "\" height=\"1\" fill=\"" << fill << "\"/>\n";
            }
            x += run;
        }
    svg << "</svg>\n";
    if (!svg) {
        std::cerr << "make_artwork: cannot write ICON.svg\n";
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_artwork FONT OUTDIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> blob{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        LabelFont = std::make_unique<halvaren::Font>(blob.data(), blob.size());
    } catch (const std::runtime_error& e) {
        std::cerr << "make_artwork: " << argv[1] << " is no FONT blob (" << e.what() << ")\n";
        return 1;
    }
    LabelFont->Prepare();
    OutDir = argv[2];
    Background();
    Tab("AY", 78, "CHIP MUSIC");
    Tab("IT", 62, "TRACKERS");
    Tab("OWN", 54, "MY MUSIC");
    Tab("CRED", 51, "CREDITS");
    Button("PREV", 31, 16, PrevSymbol);
    Button("PLAY", 32, 16, PlaySymbol);
    Button("PAUSE", 31, 16, PauseSymbol);
    Button("STOP", 31, 16, StopSymbol);
    Button("NEXT", 31, 16, NextSymbol);
    Button("MINIMIZE", 23, 13, MinimizeSymbol);
    Button("CLOSE", 24, 13, CloseSymbol);
    Sliders();
    Info();
    Icons();
    AppIcon();
    return 0;
}
