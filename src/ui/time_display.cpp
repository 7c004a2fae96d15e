/*
 * Formats play times and paints them centred on a strip of the window. Setup comes first, as it
 * prepares the two backdrops and the font that Paint uses. SetTime and Clear both go through Show,
 * which repaints only when the string differs.
 */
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
    // 3,723 seconds give "1:02:03" here; without hours the minutes simply run on, as "62:03".
    if (withHours) return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two(seconds % 60);
}

std::string FormatPlayTimes(int64_t elapsedMicroseconds, int64_t totalMicroseconds) {
    // The total alone decides the form, so the elapsed part keeps its layout throughout: 65 s of
    // 3,700 s reads "0:01:05 / 1:01:40".
    const bool hours = totalMicroseconds >= 3600 * MicrosecondsPerSecond;
    return FormatPlayTime(elapsedMicroseconds, hours) + " / " + FormatPlayTime(totalMicroseconds, hours);
}

void TimeDisplay::Setup(const gfx::Bitmap32& background, Location place, int32_t width, int32_t height,
                        const Font& font) {
    background_.SetSize(width, height, 0xFF000000);
    background_.Mode = gfx::DrawMode::Opaque;
    // The negative offset brings the window picture's pixel at the control's place to (0, 0).
    background_.Draw(-place.Left, -place.Top, background);
    plain_.SetSize(width, height, 0xFF000000);
    plain_.Mode = gfx::DrawMode::Opaque;
    for (int32_t y = 0; y < height; ++y) plain_.FillRect(gfx::Rect{0, y, width, y + 1}, background_.Pixel(0, y));
    Place(place, width, height);
    // Only the pointer is kept, so the font must outlive the display's use of it.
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
    // The whole backdrop is laid down again, which wipes the previous digits.
    Buffer.Draw(0, 0, text_.empty() ? background_ : plain_);
    if (!text_.empty() && font_) {
        // Every digit takes the width of a '0' (a '1' is narrower), so the time stands still as it runs.
        const int32_t digitWidth = MessagePanel::TextWidth(*font_, "0");
        auto advance = [&](char c) {
            return c >= '0' && c <= '9' ? digitWidth : MessagePanel::TextWidth(*font_, std::string(1, c));
        };
        int32_t width = 0;
        // Measuring and drawing share the same advances; were they to differ, the text would sit
        // off centre.
        for (char c : text_) width += advance(c);
        // The digits stand on rows 0-6 of the font's cells: centred on the strip's middle row.
        int32_t x = (Width() - width + 1) / 2;
        for (char c : text_) {
            MessagePanel::DrawText(Buffer, *font_, std::string(1, c), x, (Height() - 7) / 2, TimeColor);
            x += advance(c);
        }
    }
    Flush();
}

}  // namespace halvaren
