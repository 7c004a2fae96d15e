// The built-in font: its format, coverage, rows, columns and advances as the program relies on them,
// and the differences between letters that a reader needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "gfx/font.h"
#include "gfx/resources.h"
#include "support/program_font.h"

using namespace halvaren;

namespace {

// Windows-1251 bytes of a UTF-8 literal's Cyrillic letters (А..я map to 192..255).
std::string Cp1251(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) out.push_back(char(c >= U'А' && c <= U'я' ? 192 + (c - U'А') : c));
    return out;
}

const TPFont& Font() { return test::ProgramFont(); }

int Advance(char32_t c) { return Font().Symbol(uint8_t(Cp1251(std::u32string(1, c))[0]))->Advance; }

}  // namespace

TEST(Font, ResourceFormat) {
    const auto r = gfx::FindResource("FONT");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Size, 18150u);
    EXPECT_EQ(r->Data[0], 0x02);
    EXPECT_EQ(r->Data[1], 9);
    EXPECT_EQ(r->Data[4], 0x08);
    for (size_t i = 5; i < 18149; ++i) ASSERT_LE(r->Data[i], 1) << i;
    EXPECT_FALSE(gfx::FindResource("NO_SUCH"));
    EXPECT_EQ(Font().Width, 9);
    EXPECT_EQ(Font().Height, 9);
    EXPECT_EQ(Font().Symbols.size(), 224u);
}

TEST(Font, AdvancesOfEveryClass) {
    const struct {
        std::u32string chars;
        int advance;
    } classes[] = {
        {U"1CJLcrГгс", 5}, {U"ft-=", 4}, {U":.,()'j", 3}, {U"Iil!", 2}, {U"ДЩЫЮдщыю", 7}, {U"Фф", 8},
        {U"023456789ABDEFGHKMNOPQRSTUVWXYZabdeghkmnopqsuvwxyz&?АБВЕЖЗИЙКЛМНОПРСТУХЦЧШЪЬЭЯабвежзийклмнопртухцчшъьэя", 6},
        {U"\"#/@[]_", 1},
    };
    for (const auto& c : classes)
        for (char32_t ch : c.chars) EXPECT_EQ(Advance(ch), c.advance) << std::string(1, char(ch < 128 ? ch : '?')) << " " << uint32_t(ch);
    EXPECT_EQ(Font().Symbol(168)->Advance, 1);  // Ё and ё have no glyph
    EXPECT_EQ(Font().Symbol(184)->Advance, 1);
    EXPECT_EQ(Font().Symbol(' ')->Advance, 4);
}

TEST(Font, MeasuringText) {
    EXPECT_EQ(Font().TextWidth(""), 0);
    EXPECT_EQ(Font().CountPoints(""), 0u);
    EXPECT_EQ(Font().TextWidth("     "), 20);
    EXPECT_EQ(Font().CountPoints("     "), 0u);
    EXPECT_EQ(Font().TextWidth("#"), 1);
    EXPECT_EQ(Font().CountPoints("#"), 0u);
    EXPECT_EQ(Font().TextWidth("1:00"), 5 + 3 + 6 + 6);
    EXPECT_EQ(Font().CountPoints("Il"), Font().Symbol('I')->Points.size() + Font().Symbol('l')->Points.size());
    EXPECT_EQ(Font().TextWidth(std::string(1, '\x07')), 1);  // control codes: a blank of advance 1
}

TEST(Font, CoverageRowsAndColumns) {
    std::set<int> carrying = {33, 38, 39, 40, 41, 44, 45, 46, 61, 63};
    for (int c = 48; c <= 58; ++c) carrying.insert(c);
    for (int c = 65; c <= 90; ++c) carrying.insert(c);
    for (int c = 97; c <= 122; ++c) carrying.insert(c);
    for (int c = 192; c <= 255; ++c) carrying.insert(c);
    const std::string descenders = "Qgjpqy,()" + Cp1251(U"ДЦЩдруфцщ");
    for (int code = 32; code < 256; ++code) {
        const TPFontSymbol& s = *Font().Symbol(uint8_t(code));
        ASSERT_EQ(!s.Points.empty(), carrying.count(code) == 1) << code;
        if (s.Points.empty()) continue;
        float left = 9, right = -1, top = 9, bottom = -1;
        for (const auto& p : s.Points) {
            left = std::min(left, p.X);
            right = std::max(right, p.X);
            top = std::min(top, p.Y);
            bottom = std::max(bottom, p.Y);
        }
        EXPECT_EQ(left, code == '1' || code == ':' ? 1 : 0) << code;
        EXPECT_LE(right, 6) << code;
        const bool descends = descenders.find(char(code)) != std::string::npos;
        EXPECT_TRUE(descends ? bottom == 7 || bottom == 8 : bottom <= 6) << code << " ends on row " << bottom;
        const bool small = (code >= 'a' && code <= 'z') || code >= 224;
        const bool capitalOrDigit = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || (code >= 192 && code < 224);
        EXPECT_TRUE(!small || top >= 2) << code;
        EXPECT_TRUE(!capitalOrDigit || top == 0) << code;
    }
    // Points run row by row, left to right.
    const auto& a = Font().Symbol('A')->Points;
    for (size_t i = 1; i < a.size(); ++i) EXPECT_TRUE(a[i - 1].Y < a[i].Y || (a[i - 1].Y == a[i].Y && a[i - 1].X < a[i].X));
}

TEST(Font, HeaderVariantsAndDamage) {
    auto make = [](std::vector<uint8_t> header, size_t glyphBytes) {
        header.resize(header.size() + glyphBytes, 0);
        return header;
    };
    const auto wide = make({0x03, 2, 0, 0x04, 3, 0, 0, 0, 0x09}, 224 * 6);  // 16- and 32-bit integers, flag true
    TPFont f(wide.data(), wide.size());
    EXPECT_EQ(f.Width, 2);
    EXPECT_EQ(f.Height, 3);
    f.Prepare();
    EXPECT_EQ(f.Symbol('A')->Advance, 1);

    const auto badTag = make({0x05, 9, 0x02, 9, 0x08}, 224 * 81);
    EXPECT_THROW(TPFont(badTag.data(), badTag.size()), std::runtime_error);
    const auto badFlag = make({0x02, 9, 0x02, 9, 0x02}, 224 * 81);
    EXPECT_THROW(TPFont(badFlag.data(), badFlag.size()), std::runtime_error);
    const auto shortGlyphs = make({0x02, 9, 0x02, 9, 0x08}, 224 * 81 - 1);
    EXPECT_THROW(TPFont(shortGlyphs.data(), shortGlyphs.size()), std::runtime_error);
    EXPECT_THROW(TPFont("NO_SUCH"), std::runtime_error);

    // A glyph whose only pixels are in column 0 advances 2.
    auto one = make({0x02, 9, 0x02, 9, 0x08}, 224 * 81);
    one[5 + ('x' - 32) * 81 + 9 * 4] = 1;
    TPFont g(one.data(), one.size());
    g.Prepare();
    EXPECT_EQ(g.Symbol('x')->Advance, 2);
}

namespace {

int TopRow(uint8_t code) {
    int top = 9;
    for (const auto& p : Font().Symbol(code)->Points) top = std::min(top, int(p.Y));
    return top;
}

}  // namespace

TEST(Font, SmallLettersWithAscendersStandTaller) {
    // Letters with ascenders and the dotted ones rise above every letter of the bare x-height, so l is
    // no dotless i, d no a, h no n and b no ь.
    const std::string tall = "bdfhiklt", bare = "acegmnopqrsuvwxyz";
    for (char t : tall)
        for (char b : bare) EXPECT_LT(TopRow(uint8_t(t)), TopRow(uint8_t(b))) << t << " against " << b;
}

TEST(Font, NoTwoLettersShareAPictureButTwinCapitals) {
    // Latin and Cyrillic capitals of one shape may share their picture; every other pair must differ.
    const std::string twins[] = {"A" + Cp1251(U"А"), "B" + Cp1251(U"В"), "E" + Cp1251(U"Е"), "H" + Cp1251(U"Н"),
                                 "K" + Cp1251(U"К"), "M" + Cp1251(U"М"), "O" + Cp1251(U"О"), "P" + Cp1251(U"Р"),
                                 "T" + Cp1251(U"Т"), "X" + Cp1251(U"Х"), "C" + Cp1251(U"С")};
    auto isTwin = [&](int a, int b) {
        for (const auto& t : twins)
            if ((uint8_t(t[0]) == a && uint8_t(t[1]) == b) || (uint8_t(t[0]) == b && uint8_t(t[1]) == a)) return true;
        return false;
    };
    auto samePicture = [](const TPFontSymbol& a, const TPFontSymbol& b) {
        if (a.Points.size() != b.Points.size()) return false;
        for (size_t i = 0; i < a.Points.size(); ++i)
            if (a.Points[i].X != b.Points[i].X || a.Points[i].Y != b.Points[i].Y) return false;
        return true;
    };
    for (int a = 33; a < 256; ++a) {
        const TPFontSymbol& sa = *Font().Symbol(uint8_t(a));
        if (sa.Points.empty()) continue;
        for (int b = a + 1; b < 256; ++b) {
            if (isTwin(a, b)) continue;
            EXPECT_FALSE(samePicture(sa, *Font().Symbol(uint8_t(b)))) << a << " and " << b;
        }
    }
}
