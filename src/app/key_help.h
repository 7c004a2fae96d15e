// The keys and what they do, as the program tells them: the help on the message panel (F1, ?), the
// text of `halvaren --help` and the KEYS section of the manual page are all this one table.
// Standard library only.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace halvaren {

struct KeyHelpEntry {
    const char* Keys;    // as printed: "Space, C"
    const char* Action;  // what they do, short enough for one line of the panel
};

std::span<const KeyHelpEntry> KeyHelp();

// The panel's pages: lines of "keys\taction" (the panel sets the action at its tab stop), at most
// `linesPerPage` a page, the entries spread evenly over as few pages as hold them.
std::vector<std::string> KeyHelpPages(size_t linesPerPage);

// For a terminal: one entry a line, the actions in one column after two spaces of indent.
std::string KeyHelpText();

}  // namespace halvaren
