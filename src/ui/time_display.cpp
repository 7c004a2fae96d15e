#include "ui/time_display.h"

#include <algorithm>

#include "ui/message_panel.h"

namespace halvaren {

namespace {
constexpr gfx::Color32 TimeColor = gfx::Argb(170, 172, 178);  // the tab labels' grey
constexpr int64_t MicrosecondsPerSecond = 1'000'000;
}  // namespace

std::string FormatPlayTime(int64_t microseconds, bool withHours) {
    const int64_t seconds = std::max<int64_t>(microseconds, 0) / MicrosecondsPerSecond;
    auto two = [](int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    if (withHours) return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two(seconds % 60);
}

std::string FormatPlayTimes(int64_t elapsedMicroseconds, int64_t totalMicroseconds) {
    const bool hours = totalMicroseconds >= 3600 * MicrosecondsPerSecond;
    return FormatPlayTime(elapsedMicroseconds, hours) + " / " + FormatPlayTime(totalMicroseconds, hours);
}

void TimeDisplay::Setup(const gfx::Bitmap32& background, Location place, int32_t width, int32_t height,
                        const Font& font) {
    background_.SetSize(width, height, 0xFF000000);
    background_.Mode = gfx::DrawMode::Opaque;
    background_.Draw(-place.Left, -place.Top, background);
    plain_.SetSize(width, height, 0xFF000000);
    plain_.Mode = gfx::DrawMode::Opaque;
    for (int32_t y = 0; y < height; ++y) plain_.FillRect(gfx::Rect{0, y, width, y + 1}, background_.Pixel(0, y));
    Place(place, width, height);
    font_ = &font;
    text_.clear();
    Paint();
}

void TimeDisplay::SetTime(int64_t elapsedMicroseconds, int64_t totalMicroseconds) {
    Show(FormatPlayTimes(elapsedMicroseconds, totalMicroseconds));
}

void TimeDisplay::Clear() { Show({}); }

void TimeDisplay::Show(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    Paint();
}

void TimeDisplay::Paint() {
    Buffer.Draw(0, 0, text_.empty() ? background_ : plain_);
    if (!text_.empty() && font_) {
        const int32_t width = MessagePanel::TextWidth(*font_, text_);
        // The digits stand on rows 0-6 of the font's cells: centred on the strip's middle row.
        MessagePanel::DrawText(Buffer, *font_, text_, (Width() - width + 1) / 2, (Height() - 7) / 2, TimeColor);
    }
    Flush();
}

}  // namespace halvaren
