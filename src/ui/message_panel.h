// The message panel: the program's messages drawn in the skin over the paint box, one at a time,
// while the display, the ticks and the songs go on behind them. A click in the box, Return, Space or
// Esc dismisses the shown message and brings the next one. Beside them a note (a setting that a key
// changed) shows for a moment in a strip at the foot of the box; it waits for no answer and takes no
// input.
//
// Contract: window thread only. The panel draws into the box's bitmap after the scenes; the window
// routes the input meant for it (keys and clicks in the box) here while Visible().
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "gfx/bitmap32.h"
#include "gfx/font.h"

namespace halvaren {

class MessagePanel {
public:
    static constexpr size_t MaxPending = 8;  // more messages than that: the oldest waiting ones go
    static constexpr size_t MaxTextLines = 9;  // a longer message ends in "..."
    // A tab sets what follows it this many pixels from its line's start (a second column), or a
    // space's width further where the text before it reaches that far.
    static constexpr int32_t TabStop = 88;

    // The font must be prepared; `caption` (UTF-8) heads every message.
    void Setup(const Font& font, std::string caption, int32_t boxWidth, int32_t boxHeight);
    // Queues a message (UTF-8). A message equal to the shown one or to one already waiting is not
    // queued again, so a fault that repeats does not pile up messages.
    void Push(const std::string& text);
    // Hides the shown message; the next one waiting appears.
    void Dismiss();
    bool Visible() const { return !pending_.empty(); }
    std::string Text() const;  // the shown message (UTF-8), empty when none
    size_t Pending() const { return pending_.size(); }
    // A note (UTF-8) for NoticeTicks display ticks; it replaces the note shown before.
    void Notify(const std::string& text);
    // One display tick: the note's time runs out.
    void Tick();
    const std::string& Notice() const { return notice_; }  // empty when none
    static constexpr int32_t NoticeTicks = 100;  // 2 s of 20 ms ticks

    // Changes whenever what the panel shows changes.
    uint64_t Generation() const { return generation_; }
    // Draws the shown message over `box` (box coordinates); nothing when none is shown.
    void Draw(gfx::Bitmap32& box) const;

    // The width of a UTF-8 text as the panel sets it: the font's advances, a tab to the tab stop.
    static int32_t TextWidth(const Font& font, const std::string& text);
    // Sets a UTF-8 text so, its top-left corner at (x, y).
    static void DrawText(gfx::Bitmap32& target, const Font& font, const std::string& text, int32_t x,
                         int32_t y, gfx::Color32 color);
    // The width a message's lines are set in on a box `boxWidth` pixels wide.
    static int32_t LineWidth(int32_t boxWidth);
    // The lines a UTF-8 text is set in at `width` pixels: broken at spaces, and where a word is wider
    // than the panel, after a '/' or between any two characters.
    static std::vector<std::string> Wrap(const Font& font, const std::string& text, int32_t width);

private:
    void Compose();

    const Font* font_ = nullptr;
    std::string caption_;
    int32_t boxWidth_ = 0, boxHeight_ = 0;
    std::deque<std::string> pending_;  // front: the shown message
    gfx::Bitmap32 picture_;       // the shown message's panel
    int32_t left_ = 0, top_ = 0;       // where it sits in the box
    uint64_t generation_ = 0;
    std::string notice_;
    int32_t noticeTicks_ = 0;            // ticks the note has left
    gfx::Bitmap32 noticePicture_;
    int32_t noticeLeft_ = 0, noticeTop_ = 0;
};

}  // namespace halvaren
