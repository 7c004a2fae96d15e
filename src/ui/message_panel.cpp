/*
 * Shows queued messages one at a time in a panel centred in the box, and a short-lived notice at
 * its foot. Push and Dismiss change the queue, Compose renders its front message into a picture,
 * Notify does the same for the notice, and Draw only copies the finished pictures. Texts that
 * arrive before Setup has given a font are kept and rendered by Setup. generation_ goes up on each
 * Compose and Notify and when a notice runs out.
 */
#include "ui/message_panel.h"

#include <algorithm>

#include "platform/window.h"
#include "ui/scene.h"

namespace halvaren {

using gfx::Bitmap32;
using gfx::Argb;
using gfx::Rect;

namespace {

constexpr gfx::Color32 PanelFill = Argb(28, 28, 32);
constexpr gfx::Color32 PanelRim = Argb(120, 120, 126);
constexpr gfx::Color32 TextColor = Argb(236, 236, 236);
constexpr gfx::Color32 HintColor = Argb(150, 150, 156);
constexpr int32_t Margin = 8;      // between the box's edge and the panel
constexpr int32_t Padding = 7;     // between the panel's rim and its text

// The pixels to the next character: the font's advance.
int32_t Advance(const Font& font, char32_t c) {
    const FontSymbol* g = font.Glyph(c);
    // A character without a glyph still takes 4 pixels, both drawn and measured.
    return g ? g->Advance : 4;
}

// Sets UTF-8 `text` with its top-left corner at (x, y).
void DrawText(Bitmap32& target, const Font& font, const std::string& text, int32_t x, int32_t y,
              gfx::Color32 color) {
    const int32_t start = x;
    for (size_t at = 0; at < text.size();) {
        const char32_t c = NextCharacter(text, at);
        if (c == '\t') {
            // The stop counts from where the line started, so second columns align; text too long
            // for it moves on 4 pixels.
            x = std::max(x + 4, start + MessagePanel::TabStop);
            continue;
        }
        if (const FontSymbol* g = font.Glyph(c)) {
            for (int32_t gy = 0; gy < g->Height; ++gy)
                for (int32_t gx = 0; gx < g->Width; ++gx)
                    if (g->Pixel(uint32_t(gx), uint32_t(gy))) target.SetPixel(x + gx, y + gy, color);
        }
        x += Advance(font, c);
    }
}

}  // namespace

void MessagePanel::Setup(const Font& font, std::string caption, int32_t boxWidth, int32_t boxHeight) {
    font_ = &font;
    caption_ = std::move(caption);
    boxWidth_ = boxWidth;
    boxHeight_ = boxHeight;
    if (!pending_.empty()) Compose();  // messages that came before the font
    // Notify restarts the countdown, so a notice that came early still gets its full time.
    if (!notice_.empty()) Notify(std::string(notice_));
}

std::string MessagePanel::Text() const { return pending_.empty() ? std::string() : pending_.front(); }

void MessagePanel::Push(const std::string& text) {
    if (std::find(pending_.begin(), pending_.end(), text) != pending_.end()) return;
    // When full, the oldest waiting message goes: with room for three, A B C plus D becomes A C D.
    // MaxPending must be at least 2 for begin() + 1 to exist.
    if (pending_.size() >= MaxPending) pending_.erase(pending_.begin() + 1);  // the shown one stays
    pending_.push_back(text);
    if (pending_.size() == 1) Compose();
}

void MessagePanel::Dismiss() {
    if (pending_.empty()) return;
    pending_.pop_front();
    Compose();
}

void MessagePanel::DrawText(Bitmap32& target, const Font& font, const std::string& text, int32_t x, int32_t y,
                             gfx::Color32 color) {
    // The qualifier matters: inside the class the plain name finds this method, which would call
    // itself.
    halvaren::DrawText(target, font, text, x, y, color);
}

int32_t MessagePanel::LineWidth(int32_t boxWidth) { return boxWidth - 2 * Margin - 2 * Padding; }

int32_t MessagePanel::TextWidth(const Font& font, const std::string& text) {
    int32_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const char32_t c = NextCharacter(text, at);
        // Must advance by the same steps as DrawText, or wrapped lines would not match what is
        // drawn.
        width = c == '\t' ? std::max(width + 4, TabStop) : width + Advance(font, c);
    }
    return width;
}

std::vector<std::string> MessagePanel::Wrap(const Font& font, const std::string& text, int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    auto fits = [&](const std::string& s) { return TextWidth(font, s) <= width; };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
            continue;
        }
        size_t end = text.find_first_of(" \n", i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        // A space is consumed here, but a line break is left for the next round, which ends the
        // line.
        i = end < text.size() && text[end] == ' ' ? end + 1 : end;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word wider than the panel: broken after its last '/' that fits, or after the last
        // character that fits (at least one: a cut never splits a character's bytes).
        while (!fits(word)) {
            // Each pass removes at least one character and an empty rest measures 0, so the loop
            // ends for any width of zero or more.
            size_t cut = 0;
            NextCharacter(word, cut);
            for (size_t next = cut; next < word.size();) {
                NextCharacter(word, next);
                if (!fits(word.substr(0, next))) break;
                cut = next;
            }
            const size_t slash = word.rfind('/', cut - 1);
            // With /home/music/song.mod and 14 bytes fitting, the slash at index 11 moves the cut
            // to 12: /home/music/ and then song.mod. A slash at index 0 is ignored, since it would
            // leave a line with just that slash.
            if (slash != std::string::npos && slash > 0) cut = slash + 1;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    // Empty text still yields one empty line; a trailing line break adds none.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

void MessagePanel::Compose() {
    ++generation_;
    if (pending_.empty() || !font_) return;
    const int32_t width = boxWidth_ - 2 * Margin;
    const int32_t lineHeight = font_->Height + 2;
    std::vector<std::string> lines = Wrap(*font_, pending_.front(), LineWidth(boxWidth_));
    if (lines.size() > MaxTextLines) {
        lines.resize(MaxTextLines);
        lines.back() += "...";
    }
    // The caption, a gap, the lines, a gap and the hint.
    const int32_t height = 2 * Padding + lineHeight * (int32_t(lines.size()) + 2) + 8;
    // Font height 10 with three lines gives 14 + 12 * 5 + 8 = 82, where the 5 includes the caption
    // and hint rows; a low box caps it.
    picture_.SetSize(width, std::min(height, boxHeight_ - 2 * Margin), PanelFill);
    picture_.Mode = gfx::DrawMode::Opaque;
    const int32_t w = picture_.Width(), h = picture_.Height();
    picture_.FillRect(Rect{0, 0, w, 1}, PanelRim);
    picture_.FillRect(Rect{0, h - 1, w, h}, PanelRim);
    picture_.FillRect(Rect{0, 0, 1, h}, PanelRim);
    picture_.FillRect(Rect{w - 1, 0, w, h}, PanelRim);
    picture_.FillRect(Rect{1, 1, w - 1, 3}, MarkerOrange);  // the skin's orange bar

    int32_t y = Padding;
    DrawText(picture_, *font_, caption_, Padding, y, MarkerOrange);
    y += lineHeight + 4;
    for (const std::string& line : lines) {
        DrawText(picture_, *font_, line, Padding, y, TextColor);
        y += lineHeight;
    }
    const std::string hint = "OK";
    const int32_t hintWidth = TextWidth(*font_, hint);
    // Anchored to the bottom right corner, so the hint keeps its place there even when the height
    // was capped.
    DrawText(picture_, *font_, hint, w - Padding - hintWidth, h - Padding - font_->Height, HintColor);
    left_ = (boxWidth_ - w) / 2;
    top_ = (boxHeight_ - h) / 2;
}

void MessagePanel::Notify(const std::string& text) {
    ++generation_;
    notice_ = text;
    noticeTicks_ = NoticeTicks;
    if (!font_) return;
    // One line in the panel's style, centred at the foot of the box.
    const int32_t width = std::min(TextWidth(*font_, text) + 2 * Padding, boxWidth_ - 2 * Margin);
    const int32_t height = font_->Height + Padding + 3;
    noticePicture_.SetSize(width, height, PanelFill);
    noticePicture_.Mode = gfx::DrawMode::Opaque;
    noticePicture_.FillRect(Rect{0, 0, width, 1}, PanelRim);
    noticePicture_.FillRect(Rect{0, height - 1, width, height}, PanelRim);
    noticePicture_.FillRect(Rect{0, 0, 1, height}, PanelRim);
    noticePicture_.FillRect(Rect{width - 1, 0, width, height}, PanelRim);
    DrawText(noticePicture_, *font_, text, Padding, (height - font_->Height) / 2 + 1, TextColor);
    noticeLeft_ = (boxWidth_ - width) / 2;
    noticeTop_ = boxHeight_ - Margin - height;
}

void MessagePanel::Tick() {
    // The count stops at zero instead of running below it; only the call that takes it from 1 to 0
    // clears the notice.
    if (noticeTicks_ <= 0 || --noticeTicks_ > 0) return;
    notice_.clear();
    ++generation_;
}

void MessagePanel::Draw(Bitmap32& box) const {
    // Drawn first, so a message panel that overlaps the notice covers it.
    if (!notice_.empty() && font_) box.Draw(noticeLeft_, noticeTop_, noticePicture_);
    if (pending_.empty()) return;
    box.Draw(left_, top_, picture_);
}

}  // namespace halvaren
