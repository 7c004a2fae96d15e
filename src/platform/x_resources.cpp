/*
 * Reads one integer setting from the X server's resource text over a connection of its own, opened
 * and closed within the call.
 */
#include "x_resources.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace halvaren::platform {

int XftDpi() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int dpi = 0;
    if (const char* resources = XResourceManagerString(display)) {
        const std::string text(resources);
        for (size_t at = 0; (at = text.find("Xft.dpi:", at)) != std::string::npos; at += 8) {
            // Counts only at a line's start, so a longer key ending in the same characters is
            // passed over.
            if (at == 0 || text[at - 1] == '\n') {
                dpi = std::atoi(text.c_str() + at + 8);
                break;
            }
        }
    }
    XCloseDisplay(display);
    return dpi;
}

}  // namespace halvaren::platform
