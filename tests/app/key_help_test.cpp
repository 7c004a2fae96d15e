// The one table of keys and the three places that tell it: `halvaren --help` (the real program), the
// manual page and the message panel's pages, which must fit the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/key_help.h"
#include "platform/window.h"
#include "ui/message_panel.h"
#include "support/program_font.h"
#include "support/shell_run.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(KeyHelp, TheProgramsHelpListsEveryKey) {
    FILE* pipe = popen((ShellQuote(PlayerProgram()) + " --help").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << output;
    const std::vector<std::string> lines = Lines(output);
    // Each entry on a line of its own, its keys indented and its action after them; the actions in one column.
    size_t column = 0;
    for (const KeyHelpEntry& k : KeyHelp()) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("  " + std::string(k.Keys) + "  ") && l.ends_with(k.Action);
        });
        ASSERT_NE(line, lines.end()) << k.Keys << " is missing from:\n" << output;
        const size_t at = line->size() - std::string(k.Action).size();
        if (column == 0) column = at;
        EXPECT_EQ(at, column) << *line;
    }
}

// The manual page's KEYS section holds the table's entries in its order, and nothing else.
TEST(KeyHelp, TheManualPageListsEveryKey) {
    std::ifstream in(ManPage());
    ASSERT_TRUE(in) << ManPage();
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t start = page.find("\n.SH KEYS\n");
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    std::string expected = "\n.SH KEYS\n";
    for (const KeyHelpEntry& k : KeyHelp()) expected += ".TP\n.B " + std::string(k.Keys) + "\n" + k.Action + "\n";
    EXPECT_EQ(section.substr(0, section.find("\n.PP\n") + 1), expected);
    EXPECT_EQ(page.find("README"), std::string::npos) << "an installation carries no README";
}

// The panel's pages hold every entry once, in order, each on one line of the panel, the keys short of
// the actions' column.
TEST(KeyHelp, ThePanelsPagesFit) {
    const Font& font = test::ProgramFont();
    const std::vector<std::string> pages = KeyHelpPages(MessagePanel::MaxTextLines);
    EXPECT_EQ(pages.size(), (KeyHelp().size() + MessagePanel::MaxTextLines - 1) / MessagePanel::MaxTextLines);
    const int32_t width = MessagePanel::LineWidth(244);
    size_t entry = 0;
    for (const std::string& page : pages) {
        const std::vector<std::string> set = MessagePanel::Wrap(font, page, width);
        EXPECT_LE(set.size(), MessagePanel::MaxTextLines);
        for (const std::string& line : set) {
            ASSERT_LT(entry, KeyHelp().size());
            const KeyHelpEntry& k = KeyHelp()[entry++];
            EXPECT_EQ(line, std::string(k.Keys) + "\t" + k.Action) << "on one line of the panel";
            EXPECT_LT(MessagePanel::TextWidth(font, std::string(k.Keys) + " "), MessagePanel::TabStop) << k.Keys;
        }
    }
    EXPECT_EQ(entry, KeyHelp().size());
    EXPECT_EQ(KeyHelpPages(100).size(), 1u);
    EXPECT_EQ(KeyHelpPages(0).size(), KeyHelp().size()) << "at least one line a page";
}
