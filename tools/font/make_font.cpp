// make_font SHEET OUT: turns the readable glyph sheet (one 9 x 9 grid of '#' and '.' per code 32..255)
// into the FONT resource: the tagged header (Width, Height as signed 8-bit values, a Boolean false that
// the font checks and otherwise ignores), 224 glyphs of Width x Height bytes (0 or 1), and a trailing
// zero byte.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_font SHEET OUT\n";
        return 2;
    }
    constexpr int Size = 9, First = 32, Count = 224;
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_font: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::vector<uint8_t>> glyphs(Count);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        std::cerr << argv[1] << ":" << lineNumber << ": " << why << "\n";
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.rfind("code ", 0) != 0) continue;
        const int code = std::stoi(line.substr(5));
        if (code < First || code >= First + Count) return fail("code outside 32..255");
        auto& glyph = glyphs[size_t(code - First)];
        if (!glyph.empty()) return fail("code given twice");
        for (int row = 0; row < Size; ++row) {
            if (!std::getline(in, line)) return fail("sheet ends inside a glyph");
            ++lineNumber;
            if (line.size() != Size) return fail("a glyph row has 9 characters");
            for (char c : line) {
                if (c != '#' && c != '.') return fail("a glyph row holds only '#' and '.'");
                glyph.push_back(c == '#');
            }
        }
    }
    std::vector<uint8_t> blob = {0x02, Size, 0x02, Size, 0x08};
    for (int i = 0; i < Count; ++i) {
        if (glyphs[size_t(i)].empty()) {
            lineNumber = 0;
            return fail("no glyph for code " + std::to_string(First + i));
        }
        blob.insert(blob.end(), glyphs[size_t(i)].begin(), glyphs[size_t(i)].end());
    }
    blob.push_back(0);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
    if (!out) {
        std::cerr << "make_font: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
