/*
 * Stores pixels row by row in one vector and draws into it with clipping. The blending paths scale
 * the source alpha first and then go through Over, while opaque drawing copies pixels together
 * with their alpha. Draw clips once and then works on whole rows; Stretch picks a source pixel for
 * each target pixel. The two BMP functions convert between this layout and 24-bit files, whose
 * rows are padded and stored in blue, green, red order.
 */
#include "gfx/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace halvaren::gfx {

namespace {

// Divides by 255, rounding to nearest: 128 × 128 = 16384 gives 64.
inline uint32_t Div255(uint32_t x) { return (x + 127) / 255; }

// Source-over of `src` at alpha `a` onto `dst`, both not premultiplied: the result's alpha is
// a + dstA × (255 − a) / 255 and its colour the alpha-weighted mean, so a transparent destination takes
// the source's colour unchanged.
inline Color32 Over(Color32 dst, Color32 src, uint32_t a) {
    // Also keeps total below from being zero when the destination is transparent too.
    if (a == 0) return dst;
    const uint32_t dstA = AlphaOf(dst);
    if (a == 255 || dstA == 0) return (src & 0x00FFFFFF) | a << 24;
    // Example: red 200 at alpha 128 over opaque red 0 has weights 32640 and 32385, total 65025,
    // which gives red 100 and alpha 128 + 127 = 255.
    const uint32_t dstWeight = dstA * (255 - a);  // of 255 × 255
    const uint32_t srcWeight = a * 255;
    const uint32_t total = srcWeight + dstWeight;
    auto mix = [&](uint32_t s, uint32_t d) { return uint8_t((s * srcWeight + d * dstWeight + total / 2) / total); };
    return Argb(mix(RedOf(src), RedOf(dst)), mix(GreenOf(src), GreenOf(dst)), mix(BlueOf(src), BlueOf(dst)),
                   uint8_t(a + Div255(dstA * (255 - a))));
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift, because a promoted int would have bit 31 as its sign.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

}  // namespace

Bitmap32::Bitmap32(int width, int height, Color32 fill) { SetSize(width, height, fill); }

// Negative sizes become 0. Every pixel is overwritten with the fill, and pointers taken from
// Bits() earlier may no longer be valid.
void Bitmap32::SetSize(int width, int height, Color32 fill) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(size_t(width_) * size_t(height_), fill);
}

void Bitmap32::Clear(Color32 color) { std::fill(pixels_.begin(), pixels_.end(), color); }

void Bitmap32::FillRect(const Rect& r, Color32 color) {
    const int l = std::max(0, r.Left), t = std::max(0, r.Top), rr = std::min(width_, r.Right), b = std::min(height_, r.Bottom);
    for (int y = t; y < b; ++y) std::fill_n(&pixels_[size_t(y) * size_t(width_) + size_t(l)], std::max(0, rr - l), color);
}

Color32 Bitmap32::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Bitmap32::SetPixel(int x, int y, Color32 color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[size_t(y) * size_t(width_) + size_t(x)] = color;
}

void Bitmap32::BlendPixel(int x, int y, Color32 color, uint8_t alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Color32& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
    p = Over(p, color, Div255(uint32_t(AlphaOf(color)) * alpha));
}

void Bitmap32::PlotAA(float x, float y, Color32 color) {
    // Rejects NaN, infinities and far-off points before the conversion to integers; the margin
    // lets through points that still touch an edge, and BlendPixel clips the rest.
    if (!std::isfinite(x) || !std::isfinite(y) || x < -2 || y < -2 || x > float(width_) + 1 || y > float(height_) + 1) return;
    const int32_t fx = int32_t(std::lround(x * 256.0f)), fy = int32_t(std::lround(y * 256.0f));  // 24.8
    // The shift rounds down for negative values too: x = -0.25 is -64 in 24.8, so x0 is -1 and wx
    // is 192, giving pixel 0 three quarters of the weight.
    const int x0 = fx >> 8, y0 = fy >> 8;
    const uint32_t wx = uint32_t(fx & 255), wy = uint32_t(fy & 255);
    // The four weights add up to 65536. At (2.25, 3.5) wx is 64 and wy 128, so the weights are
    // 24576, 8192, 24576, 8192 and the alphas 96, 32, 96, 32.
    const uint32_t weights[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};  // of 65536
    const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        if (!weights[i]) continue;
        const uint32_t alpha = (weights[i] * 255 + 32768) >> 16;
        BlendPixel(x0 + dx[i], y0 + dy[i], color, uint8_t(alpha));
    }
}

bool Bitmap32::Draw(int x, int y, const Bitmap32& source) { return Draw(x, y, source, source.Bounds()); }

bool Bitmap32::Draw(int x, int y, const Bitmap32& source, const Rect& from) {
    // Clip the source rectangle to the source, then to this bitmap, once; the rows then run without
    // checks: an opaque row is compared and copied whole, a blended one skips its clear pixels.
    int left = std::max(0, from.Left), top = std::max(0, from.Top);
    int right = std::min(source.width_, from.Right), bottom = std::min(source.height_, from.Bottom);
    // Whatever is cut from the source's left or top moves the target by the same amount, so the
    // remaining pixels stay in place.
    x += left - from.Left;
    y += top - from.Top;
    if (x < 0) left -= x, x = 0;
    if (y < 0) top -= y, y = 0;
    // Example: 10 columns drawn at x = -3 onto a width of 5 give left 3, x 0 and right 8, so 5
    // columns are copied.
    right = std::min(right, left + width_ - x);
    bottom = std::min(bottom, top + height_ - y);
    if (right <= left || bottom <= top) return false;
    const size_t count = size_t(right - left);
    bool changed = false;
    for (int sy = top; sy < bottom; ++sy) {
        const Color32* s = &source.pixels_[size_t(sy) * size_t(source.width_) + size_t(left)];
        Color32* d = &pixels_[size_t(y + sy - top) * size_t(width_) + size_t(x)];
        if (source.Mode == DrawMode::Opaque) {
            // Comparing first keeps the result honest: a row that is already equal does not count
            // as a change.
            if (std::memcmp(d, s, count * sizeof(Color32)) != 0) {
                std::memcpy(d, s, count * sizeof(Color32));
                changed = true;
            }
            continue;
        }
        if (source.MasterAlpha == 0) return false;
        for (size_t i = 0; i < count; ++i) {
            if (AlphaOf(s[i]) == 0) continue;
            const Color32 drawn = Over(d[i], s[i], Div255(uint32_t(AlphaOf(s[i])) * source.MasterAlpha));
            // Blending can give back the same pixel, for instance when the scaled alpha rounds to
            // 0, so the result is compared rather than assumed to differ.
            changed = changed || drawn != d[i];
            d[i] = drawn;
        }
    }
    return changed;
}

void Bitmap32::Stretch(const Rect& to, const Bitmap32& source, const Rect& from) {
    if (to.Width() <= 0 || to.Height() <= 0 || from.Width() <= 0 || from.Height() <= 0) return;
    for (int ty = std::max(0, to.Top); ty < std::min(height_, to.Bottom); ++ty) {
        // Maps the centre of the target row: (2i + 1) × from height / (2 × to height), in 64 bits
        // against overflow. Shrinking 8 rows to 4 picks rows 1, 3, 5 and 7. Counting from to.Top,
        // not from the clipped start, keeps the picture still when its top is cut off.
        const int sy = from.Top + int((int64_t(ty - to.Top) * 2 + 1) * from.Height() / (2 * int64_t(to.Height())));
        // `from` is not clipped to the source; target pixels that map outside it are left
        // untouched.
        if (sy < 0 || sy >= source.height_) continue;
        for (int tx = std::max(0, to.Left); tx < std::min(width_, to.Right); ++tx) {
            const int sx = from.Left + int((int64_t(tx - to.Left) * 2 + 1) * from.Width() / (2 * int64_t(to.Width())));
            if (sx < 0 || sx >= source.width_) continue;
            const Color32 s = source.pixels_[size_t(sy) * size_t(source.width_) + size_t(sx)];
            Color32& d = pixels_[size_t(ty) * size_t(width_) + size_t(tx)];
            if (source.Mode == DrawMode::Opaque) d = s;
            else d = Over(d, s, Div255(uint32_t(AlphaOf(s)) * source.MasterAlpha));
        }
    }
}

std::vector<uint8_t> EncodeBmp24(const Bitmap32& b) {
    const int w = b.Width(), h = b.Height();
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
    // padding and the header fields not set below, including compression 0 for uncompressed.
    std::vector<uint8_t> f(54 + stride * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    put32(34, uint32_t(stride * size_t(h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color32 c = b.Pixel(x, y);
            // A positive height means bottom-up rows, so y = 0 goes into the last row of the file.
            uint8_t* p = &f[54 + size_t(h - 1 - y) * stride + size_t(x) * 3];
            p[0] = BlueOf(c);
            p[1] = GreenOf(c);
            p[2] = RedOf(c);
        }
    return f;
}

Bitmap32 LoadBmp24(const uint8_t* data, size_t size) {
    // The size check comes first, so the fixed header fields read below lie inside the data.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') throw std::runtime_error("not a BMP picture");
    const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
    if (header < 40) throw std::runtime_error("unsupported BMP header");
    const int32_t width = int32_t(Le32(data + 18)), rawHeight = int32_t(Le32(data + 22));
    if (Le16(data + 28) != 24 || Le32(data + 30) != 0) throw std::runtime_error("only uncompressed 24-bit BMP pictures");
    if (width <= 0 || rawHeight == 0 || width > 16384 || std::abs(rawHeight) > 16384) throw std::runtime_error("bad BMP size");
    const int height = std::abs(rawHeight);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // The offset is compared first, because size - offset would wrap around if it were larger.
    // Checking before the bitmap is made also avoids allocating for a truncated file.
    if (offset > size || size - offset < stride * size_t(height)) throw std::runtime_error("BMP picture cut short");
    Bitmap32 bmp(width, height);
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = data + offset + stride * size_t(row);
        const int y = rawHeight > 0 ? height - 1 - row : row;  // bottom-up unless the height is negative
        // File bytes run blue, green, red; Argb's default alpha makes each pixel opaque.
        for (int x = 0; x < width; ++x, p += 3) bmp.SetPixel(x, y, Argb(p[2], p[1], p[0]));
    }
    return bmp;
}

}  // namespace halvaren::gfx
