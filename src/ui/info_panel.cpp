/*
 * Renders a song's icon and title into an off-screen bitmap once, in SetSong, and then composes
 * each frame from it in Paint. Paint is also the clock: a call moves the cross-fade, or else the
 * ticker of a long title, one step, so extra calls speed the animation up. Setup must run first,
 * since it sizes the title bitmaps and supplies the font.
 */
#include "ui/info_panel.h"

#include <cmath>

namespace halvaren {

using gfx::Bitmap32;
using gfx::Argb;
using gfx::DrawMode;
using gfx::Rect;

namespace {
constexpr gfx::Color32 TitleColor = Argb(44, 44, 44);
constexpr int TitleX = 23;     // where the title starts in the title bitmaps
constexpr int StaticWidth = 234;  // columns shown when the title stands still
}  // namespace

void InfoPanel::Setup(const std::array<std::string, 3>& names, Location place, Font& font) {
    Setup(LoadPicture(names[0]), LoadPicture(names[1]), LoadPicture(names[2]), place, font);
}

void InfoPanel::Setup(Bitmap32 background, Bitmap32 trackerIcon, Bitmap32 chipIcon, Location place, Font& font) {
    Background = std::move(background);
    Icons = {std::move(trackerIcon), std::move(chipIcon)};
    Place(place, Background.Width(), Background.Height());
    for (Bitmap32* b : {&TitleBitmap, &OldTitleBitmap}) {
        b->SetSize(500, 18, 0);
        b->Mode = DrawMode::Blend;
    }
    Title.clear();
    IconIndex = 0;
    TitleFont = &font;
    TitleFont->Prepare();
    Fade = Tick = Offset = 0;
}

void InfoPanel::SetSong(const std::string& title, uint8_t iconIndex) {
    // What the panel showed last, at the strength it had.
    OldTitleBitmap.Clear(0);
    OldTitleBitmap.MasterAlpha = 255;
    OldTitleBitmap.Draw(0, 0, TitleBitmap, Rect{0, 0, 17, 15});
    // The snapshot must be taken before Offset and TitleBitmap are reset. It copies the columns
    // that were visible, so a ticker stopped halfway fades out from where it stood.
    OldTitleBitmap.Draw(TitleX, 0, TitleBitmap, Rect{Offset + TitleX, 0, Offset + 257, 18});

    Fade = 50;
    Tick = 0;
    Offset = 0;
    Title = title;
    IconIndex = iconIndex;

    TitleBitmap.Clear(0);
    TitleBitmap.MasterAlpha = 0;
    Icons[iconIndex ? 1 : 0].Mode = DrawMode::Opaque;
    TitleBitmap.Draw(0, 0, Icons[iconIndex ? 1 : 0]);
    int32_t x = TitleX;
    for (size_t at = 0; at < title.size();) {
        const FontSymbol* g = TitleFont->Glyph(NextCharacter(title, at));
        if (!g) {
            x += 2;
            continue;
        }
        for (const FloatPoint& p : g->Points) {
            // Each font point becomes a 2 × 2 block: point (3, 4) at x = 23 fills from (29, 8).
            const int px = x + 2 * int(std::nearbyint(p.X)), py = 2 * int(std::nearbyint(p.Y));
            TitleBitmap.FillRect(Rect{px, py, px + 2, py + 2}, TitleColor);
        }
        x += 2 * g->Advance;
    }
    TextWidth = x - TitleX;
    const int32_t d = TextWidth - 211;
    // Hold, run left, hold, run back. For TextWidth 300, d is 89 and Period 379: still to tick 99,
    // moving to 189, still to 289, then back.
    Phases = {{{0, 99}, {100, d + 100}, {d + 101, d + 200}, {d + 201, 2 * d + 201}}};
    Period = std::max(1, 2 * d + 201);
    Paint();
}

void InfoPanel::Paint() {
    Buffer.Draw(0, 0, Background);
    if (!Title.empty()) {
        if (Fade > 0) {
            Buffer.Draw(8, 7, OldTitleBitmap, Rect{0, 0, StaticWidth, 18});
            // Set after the old title is drawn, so it takes effect one tick later: at Fade 30 the
            // old title is drawn at 155 and the new one at 100.
            OldTitleBitmap.MasterAlpha = uint8_t(5 * Fade);
            TitleBitmap.MasterAlpha = uint8_t(5 * (50 - Fade));
            Buffer.Draw(8, 7, TitleBitmap, Rect{0, 0, StaticWidth, 18});
            --Fade;
        } else if (TextWidth < StaticWidth) {
            Buffer.Draw(8, 7, TitleBitmap, Rect{0, 0, StaticWidth, 18});
        } else {
            const int32_t d = TextWidth - 211;
            int32_t a = 0;
            if (Tick >= Phases[3].first) a = Period - Tick;
            else if (Tick >= Phases[2].first) a = d;
            else if (Tick >= Phases[1].first) a = Tick - 100;
            Offset = a;
            Tick = (Tick + 1) % Period;
            Buffer.Draw(8, 7, TitleBitmap, Rect{0, 0, 17, 15});
            Buffer.Draw(31, 7, TitleBitmap, Rect{a + TitleX, 0, a + 257, 18});
        }
    }
    Flush();
}

}  // namespace halvaren
