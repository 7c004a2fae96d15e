// The window's size and shape. The shape is the union of sixteen rectangles (top, bottom, left, right;
// bottom and right exclusive), the rectangle (1, 1)-(281, 361) with its corners cut in steps. The
// window cuts itself to it and the artwork tool draws the skin's background and rim along it.
// Standard library only.
#pragma once

#include <array>

namespace halvaren {

constexpr int FormWidth = 282, FormHeight = 362;  // pixels

struct RegionRect {
    int Top, Bottom, Left, Right;
};

inline constexpr std::array<RegionRect, 16> WindowRegion = {{
    {1, 2, 11, 271},    {2, 3, 8, 274},     {3, 4, 6, 276},     {4, 5, 5, 277},
    {5, 6, 4, 278},     {6, 8, 3, 279},     {8, 11, 2, 280},    {11, 350, 1, 281},
    {350, 353, 2, 280}, {353, 355, 3, 279}, {355, 356, 4, 278}, {356, 357, 5, 277},
    {357, 358, 6, 276}, {358, 359, 7, 275}, {359, 360, 9, 273}, {360, 361, 12, 270},
}};

constexpr bool InsideRegion(int x, int y) {
    for (const RegionRect& r : WindowRegion)
        if (y >= r.Top && y < r.Bottom && x >= r.Left && x < r.Right) return true;
    return false;
}

}  // namespace halvaren
