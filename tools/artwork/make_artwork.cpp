// make_artwork FONT OUTDIR: draws the window's background and every control picture of Halvaren's dark
// skin, and writes each as a 24-bit BMP named by its resource name (BACKGROUND, PLAY_NORMAL, ...).
// The labels are written with the program's own font (the FONT blob made from the glyph sheet).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bitmap32.h"

using namespace halvaren::platform;

namespace {

std::vector<uint8_t> Font;  // the FONT blob: 5 header bytes, then 224 glyphs of 9 × 9
std::string OutDir;

bool GlyphPixel(uint8_t code, int x, int y) {
    if (code < 32) return false;
    return Font[5 + size_t(code - 32) * 81 + size_t(y) * 9 + size_t(x)] != 0;
}
int Advance(uint8_t code) {
    if (code == ' ') return 4;
    for (int x = 8; x >= 0; --x)
        for (int y = 0; y < 9; ++y)
            if (GlyphPixel(code, x, y)) return x + 2;
    return 1;
}
int TextWidth(const std::string& s, int scale = 1) {
    int w = 0;
    for (char c : s) w += Advance(uint8_t(c)) * scale;
    return w;
}
void Text(Bitmap32& b, int x, int y, const std::string& s, TColor32 c, int scale = 1) {
    for (char ch : s) {
        const uint8_t code = uint8_t(ch);
        for (int gy = 0; gy < 9; ++gy)
            for (int gx = 0; gx < 9; ++gx)
                if (GlyphPixel(code, gx, gy)) b.FillRect({x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale}, c);
        x += Advance(code) * scale;
    }
}

TColor32 Mix(TColor32 a, TColor32 b, double t) {
    auto m = [t](uint8_t p, uint8_t q) { return uint8_t(std::lround(p + (q - p) * t)); };
    return Color32(m(RedOf(a), RedOf(b)), m(GreenOf(a), GreenOf(b)), m(BlueOf(a), BlueOf(b)));
}

// A vertical gradient over a rectangle.
void Gradient(Bitmap32& b, Rect r, TColor32 top, TColor32 bottom) {
    for (int y = r.Top; y < r.Bottom; ++y)
        b.FillRect({r.Left, y, r.Right, y + 1}, Mix(top, bottom, r.Height() > 1 ? double(y - r.Top) / (r.Height() - 1) : 0));
}

// A rectangle with corners cut by one pixel, a light top edge and a dark bottom edge.
void Face(Bitmap32& b, Rect r, TColor32 top, TColor32 bottom, TColor32 light, TColor32 dark) {
    Gradient(b, r, top, bottom);
    b.FillRect({r.Left + 1, r.Top, r.Right - 1, r.Top + 1}, light);
    b.FillRect({r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom}, dark);
    b.FillRect({r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, Mix(light, dark, 0.5));
    b.FillRect({r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, dark);
    for (int x : {r.Left, r.Right - 1})
        for (int y : {r.Top, r.Bottom - 1}) b.SetPixel(x, y, Mix(top, bottom, 0.5));
}

// A recessed groove: dark inside, a shadow above and a light line below.
void Groove(Bitmap32& b, Rect r, TColor32 inside) {
    b.FillRect(r, inside);
    b.FillRect({r.Left, r.Top - 1, r.Right, r.Top}, Color32(14, 16, 20));
    b.FillRect({r.Left - 1, r.Top, r.Left, r.Bottom}, Color32(14, 16, 20));
    b.FillRect({r.Left, r.Bottom, r.Right + 1, r.Bottom + 1}, Color32(70, 76, 92));
    b.FillRect({r.Right, r.Top, r.Right + 1, r.Bottom}, Color32(70, 76, 92));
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

// ---- symbols on the transport and window buttons, drawn centred in a w × h face

using Symbol = void (*)(Bitmap32&, int cx, int cy, TColor32);

void TriangleRight(Bitmap32& b, int x, int cy, int half, TColor32 c) {
    for (int i = 0; i <= half; ++i) b.FillRect({x + i, cy - half + i, x + i + 1, cy + half - i + 1}, c);
}
void TriangleLeft(Bitmap32& b, int x, int cy, int half, TColor32 c) {
    for (int i = 0; i <= half; ++i) b.FillRect({x - i, cy - half + i, x - i + 1, cy + half - i + 1}, c);
}
void PlaySymbol(Bitmap32& b, int cx, int cy, TColor32 c) { TriangleRight(b, cx - 2, cy, 4, c); }
void PauseSymbol(Bitmap32& b, int cx, int cy, TColor32 c) {
    b.FillRect({cx - 4, cy - 4, cx - 1, cy + 5}, c);
    b.FillRect({cx + 1, cy - 4, cx + 4, cy + 5}, c);
}
void StopSymbol(Bitmap32& b, int cx, int cy, TColor32 c) { b.FillRect({cx - 4, cy - 4, cx + 4, cy + 4}, c); }
void NextSymbol(Bitmap32& b, int cx, int cy, TColor32 c) {
    TriangleRight(b, cx - 6, cy, 4, c);
    TriangleRight(b, cx - 1, cy, 4, c);
    b.FillRect({cx + 4, cy - 4, cx + 6, cy + 5}, c);
}
void PrevSymbol(Bitmap32& b, int cx, int cy, TColor32 c) {
    b.FillRect({cx - 6, cy - 4, cx - 4, cy + 5}, c);
    TriangleLeft(b, cx + 1, cy, 4, c);
    TriangleLeft(b, cx + 6, cy, 4, c);
}
void MinimizeSymbol(Bitmap32& b, int cx, int cy, TColor32 c) { b.FillRect({cx - 4, cy + 2, cx + 4, cy + 4}, c); }
void CloseSymbol(Bitmap32& b, int cx, int cy, TColor32 c) {
    for (int i = -3; i <= 3; ++i) {
        b.FillRect({cx + i, cy + i, cx + i + 2, cy + i + 1}, c);
        b.FillRect({cx + i, cy - i, cx + i + 2, cy - i + 1}, c);
    }
}

const TColor32 Orange = Color32(255, 160, 64);

void Button(const std::string& name, int w, int h, Symbol symbol) {
    const struct {
        const char* suffix;
        TColor32 top, bottom, light, dark, sign;
        int shift;
    } states[] = {
        {"_NORMAL", Color32(70, 76, 92), Color32(46, 50, 62), Color32(104, 112, 132), Color32(22, 24, 30), Color32(196, 204, 220), 0},
        {"_HOVER", Color32(88, 96, 116), Color32(58, 64, 80), Color32(132, 142, 166), Color32(24, 26, 34), Color32(255, 255, 255), 0},
        {"_CLICK", Color32(34, 37, 46), Color32(48, 52, 64), Color32(22, 24, 30), Color32(86, 92, 110), Orange, 1},
    };
    for (const auto& s : states) {
        Bitmap32 b(w, h, Color32(30, 33, 41));
        Face(b, {0, 0, w, h}, s.top, s.bottom, s.light, s.dark);
        symbol(b, w / 2 + s.shift, h / 2 + s.shift, s.sign);
        Save(b, name + s.suffix);
    }
}

void Tab(const std::string& name, int w, const std::string& label) {
    const struct {
        const char* suffix;
        TColor32 top, bottom, text;
    } states[] = {
        {"_NORMAL", Color32(52, 57, 70), Color32(36, 39, 49), Color32(150, 158, 176)},
        {"_HOVER", Color32(66, 72, 88), Color32(46, 50, 62), Color32(240, 244, 255)},
        {"_SELECTED", Color32(44, 44, 44), Color32(36, 38, 46), Orange},
    };
    for (const auto& s : states) {
        Bitmap32 b(w, 16, Color32(30, 33, 41));
        Gradient(b, {0, 0, w, 15}, s.top, s.bottom);
        b.FillRect({1, 15, w - 1, 16}, Color32(18, 20, 25));
        b.FillRect({0, 0, 1, 15}, Color32(22, 24, 30));
        b.FillRect({w - 1, 0, w, 15}, Color32(22, 24, 30));
        if (std::string(s.suffix) == "_SELECTED") b.FillRect({1, 0, w - 1, 2}, Orange);
        Text(b, (w - TextWidth(label)) / 2, 4, label, s.text);
        Save(b, name + s.suffix);
    }
}

// The kind icons on the info panel's display: a chip with pins, and a page of tracker rows.
void Icons() {
    const TColor32 lcd = Color32(166, 190, 176), ink = Color32(44, 44, 44);
    Bitmap32 ay(17, 15, lcd);
    ay.FillRect({4, 3, 13, 12}, ink);
    for (int y = 4; y < 12; y += 2) {
        ay.FillRect({2, y, 4, y + 1}, ink);
        ay.FillRect({13, y, 15, y + 1}, ink);
    }
    ay.FillRect({6, 5, 11, 10}, lcd);
    ay.FillRect({7, 6, 10, 9}, ink);
    Save(ay, "AY");
    Bitmap32 it(17, 15, lcd);
    it.FillRect({2, 1, 15, 14}, ink);
    it.FillRect({3, 2, 14, 13}, lcd);
    for (int y = 3; y < 13; y += 2) {
        it.FillRect({4, y, 7, y + 1}, ink);
        it.FillRect({8, y, 10, y + 1}, ink);
        it.FillRect({11, y, 13, y + 1}, y % 4 == 3 ? ink : lcd);
    }
    Save(it, "IT");
}

void Info() {
    Bitmap32 b(248, 26, Color32(20, 22, 28));
    Gradient(b, {2, 2, 246, 24}, Color32(176, 200, 186), Color32(146, 170, 156));
    b.FillRect({2, 2, 246, 3}, Color32(110, 130, 118));  // inner shadow
    b.FillRect({2, 2, 3, 24}, Color32(120, 140, 128));
    b.FillRect({0, 25, 248, 26}, Color32(70, 76, 92));
    Save(b, "INFO");
}

void Sliders() {
    // Volume: a wedge that grows to the right.
    Bitmap32 empty(72, 16, Color32(30, 33, 41)), full(72, 16, Color32(30, 33, 41));
    for (int x = 0; x < 72; ++x) {
        const int height = 3 + x * 10 / 71;
        const Rect bar{x, 13 - height, x + 1, 13};
        empty.FillRect(bar, Color32(52, 57, 70));
        const double t = x / 71.0;
        full.FillRect(bar, t < 0.6 ? Mix(Color32(64, 200, 120), Color32(230, 220, 80), t / 0.6)
                                   : Mix(Color32(230, 220, 80), Orange, (t - 0.6) / 0.4));
    }
    Save(empty, "VOLUME_EMPTY");
    Save(full, "VOLUME_FULL");

    Bitmap32 timeEmpty(244, 6, Color32(18, 20, 25)), timeFull(244, 6);
    timeEmpty.FillRect({0, 1, 244, 5}, Color32(40, 44, 54));
    Gradient(timeFull, {0, 0, 244, 6}, Color32(120, 210, 255), Color32(40, 110, 190));
    timeFull.FillRect({0, 0, 244, 1}, Color32(190, 236, 255));
    Save(timeEmpty, "TIME_EMPTY");
    Save(timeFull, "TIME_FULL");

    // The level indicator: green in the middle, red at both ends, so it reads outwards from the centre.
    Bitmap32 indEmpty(239, 3, Color32(26, 28, 34)), indFull(239, 3);
    for (int x = 0; x < 239; ++x) {
        const double t = std::abs(x - 119) / 119.0;
        indFull.FillRect({x, 0, x + 1, 3}, t < 0.65 ? Mix(Color32(60, 210, 110), Color32(240, 220, 70), t / 0.65)
                                                   : Mix(Color32(240, 220, 70), Color32(240, 70, 50), (t - 0.65) / 0.35));
        if (x % 3 == 2) indFull.FillRect({x, 0, x + 1, 3}, Mix(indFull.Pixel(x, 1), Color32(0, 0, 0), 0.35));
    }
    indEmpty.FillRect({119, 0, 120, 3}, Color32(60, 64, 76));
    Save(indEmpty, "IND_EMPTY");
    Save(indFull, "IND_FULL");
}

// The window: a dark body with recesses where the controls and the paint box sit.
void Background() {
    Bitmap32 b(282, 362, Color32(0, 0, 0));
    Gradient(b, {0, 0, 282, 362}, Color32(50, 55, 68), Color32(24, 26, 33));
    b.FillRect({1, 1, 281, 2}, Color32(96, 104, 124));      // rim light
    b.FillRect({1, 360, 281, 361}, Color32(12, 13, 17));    // rim shadow
    b.FillRect({1, 2, 2, 360}, Color32(80, 86, 104));
    b.FillRect({280, 2, 281, 360}, Color32(16, 17, 22));
    Text(b, 14, 5, "Halvaren", Color32(190, 214, 240), 2);
    Text(b, 14 + TextWidth("Halvaren", 2) + 6, 12, "music disk", Color32(120, 132, 156));
    Groove(b, {17, 33, 265, 59}, Color32(20, 22, 28));      // info panel
    Groove(b, {19, 59, 263, 65}, Color32(18, 20, 25));      // time slider
    Groove(b, {17, 73, 177, 89}, Color32(20, 22, 28));      // transport buttons
    Groove(b, {189, 73, 261, 89}, Color32(20, 22, 28));     // volume
    Groove(b, {22, 99, 261, 102}, Color32(20, 22, 28));     // level indicator
    Groove(b, {19, 115, 263, 327}, Color32(44, 44, 44));    // the paint box
    b.FillRect({17, 329, 265, 345}, Color32(26, 28, 35));   // tab row
    Save(b, "BACKGROUND");
}

}  // namespace

// The window's icon for the window manager: the info display and a level meter on the body colour.
void AppIcon() {
    Bitmap32 b(32, 32, Color32(24, 26, 32));
    Face(b, {1, 1, 31, 31}, Color32(58, 64, 78), Color32(36, 40, 50), Color32(96, 104, 122), Color32(16, 18, 22));
    Gradient(b, {5, 5, 27, 13}, Color32(176, 200, 186), Color32(146, 170, 156));
    Text(b, 7, 6, "H", Color32(40, 48, 44));
    const int bars[] = {5, 9, 7, 12, 10, 6};
    for (int i = 0; i < 6; ++i) Gradient(b, {5 + 4 * i, 27 - bars[i], 8 + 4 * i, 27}, Orange, Color32(90, 200, 80));
    Save(b, "ICON");
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_artwork FONT OUTDIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (Font.size() < 5 + 224 * 81) {
        std::cerr << "make_artwork: " << argv[1] << " is no FONT blob\n";
        return 1;
    }
    OutDir = argv[2];
    Background();
    Tab("AY", 78, "Chip music");
    Tab("IT", 62, "Trackers");
    Tab("CRED", 106, "Credits");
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
