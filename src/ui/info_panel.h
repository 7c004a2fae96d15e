// The info panel: the kind icon and the title of the song being played, written in the bitmap font at
// twice its size; a new title cross-fades over the old one in 50 ticks, a title too long for the strip
// runs as a ticker. The window calls Paint on every 20 ms tick; that call drives fade and ticker.
#pragma once

#include <array>
#include <string>

#include "gfx/font.h"
#include "ui/controls.h"

namespace halvaren {

class InfoPanel : public Control {
public:
    // Names: the background (INFO), the tracker icon (IT), the chip-music icon (AY). Prepares the font.
    void Setup(const std::array<std::string, 3>& names, Location place, Font& font);
    void Setup(gfx::Bitmap32 background, gfx::Bitmap32 trackerIcon, gfx::Bitmap32 chipIcon, Location place,
               Font& font);
    // A new title (UTF-8; empty: none) with its icon: 1 chip music, 0 tracker module.
    void SetSong(const std::string& title, uint8_t iconIndex);
    void Paint() override;

    gfx::Bitmap32 Background;
    std::array<gfx::Bitmap32, 2> Icons;
    gfx::Bitmap32 TitleBitmap, OldTitleBitmap;  // 500 × 18, drawn blended
    std::string Title;
    uint8_t IconIndex = 0;
    Font* TitleFont = nullptr;
    int32_t TextWidth = 0;
    int32_t Offset = 0;
    std::array<std::pair<int32_t, int32_t>, 4> Phases{};
    int32_t Period = 1;
    int32_t Fade = 0;
    int32_t Tick = 0;
};

}  // namespace halvaren
