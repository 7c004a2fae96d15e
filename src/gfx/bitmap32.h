// 32-bit ARGB bitmaps (0xAARRGGBB) with the operations the scenes, controls and info panel draw with.
//
// Blending is source-over of colours that are not premultiplied: the source alpha is first scaled by
// the bitmap's master alpha, a = (srcA × master + 127) div 255; the result's alpha is
// a + (dstA × (255 − a) + 127) div 255 and each channel the alpha-weighted mean
// (src × a × 255 + dst × dstA × (255 − a)) / (a × 255 + dstA × (255 − a)), rounded to nearest. Over an
// opaque destination this is (src × a + dst × (255 − a)) / 255; over a transparent one the source's
// colour at alpha a. Opaque drawing copies pixels as they are. Everything is clipped to the
// destination.
//
// Contract:
// - Errors (the whole room): only reading a built-in picture or the font fails: a BMP this loader does
//   not take, a damaged font or a resource the program does not have throws std::runtime_error naming
//   the fault. Drawing, the resource table and the window's shape never fail; nothing else throws.
// - Not thread-safe: one bitmap belongs to one thread (the window's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::gfx {

using Color32 = uint32_t;

constexpr Color32 Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Color32(a) << 24 | Color32(r) << 16 | Color32(g) << 8 | b;
}
constexpr uint8_t AlphaOf(Color32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedOf(Color32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(Color32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(Color32 c) { return uint8_t(c); }

struct Rect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // Right and Bottom exclusive
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

enum class DrawMode { Opaque, Blend };

class Bitmap32 {
public:
    Bitmap32() = default;
    Bitmap32(int width, int height, Color32 fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Rect Bounds() const { return {0, 0, width_, height_}; }
    const Color32* Bits() const { return pixels_.data(); }
    Color32* Bits() { return pixels_.data(); }

    // How this bitmap is drawn onto others.
    DrawMode Mode = DrawMode::Opaque;
    uint8_t MasterAlpha = 255;

    void SetSize(int width, int height, Color32 fill = 0);
    void Clear(Color32 color);
    void FillRect(const Rect& r, Color32 color);  // writes, no blending
    Color32 Pixel(int x, int y) const;            // 0 outside
    void SetPixel(int x, int y, Color32 color);   // clipped
    // Blends `color` in at its own alpha times `alpha` / 255.
    void BlendPixel(int x, int y, Color32 color, uint8_t alpha = 255);
    // An anti-aliased point at a sub-pixel position: the colour is spread over the up to four pixels
    // under it, weighted by the fractional parts (in 1/256 steps), and blended in. A point on whole
    // coordinates lands on one pixel.
    void PlotAA(float x, float y, Color32 color);

    // Draws `source` (all of it, or the part `from`) with its mode and master alpha at (x, y); true
    // when a pixel changed.
    bool Draw(int x, int y, const Bitmap32& source);
    bool Draw(int x, int y, const Bitmap32& source, const Rect& from);
    // Nearest-neighbour stretch of `from` of `source` into `to`, with the source's mode and master
    // alpha; each target pixel takes the source pixel under its centre.
    void Stretch(const Rect& to, const Bitmap32& source, const Rect& from);

private:
    int width_ = 0, height_ = 0;
    std::vector<Color32> pixels_;
};

// The bitmap as a 24-bit uncompressed BMP picture (bottom-up rows; alpha dropped).
std::vector<uint8_t> EncodeBmp24(const Bitmap32& bitmap);

// Reads a 24-bit uncompressed BMP picture (bottom-up or top-down) as opaque pixels. Throws
// std::runtime_error with the reason when the bytes are not such a picture.
Bitmap32 LoadBmp24(const uint8_t* data, size_t size);

}  // namespace halvaren::gfx
