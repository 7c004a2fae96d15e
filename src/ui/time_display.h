// The time display: the elapsed and the total time of the song that plays, "1:23 / 3:45" (h:mm:ss for a
// song of an hour or more), set in the program's font at its own size, centred on the strip at the
// foot of the window. With nothing playing it shows the window's background there (its marks
// included); behind a time, each row holds its leftmost pixel's colour, so no mark runs through the
// digits.
//
// Contract: window thread only. SetTime repaints (and flushes) only when the text changes, so the
// display tick may call it every time.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/font.h"
#include "ui/controls.h"

namespace halvaren {

// "m:ss", or "h:mm:ss" from an hour on, of whole seconds (a part second is not yet a second); negative
// times are 0.
std::string FormatPlayTime(int64_t microseconds, bool withHours);
// "elapsed / total", both in the total's form.
std::string FormatPlayTimes(int64_t elapsedMicroseconds, int64_t totalMicroseconds);

class TimeDisplay : public Control {
public:
    // `background`: the window's background picture, whose part under the control it shows behind the
    // text. The font must be prepared.
    void Setup(const gfx::Bitmap32& background, Location place, int32_t width, int32_t height, const Font& font);
    void SetTime(int64_t elapsedMicroseconds, int64_t totalMicroseconds);
    void Clear();  // nothing plays
    const std::string& Text() const { return text_; }
    void Paint() override;

private:
    void Show(std::string text);

    gfx::Bitmap32 background_, plain_;  // the background as it is; without its marks
    const Font* font_ = nullptr;
    std::string text_;
};

}  // namespace halvaren
