// The built-in font: its format, coverage, rows, columns and advances as the program relies on them,
// and the differences between letters that a reader needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "gfx/font.h"
#include "gfx/resources.h"
#include "module/module_file.h"
#include "support/program_font.h"

using namespace halvaren;

namespace {

const Font& TheFont() { return test::ProgramFont(); }
const FontSymbol& Glyph(char32_t c) { return *TheFont().Glyph(c); }
int Advance(char32_t c) { return Glyph(c).Advance; }
const FontSymbol* AtPosition(int position) { return TheFont().Symbols[size_t(position - Font::FirstCode)].get(); }

// The character that a glyph position stands for: the byte of that value, as a file's text is read.
char32_t CharacterAt(int position) {
    const std::string text = FileTextToUtf8(std::string(1, char(position)));
    size_t at = 0;
    const char32_t c = NextCharacter(text, at);
    EXPECT_EQ(at, text.size()) << position;
    return c;
}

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
    EXPECT_EQ(TheFont().Width, 9);
    EXPECT_EQ(TheFont().Height, 9);
    EXPECT_EQ(TheFont().Symbols.size(), 224u);
}

TEST(Font, AdvancesOfEveryClass) {
    const struct {
        std::u32string Chars;
        int Advance;
    } classes[] = {
        {U"1CJLcrГгс", 5}, {U"ft-=", 4}, {U":.,()'j", 3}, {U"Iil!", 2}, {U"ДЩЫЮдщыю", 7}, {U"Фф", 8},
        {U"023456789ABDEFGHKMNOPQRSTUVWXYZabdeghkmnopqsuvwxyz&?АБВЕЖЗИЙКЛМНОПРСТУХЦЧШЪЬЭЯабвежзийклмнопртухцчшъьэя", 6},
        // Signs the resource leaves empty, drawn by the program's own glyphs.
        {U"[]", 3}, {U"\"", 4}, {U"#/_", 6}, {U"@", 7},
    };
    for (const auto& c : classes)
        for (char32_t ch : c.Chars) EXPECT_EQ(Advance(ch), c.Advance) << std::string(1, char(ch < 128 ? ch : '?')) << " " << uint32_t(ch);
    // Ё and ё, empty in the resource, are drawn as Е and е.
    EXPECT_EQ(Glyph(U'Ё').Points.size(), Glyph(U'Е').Points.size());
    EXPECT_EQ(Glyph(U'ё').Points.size(), Glyph(U'е').Points.size());
    EXPECT_EQ(Advance(U'ё'), Advance(U'е'));
    EXPECT_EQ(Advance(' '), 4);
}

TEST(Font, MeasuringText) {
    EXPECT_EQ(TheFont().TextWidth(""), 0);
    EXPECT_EQ(TheFont().CountPoints(""), 0u);
    EXPECT_EQ(TheFont().TextWidth("     "), 20);
    EXPECT_EQ(TheFont().CountPoints("     "), 0u);
    EXPECT_EQ(TheFont().TextWidth("#"), 6);
    EXPECT_EQ(TheFont().CountPoints("#"), 16u);  // the program's own glyph: two bars across two
    EXPECT_EQ(TheFont().CountPoints("_"), 5u);
    EXPECT_EQ(TheFont().TextWidth("1:00"), 5 + 3 + 6 + 6);
    EXPECT_EQ(TheFont().CountPoints("Il"), Glyph('I').Points.size() + Glyph('l').Points.size());
    EXPECT_EQ(TheFont().TextWidth(std::string(1, '\x07')), 1);  // control codes: a blank of advance 1
    // UTF-8: a character of two bytes is one glyph; a broken sequence is a '?' per byte that starts none.
    EXPECT_EQ(TheFont().TextWidth("Фа"), Advance(U'Ф') + Advance(U'а'));
    EXPECT_EQ(TheFont().CountPoints("Фа"), Glyph(U'Ф').Points.size() + Glyph(U'а').Points.size());
    EXPECT_EQ(TheFont().TextWidth("\xD0"), Advance('?'));
    EXPECT_EQ(TheFont().TextWidth("\xD0\x41"), Advance('?') + Advance('A'));
    EXPECT_EQ(TheFont().TextWidth("\xFF\xFE"), 2 * Advance('?'));
}

TEST(Font, ReadingUtf8) {
    const struct {
        std::string Text;
        std::u32string Characters;
    } cases[] = {
        {"", U""},
        {"Az\x7F", U"Az\x7F"},
        {"\xD0\x90\xD1\x8F", U"Ая"},                     // two bytes
        {"\xE2\x84\x96\xE2\x82\xAC", U"№€"},             // three
        {"\xF0\x9F\x8E\xB5", U"\U0001F3B5"},              // four
        {"\xD0", U"\uFFFD"},                                // cut short at the end
        {"\xD0\x41", U"\uFFFDA"},                           // cut short by an ASCII byte, which stays
        {"\x80\xBF", U"\uFFFD\uFFFD"},                      // continuation bytes alone
        {"\xFF\xF8", U"\uFFFD\uFFFD"},                      // bytes that start nothing
        {"\xC1\x81", U"\uFFFD"},                            // an overlong 'A': one character
        {"\xE0\x80\xAF", U"\uFFFD"},                        // an overlong '/'
        {"\xED\xA0\x80", U"\uFFFD"},                        // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD"},                    // past U+10FFFF
    };
    for (const auto& c : cases) {
        std::u32string read;
        for (size_t at = 0; at < c.Text.size();) read += NextCharacter(c.Text, at);
        EXPECT_EQ(read, c.Characters) << testing::PrintToString(c.Text);
        EXPECT_EQ(CharacterCount(c.Text), c.Characters.size()) << testing::PrintToString(c.Text);
    }
}

// The glyph map and the reading of a file's text agree: every glyph position is the glyph of the
// character its byte value reads as; a Latin letter with a mark is drawn as its plain letter; a
// character without a glyph is drawn as '?', a control code not.
TEST(Font, GlyphMap) {
    for (int position = Font::FirstCode; position < Font::FirstCode + Font::GlyphCount; ++position) {
        if (position == 0x98) continue;  // a byte without a character: its glyph is never drawn
        EXPECT_EQ(TheFont().Glyph(CharacterAt(position)), AtPosition(position)) << position;
    }
    EXPECT_EQ(CharacterAt(0x98), U'\uFFFD');
    for (char32_t none : {U'\uFFFD', U'\u0080', U'\u009F', U'Ω', U'×', U'÷', U'\u0180', U'中', U'\U0001F3B5', U'\U0010FFFF'})
        EXPECT_EQ(TheFont().Glyph(none), &Glyph('?')) << uint32_t(none);
    const std::pair<char32_t, char> marked[] = {{U'À', 'A'}, {U'é', 'e'}, {U'Ñ', 'N'}, {U'ß', 's'}, {U'ÿ', 'y'},
                                                {U'Ą', 'A'}, {U'ł', 'l'}, {U'ő', 'o'}, {U'Ž', 'Z'}, {U'ſ', 's'}};
    for (const auto& [letter, plain] : marked) EXPECT_EQ(TheFont().Glyph(letter), &Glyph(plain)) << uint32_t(letter);
    for (char32_t control : {U'\0', U'\t', U'\n', U'\x1F'}) EXPECT_EQ(TheFont().Glyph(control), nullptr);
    EXPECT_EQ(TheFont().Glyph(' '), AtPosition(32));
}

TEST(Font, CoverageRowsAndColumns) {
    std::set<int> carrying = {33, 38, 39, 40, 41, 44, 45, 46, 61, 63};
    for (int c = 48; c <= 58; ++c) carrying.insert(c);
    for (int c = 65; c <= 90; ++c) carrying.insert(c);
    for (int c = 97; c <= 122; ++c) carrying.insert(c);
    for (int c = 192; c <= 255; ++c) carrying.insert(c);
    // The signs the resource leaves empty carry the program's own glyphs, which keep no such rules.
    const std::string signs = "\"#$%*+/;<>@[\\]^_`{|}~";
    for (char c : signs) carrying.insert(c);
    carrying.insert(168);  // Ё and ё, drawn as Е and е
    carrying.insert(184);
    const std::u32string descenders = U"Qgjpqy,()ДЦЩдруфцщ";
    for (int code = 32; code < 256; ++code) {
        const FontSymbol& s = *AtPosition(code);
        ASSERT_EQ(!s.Points.empty(), carrying.count(code) == 1) << code;
        if (s.Points.empty() || (code < 128 && signs.find(char(code)) != std::string::npos)) continue;
        float left = 9, right = -1, top = 9, bottom = -1;
        for (const auto& p : s.Points) {
            left = std::min(left, p.X);
            right = std::max(right, p.X);
            top = std::min(top, p.Y);
            bottom = std::max(bottom, p.Y);
        }
        EXPECT_EQ(left, code == '1' || code == ':' ? 1 : 0) << code;
        EXPECT_LE(right, 6) << code;
        const bool descends = descenders.find(CharacterAt(code)) != std::u32string::npos;
        EXPECT_TRUE(descends ? bottom == 7 || bottom == 8 : bottom <= 6) << code << " ends on row " << bottom;
        const bool small = (code >= 'a' && code <= 'z') || code >= 224;
        const bool capitalOrDigit = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || (code >= 192 && code < 224);
        EXPECT_TRUE(!small || top >= 2) << code;
        EXPECT_TRUE(!capitalOrDigit || top == 0) << code;
    }
    // Points run row by row, left to right.
    const auto& a = Glyph('A').Points;
    for (size_t i = 1; i < a.size(); ++i) EXPECT_TRUE(a[i - 1].Y < a[i].Y || (a[i - 1].Y == a[i].Y && a[i - 1].X < a[i].X));
}

TEST(Font, HeaderVariantsAndDamage) {
    auto make = [](std::vector<uint8_t> header, size_t glyphBytes) {
        header.resize(header.size() + glyphBytes, 0);
        return header;
    };
    const auto wide = make({0x03, 2, 0, 0x04, 3, 0, 0, 0, 0x09}, 224 * 6);  // 16- and 32-bit integers, flag true
    Font f(wide.data(), wide.size());
    EXPECT_EQ(f.Width, 2);
    EXPECT_EQ(f.Height, 3);
    f.Prepare();
    EXPECT_EQ(f.Glyph('A')->Advance, 1);

    const auto badTag = make({0x05, 9, 0x02, 9, 0x08}, 224 * 81);
    EXPECT_THROW(Font(badTag.data(), badTag.size()), std::runtime_error);
    const auto badFlag = make({0x02, 9, 0x02, 9, 0x02}, 224 * 81);
    EXPECT_THROW(Font(badFlag.data(), badFlag.size()), std::runtime_error);
    const auto shortGlyphs = make({0x02, 9, 0x02, 9, 0x08}, 224 * 81 - 1);
    EXPECT_THROW(Font(shortGlyphs.data(), shortGlyphs.size()), std::runtime_error);
    EXPECT_THROW(Font("NO_SUCH"), std::runtime_error);

    // A glyph whose only pixels are in column 0 advances 2.
    auto one = make({0x02, 9, 0x02, 9, 0x08}, 224 * 81);
    one[5 + ('x' - 32) * 81 + 9 * 4] = 1;
    Font g(one.data(), one.size());
    g.Prepare();
    EXPECT_EQ(g.Glyph('x')->Advance, 2);
}

namespace {

int TopRow(char32_t c) {
    int top = 9;
    for (const auto& p : Glyph(c).Points) top = std::min(top, int(p.Y));
    return top;
}

}  // namespace

TEST(Font, SmallLettersWithAscendersStandTaller) {
    // Letters with ascenders and the dotted ones rise above every letter of the bare x-height, so l is
    // no dotless i, d no a, h no n and b no ь.
    const std::string tall = "bdfhiklt", bare = "acegmnopqrsuvwxyz";
    for (char t : tall)
        for (char b : bare) EXPECT_LT(TopRow(char32_t(t)), TopRow(char32_t(b))) << t << " against " << b;
}

TEST(Font, NoTwoLettersShareAPictureButTwinCapitals) {
    // Latin and Cyrillic capitals of one shape may share their picture; every other pair must differ.
    const std::u32string twins[] = {U"AА", U"BВ", U"EЕ", U"HН", U"KК", U"MМ", U"OО", U"PР", U"TТ", U"XХ", U"CС",
                                  U"ЁE", U"ЁЕ", U"ёе"};  // Ё and ё are drawn as Е and е
    auto isTwin = [&](int a, int b) {
        const char32_t ca = CharacterAt(a), cb = CharacterAt(b);
        for (const auto& t : twins)
            if ((t[0] == ca && t[1] == cb) || (t[0] == cb && t[1] == ca)) return true;
        return false;
    };
    auto samePicture = [](const FontSymbol& a, const FontSymbol& b) {
        if (a.Points.size() != b.Points.size()) return false;
        for (size_t i = 0; i < a.Points.size(); ++i)
            if (a.Points[i].X != b.Points[i].X || a.Points[i].Y != b.Points[i].Y) return false;
        return true;
    };
    for (int a = 33; a < 256; ++a) {
        const FontSymbol& sa = *AtPosition(a);
        if (sa.Points.empty()) continue;
        for (int b = a + 1; b < 256; ++b) {
            if (isTwin(a, b)) continue;
            EXPECT_FALSE(samePicture(sa, *AtPosition(b))) << a << " and " << b;
        }
    }
}
