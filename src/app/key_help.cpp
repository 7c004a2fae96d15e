/*
 * Holds the one table of keys and hands it out as it stands, as pages for the panel or as aligned
 * text for a terminal, so an entry changed here changes in all three. The table is static, so the
 * span stays valid.
 */
#include "app/key_help.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace halvaren {

namespace {

// Grouped for the panel's two pages: playing first, then the list and the window.
constexpr std::array<KeyHelpEntry, 19> Keys = {{
    {"X", "play"},
    {"Space, C", "pause / resume"},
    {"V", "stop"},
    {"B, Page Down", "next song"},
    {"Z, Page Up", "previous song"},
    {"Comma, Period", "5 s back / forward"},
    {"R", "repeat off, one song, list"},
    {"S", "shuffle on / off"},
    {"Media keys", "as the buttons do"},
    {"Left, Right, wheel", "volume (Ctrl: finer)"},
    {"Up, Down", "move the cursor"},
    {"Enter", "play the cursor's title"},
    {"Double-click", "play that title"},
    {"Delete", "remove from MY MUSIC"},
    {"Ctrl+Tab", "next tab (Shift: back)"},
    {"Ctrl+D", "double size on / off"},
    {"Ctrl+Plus, Minus", "zoom 1x, 2x, 3x"},
    {"F1, ?", "these keys"},
    {"Esc", "quit, or close a message"},
}};

}  // namespace

std::span<const KeyHelpEntry> KeyHelp() { return Keys; }

std::vector<std::string> KeyHelpPages(size_t linesPerPage) {
    // Zero lines would divide by zero below.
    linesPerPage = std::max<size_t>(linesPerPage, 1);
    const size_t pages = (Keys.size() + linesPerPage - 1) / linesPerPage;
    // Dividing again by the page count evens the pages out: 19 entries at 8 lines need 3 pages,
    // which then hold 7, 7 and 5 instead of 8, 8 and 3.
    const size_t perPage = (Keys.size() + pages - 1) / pages;
    std::vector<std::string> result;
    for (size_t i = 0; i < Keys.size(); ++i) {
        if (i % perPage == 0) result.emplace_back();
        std::string& page = result.back();
        if (!page.empty()) page += '\n';
        page += std::string(Keys[i].Keys) + '\t' + Keys[i].Action;
    }
    return result;
}

std::string KeyHelpText() {
    size_t width = 0;
    for (const KeyHelpEntry& k : Keys) width = std::max(width, std::strlen(k.Keys));
    std::string text;
    for (const KeyHelpEntry& k : Keys) {
        const std::string keys = k.Keys;
        // The widest keys text has 18 characters, so actions start 20 after the indent; "X" gets
        // 19 spaces.
        text += "  " + keys + std::string(width + 2 - keys.size(), ' ') + k.Action + "\n";
    }
    return text;
}

}  // namespace halvaren
