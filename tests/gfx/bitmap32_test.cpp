/*
 * Checks the drawing and the BMP reading of Bitmap32 pixel by pixel against values worked out by
 * hand. Each test builds its own tiny bitmaps in memory, draws on them and reads single pixels
 * back, so no test depends on another or on an image file. Pixels next to the drawn area are
 * compared as well, which catches writes that spill over an edge. The BMP test assembles a file
 * byte by byte, decodes it, and then sends the result through the encoder and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "gfx/bitmap32.h"

using namespace halvaren::gfx;

namespace {
// Fully opaque, so plotting it on a transparent bitmap leaves the pixel's coverage as its alpha.
constexpr Color32 White = Argb(255, 255, 255);
constexpr Color32 Grey = Argb(44, 44, 44);
}  // namespace

TEST(Bitmap32, PlotOnWholeCoordinatesLandsOnOnePixel) {
    Bitmap32 b(4, 4, Grey);
    b.PlotAA(2.0f, 1.0f, Argb(255, 160, 64));
    EXPECT_EQ(b.Pixel(2, 1), Argb(255, 160, 64));
    // Counting every changed pixel shows that the three neighbours, whose weight is zero here,
    // were left alone.
    int touched = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) touched += b.Pixel(x, y) != Grey;
    EXPECT_EQ(touched, 1);
}

TEST(Bitmap32, PlotSpreadsOverFourPixelsByTheFractions) {
    Bitmap32 b(4, 4, 0);
    // Both fractions are one half, so each pixel gets 0.5 · 0.5 = 0.25 of the colour: 255 · 0.25 =
    // 63.75, rounded to 64.
    b.PlotAA(1.5f, 1.5f, White);
    for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) EXPECT_EQ(AlphaOf(b.Pixel(x, y)), 64) << x << "," << y;
    Bitmap32 c(4, 4, 0);
    c.PlotAA(1.25f, 2.0f, White);  // three quarters left, one quarter right, one row
    // 255 · 0.75 = 191.25 gives 191, and the remaining quarter gives 64. The whole y coordinate
    // leaves row 3 empty.
    EXPECT_EQ(AlphaOf(c.Pixel(1, 2)), 191);
    EXPECT_EQ(AlphaOf(c.Pixel(2, 2)), 64);
    EXPECT_EQ(c.Pixel(1, 3), 0u);
    // Clipped at the edges, and far away nothing at all.
    Bitmap32 d(2, 2, 0);
    // The point spreads over columns and rows -1 and 0, and only the quarter at (0,0) lies inside.
    d.PlotAA(-0.5f, -0.5f, White);
    EXPECT_EQ(AlphaOf(d.Pixel(0, 0)), 64);
    // There is nothing to compare here: the calls must simply return. NaN in particular has no
    // integer value, so it must be turned away before it becomes a pixel index.
    d.PlotAA(-800.0f, 1e9f, White);
    d.PlotAA(std::nanf(""), 0.0f, White);
}

TEST(Bitmap32, BlendingRounds) {
    Bitmap32 b(1, 1, Argb(0, 0, 0));
    b.BlendPixel(0, 0, Argb(255, 100, 1), 128);
    // a = 128: (255·128 + 127) / 255 = 128, (100·128 + 127) / 255 = 50, (1·128 + 127) / 255 = 1
    EXPECT_EQ(b.Pixel(0, 0), Argb(128, 50, 1, 255));
    Bitmap32 t(1, 1, 0);  // onto transparent: the source's colour at the source's alpha
    t.BlendPixel(0, 0, Argb(10, 20, 30, 200));
    EXPECT_EQ(t.Pixel(0, 0), Argb(10, 20, 30, 200));
    t.BlendPixel(0, 0, Argb(250, 20, 30, 255), 128);  // half over a mostly opaque pixel
    // Source alpha 255 at coverage 128 counts as 128; the old 200 keeps 127/255 of itself, which
    // is 100. Together that is 228.
    EXPECT_EQ(AlphaOf(t.Pixel(0, 0)), 128 + (200 * 127 + 127) / 255);
    // Colours are averaged by their alpha weights, 128 · 255 = 32640 for the new and 200 · 127 =
    // 25400 for the old. Half the sum is added before dividing, to round: 8443020 / 58040 gives
    // 145.
    EXPECT_EQ(RedOf(t.Pixel(0, 0)), (250 * 128 * 255 + 10 * 200 * 127 + (128 * 255 + 200 * 127) / 2) / (128 * 255 + 200 * 127));
}

TEST(Bitmap32, DrawOpaqueBlendedAndClipped) {
    Bitmap32 src(3, 2, Argb(200, 0, 0, 128));
    Bitmap32 dst(4, 4, Grey);
    // The source's alpha of 128 must arrive unchanged, which shows that the default mode copies
    // all four channels and does not mix with the grey.
    dst.Draw(2, 3, src);  // opaque copy, clipped to 2 × 1 pixels
    EXPECT_EQ(dst.Pixel(2, 3), Argb(200, 0, 0, 128));
    EXPECT_EQ(dst.Pixel(3, 3), Argb(200, 0, 0, 128));
    EXPECT_EQ(dst.Pixel(1, 3), Grey);
    EXPECT_EQ(dst.Pixel(2, 2), Grey);

    Bitmap32 over(4, 4, Grey);
    // Mode and master alpha are set on the source bitmap, and the destination's Draw obeys them.
    src.Mode = DrawMode::Blend;
    src.MasterAlpha = 0;
    over.Draw(0, 0, src);
    EXPECT_EQ(over.Pixel(0, 0), Grey);  // master alpha 0: nothing
    src.MasterAlpha = 255;
    src.Clear(Argb(200, 0, 0, 255));
    // The rectangle's right and bottom edges are exclusive, so this part is 3 × 1. Placed at x =
    // -1 it covers columns -1 to 1, leaving column 2 and row 1 grey.
    over.Draw(-1, 0, src, Rect{0, 1, 3, 2});  // the part (0,1)-(3,2) at (-1,0): its first pixel is clipped
    EXPECT_EQ(over.Pixel(0, 0), Argb(200, 0, 0));
    EXPECT_EQ(over.Pixel(1, 0), Argb(200, 0, 0));
    EXPECT_EQ(over.Pixel(2, 0), Grey);
    EXPECT_EQ(over.Pixel(0, 1), Grey);
}

TEST(Bitmap32, StretchSamplesTheNearestPixel) {
    Bitmap32 src(2, 1);
    src.SetPixel(0, 0, Argb(255, 0, 0));
    src.SetPixel(1, 0, Argb(0, 0, 255));
    Bitmap32 dst(6, 2, Grey);
    dst.Stretch(Rect{1, 0, 5, 2}, src, src.Bounds());  // 2 × 1 → 4 × 2
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(dst.Pixel(0, y), Grey);
        EXPECT_EQ(dst.Pixel(1, y), Argb(255, 0, 0));
        EXPECT_EQ(dst.Pixel(2, y), Argb(255, 0, 0));
        EXPECT_EQ(dst.Pixel(3, y), Argb(0, 0, 255));
        EXPECT_EQ(dst.Pixel(4, y), Argb(0, 0, 255));
        EXPECT_EQ(dst.Pixel(5, y), Grey);
    }
    dst.Stretch(Rect{-100, -100, 500, 500}, src, src.Bounds());  // clipped, no fault
    dst.Stretch(Rect{0, 0, 0, 5}, src, src.Bounds());              // empty: nothing
}

TEST(Bitmap32, LoadsTwentyFourBitBmp) {
    // 3 × 2, bottom-up: the first stored row is the picture's last.
    std::vector<uint8_t> f(54 + 2 * 12, 0);
    f[0] = 'B';
    f[1] = 'M';
    // The header fields are little-endian and the vector starts zeroed, so setting the low byte is
    // enough for these small values. They are the pixel offset, header size, width, height, planes
    // and bits per pixel.
    f[10] = 54;
    f[14] = 40;
    f[18] = 3;
    f[22] = 2;
    f[26] = 1;
    f[28] = 24;
    const uint8_t bottom[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // BGR: red, green, blue
    const uint8_t top[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
    std::copy(bottom, bottom + 9, f.begin() + 54);
    // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and 3 of padding, so
    // the second row starts at 54 + 12 = 66.
    std::copy(top, top + 9, f.begin() + 66);
    Bitmap32 b = LoadBmp24(f.data(), f.size());
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(b.Pixel(0, 1), Argb(255, 0, 0));
    EXPECT_EQ(b.Pixel(2, 1), Argb(0, 0, 255));
    EXPECT_EQ(b.Pixel(0, 0), Argb(255, 255, 255));
    EXPECT_EQ(b.Pixel(2, 0), Argb(128, 128, 128));

    auto topDown = f;
    // A negative height means the rows are stored top first. In two's complement -2 is FE FF FF
    // FF, and the first stored row, starting with red, becomes row 0.
    topDown[22] = 0xFE;  // height -2
    topDown[23] = topDown[24] = topDown[25] = 0xFF;
    EXPECT_EQ(LoadBmp24(topDown.data(), topDown.size()).Pixel(0, 0), Argb(255, 0, 0));

    // Encoding and reading again gives the same picture.
    const auto again = EncodeBmp24(b);
    const Bitmap32 c = LoadBmp24(again.data(), again.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(c.Pixel(x, y), b.Pixel(x, y));

    auto cut = f;
    // 60 bytes keep the whole header but only 6 of the 24 bytes of pixel data.
    cut.resize(60);
    EXPECT_THROW(LoadBmp24(cut.data(), cut.size()), std::runtime_error);
    auto eightBit = f;
    eightBit[28] = 8;
    EXPECT_THROW(LoadBmp24(eightBit.data(), eightBit.size()), std::runtime_error);
    EXPECT_THROW(LoadBmp24(f.data(), 10), std::runtime_error);
}
