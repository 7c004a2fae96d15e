// make_content: turns the content tables (UTF-8 text) into a C++ source of the same texts.
//
//   make_content <chip music list> <tracker list> <credits> <lengths file> <output .cpp>
//
// A list line is "<file name> | <title> | <m:ss>"; '#' starts a comment line. The credits file has
// exactly 64 lines. The length texts must agree with the lengths the composition tool measured, so
// a song that changes cannot keep a stale length in the list. Titles and credits are kept as UTF-8,
// as the program holds every text; which characters the font draws, the collection's tests check.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The characters of a text, which must be well-formed UTF-8 without control characters.
size_t CheckedCharacters(const std::string& text, const std::string& where) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        unsigned code;
        size_t length;
        if (b < 0x80) code = b, length = 1;
        else if (b >= 0xC2 && b <= 0xDF) code = b & 0x1F, length = 2;
        else if ((b & 0xF0) == 0xE0) code = b & 0x0F, length = 3;
        else if (b >= 0xF0 && b <= 0xF4) code = b & 0x07, length = 4;
        else throw std::runtime_error(where + ": broken UTF-8");
        if (i + length > text.size()) throw std::runtime_error(where + ": broken UTF-8");
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw std::runtime_error(where + ": broken UTF-8");
            code = code << 6 | (next & 0x3F);
        }
        const unsigned shortest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (code < shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            throw std::runtime_error(where + ": broken UTF-8");
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            throw std::runtime_error(where + ": a control character (U+" + std::to_string(code) + ")");
        i += length;
    }
    return characters;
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
    std::string File, Title, Length;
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
        Entry e{Trim(file), Trim(title), Trim(length)};
        const size_t characters = CheckedCharacters(e.Title, where);
        if (characters == 0 || characters > 29) throw std::runtime_error(where + ": a title has 1 to 29 characters");
        const auto measured = lengths.find(e.File);
        if (measured == lengths.end()) throw std::runtime_error(where + ": " + e.File + " is not made by the composition tool");
        if (measured->second != e.Length)
            throw std::runtime_error(where + ": " + e.File + " lasts " + measured->second + ", the list says " + e.Length);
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
            const std::string where = std::string(argv[3]) + ":" + std::to_string(number);
            if (CheckedCharacters(line, where) > 44) throw std::runtime_error(where + ": longer than 44 characters");
            credits.push_back(line);
        }
        if (credits.size() != 64) throw std::runtime_error(std::string(argv[3]) + ": the credits have 64 lines");

        std::ostringstream out;
        out << "// Made by make_content from resources/content; do not edit.\n#include \"app/content.h\"\n\nnamespace halvaren {\n\n";
        auto list = [&](const char* name, const std::vector<Entry>& entries) {
            out << "const std::array<ContentEntry, " << entries.size() << "> " << name << " = {{\n";
            for (const Entry& e : entries) out << "    {" << Literal(e.File) << ", " << Literal(e.Title) << ", " << Literal(e.Length) << "},\n";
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
