// make_content: turns the content tables (UTF-8 text) into a C++ source of Windows-1251 tables.
//
//   make_content <chip music list> <tracker list> <credits> <lengths file> <output .cpp>
//
// A list line is "<file name> | <title> | <m:ss>"; '#' starts a comment line. The credits file has
// exactly 64 lines. The length texts must agree with the lengths the composition tool measured, so
// a song that changes cannot keep a stale length in the list.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// UTF-8 → Windows-1251, for the characters the collection uses; anything else is an error.
std::string ToCp1251(const std::string& text, const std::string& where) {
    static const std::map<unsigned, unsigned char> extra = {
        {0x0401, 0xA8}, {0x0451, 0xB8}, {0x00AB, 0xAB}, {0x00BB, 0xBB}, {0x2014, 0x97},
        {0x2013, 0x96}, {0x2116, 0xB9}, {0x00A9, 0xA9}, {0x2026, 0x85},
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        unsigned code;
        size_t length;
        if (b < 0x80) code = b, length = 1;
        else if ((b & 0xE0) == 0xC0) code = b & 0x1F, length = 2;
        else if ((b & 0xF0) == 0xE0) code = b & 0x0F, length = 3;
        else throw std::runtime_error(where + ": a character outside the Windows-1251 set");
        if (i + length > text.size()) throw std::runtime_error(where + ": broken UTF-8");
        for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 0x20 && code < 0x7F) out += char(code);
        else if (code >= 0x0410 && code <= 0x044F) out += char(0xC0 + (code - 0x0410));
        else if (auto e = extra.find(code); e != extra.end()) out += char(e->second);
        else throw std::runtime_error(where + ": character U+" + std::to_string(code) + " is not in the font's code page");
    }
    return out;
}

std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c >= 0x20 && c < 0x7F) out += char(c);
        else {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
    }
    return out + "\"";
}

std::string Trim(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\r"));
    s.erase(s.find_last_not_of(" \t\r") + 1);
    return s;
}

struct Entry {
    std::string file, title, length;
};

std::vector<Entry> ReadList(const std::string& path, const std::map<std::string, std::string>& lengths) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open");
    std::vector<Entry> out;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, title, length;
        std::getline(fields, file, '|');
        std::getline(fields, title, '|');
        std::getline(fields, length);
        Entry e{Trim(file), ToCp1251(Trim(title), where), Trim(length)};
        if (e.title.empty() || e.title.size() > 29) throw std::runtime_error(where + ": a title has 1 to 29 characters");
        const auto measured = lengths.find(e.file);
        if (measured == lengths.end()) throw std::runtime_error(where + ": " + e.file + " is not made by the composition tool");
        if (measured->second != e.length)
            throw std::runtime_error(where + ": " + e.file + " lasts " + measured->second + ", the list says " + e.length);
        out.push_back(e);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: make_content <chip music list> <tracker list> <credits> <lengths> <output .cpp>\n";
        return 2;
    }
    try {
        std::map<std::string, std::string> lengths;
        std::ifstream lengthFile(argv[4]);
        if (!lengthFile) throw std::runtime_error(std::string(argv[4]) + ": cannot open");
        for (std::string name, text, seconds; lengthFile >> name >> text >> seconds;) lengths[name] = text;

        const auto chip = ReadList(argv[1], lengths), tracker = ReadList(argv[2], lengths);
        if (chip.size() != 15 || tracker.size() != 14) throw std::runtime_error("the lists have 15 and 14 entries");
        std::vector<std::string> credits;
        std::ifstream creditsFile(argv[3]);
        std::string line;
        for (int number = 1; std::getline(creditsFile, line); ++number) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            credits.push_back(ToCp1251(line, std::string(argv[3]) + ":" + std::to_string(number)));
            if (credits.back().size() > 44) throw std::runtime_error(std::string(argv[3]) + ":" + std::to_string(number) + ": longer than 44 characters");
        }
        if (credits.size() != 64) throw std::runtime_error(std::string(argv[3]) + ": the credits have 64 lines");

        std::ostringstream out;
        out << "// Made by make_content from resources/content; do not edit.\n#include \"app/content.h\"\n\nnamespace halvaren {\n\n";
        auto list = [&](const char* name, const std::vector<Entry>& entries) {
            out << "const std::array<TContentEntry, " << entries.size() << "> " << name << " = {{\n";
            for (const Entry& e : entries) out << "    {" << Literal(e.file) << ", " << Literal(e.title) << ", " << Literal(e.length) << "},\n";
            out << "}};\n\n";
        };
        list("ChipMusicContent", chip);
        list("TrackerContent", tracker);
        out << "const std::array<const char*, 64> CreditsContent = {{\n";
        for (const std::string& c : credits) out << "    " << Literal(c) << ",\n";
        out << "}};\n\n}  // namespace halvaren\n";
        std::ofstream file(argv[5], std::ios::trunc);
        file << out.str();
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[5]);
    } catch (const std::exception& e) {
        std::cerr << "make_content: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
