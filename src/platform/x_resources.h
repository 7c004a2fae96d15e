// What the X server's resource database says (kept apart: Xlib's macros clash with our names).
#pragma once

namespace halvaren::platform {

// Xft.dpi, which desktops set for their scaling; 0 without an X server or without the resource.
int XftDpi();

}  // namespace halvaren::platform
