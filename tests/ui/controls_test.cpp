// Tabs, buttons, sliders, the level indicator and the info panel with synthetic mouse events.
#include <gtest/gtest.h>

#include "support/program_font.h"
#include "ui/controls.h"
#include "ui/info_panel.h"
#include "ui/message_panel.h"
#include "ui/time_display.h"

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace halvaren;
using gfx::Bitmap32;
using gfx::Argb;

namespace {

// Three pictures told apart by their colour.
std::array<Bitmap32, 3> Pictures(int w, int h) {
    // Red values 10, 20 and 30 encode the picture's index for Shown: 20 / 10 - 1 = 1.
    return {Bitmap32(w, h, Argb(10, 0, 0)), Bitmap32(w, h, Argb(20, 0, 0)), Bitmap32(w, h, Argb(30, 0, 0))};
}
// Tells which of the three pictures is in the control's buffer from its top-left pixel alone, so
// it works only for controls set up with Pictures. The results 0, 1 and 2 follow the order of the
// array given to Setup.
int Shown(const Control& c) { return gfx::RedOf(c.Buffer.Pixel(0, 0)) / 10 - 1; }

const gfx::Color32 EmptyColour = Argb(1, 1, 1), FullColour = Argb(200, 200, 200);

}  // namespace

// The three tabs share one SceneTabs, which moves the selection: choosing one tab puts the one
// selected before back to state 0. The click counter separates a user's click, which raises an
// event, from a selection made by code, which does not.
TEST(Controls, Tabs) {
    SceneTabs tabs;
    SceneTab a, b, c;
    a.Setup(Pictures(78, 16), true, {.Left = 0, .Top = 0});
    b.Setup(Pictures(62, 16), false, {.Left = 80, .Top = 0});
    c.Setup(Pictures(106, 16), false, {.Left = 150, .Top = 0});
    for (SceneTab* t : {&a, &b, &c}) tabs.Add(*t);
    int clicks = 0;
    for (SceneTab* t : {&a, &b, &c}) t->OnTabClick = [&](SceneTab&) { ++clicks; };
    EXPECT_EQ(a.State, 2);
    EXPECT_EQ(b.Width(), 62);

    a.Click();  // the selected tab: nothing
    EXPECT_EQ(clicks, 0);
    // Hovering changes the picture to index 1; the click that follows raises the event and selects
    // in one go.
    b.MouseEnter();
    EXPECT_EQ(Shown(b), 1);
    b.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b.State, 2);
    EXPECT_EQ(a.State, 0);
    b.MouseLeave();
    EXPECT_EQ(b.State, 2);  // stays selected

    // The index follows the order of the Add calls, so 2 means c.
    tabs.Select(2);  // pictures only
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(c.State, 2);
    EXPECT_EQ(Shown(c), 2);
    EXPECT_EQ(b.State, 0);
}

// An ordinary button fires on a release that follows a press and lands inside it, while a latching
// one keeps its pressed picture until it is unlatched. Setup's second argument makes the
// difference.
TEST(Controls, Buttons) {
    Button play, pause;
    play.Setup(Pictures(32, 16), false, {.Left = 0, .Top = 0});
    pause.Setup(Pictures(31, 16), true, {.Left = 40, .Top = 0});
    int clicks = 0;
    play.OnButtonClick = [&](Button&) { ++clicks; };

    play.MouseEnter();
    play.MouseDown(3, 3);
    EXPECT_EQ(Shown(play), 2);
    // x 40 lies beyond the 32 pixel width. The press is used up here as well, so the next click
    // needs its own MouseDown.
    play.MouseUp(40, 3);  // released outside: normal picture, no event
    EXPECT_EQ(Shown(play), 0);
    EXPECT_EQ(clicks, 0);
    play.MouseDown(3, 3);
    // (32, 16) is one past the last pixel (31, 15) in both directions, which pins the inclusive
    // test. The hover picture follows, since the pointer still counts as over the button.
    play.MouseUp(32, 16);  // the edges count as inside
    EXPECT_EQ(Shown(play), 1);
    EXPECT_EQ(clicks, 1);
    play.MouseUp(3, 3);  // no press before: no event
    EXPECT_EQ(clicks, 1);

    pause.MouseDown(1, 1);  // the latch flips on the press
    EXPECT_TRUE(pause.Latched);
    pause.MouseUp(1, 1);
    EXPECT_EQ(Shown(pause), 2);
    // Neither the release nor leaving the button may bring back the normal picture while the latch
    // is on.
    pause.MouseLeave();
    EXPECT_EQ(Shown(pause), 2);
    pause.MouseEnter();
    pause.Unlatch();  // back to normal even under the pointer
    EXPECT_EQ(Shown(pause), 0);
    // The latch can be turned without mouse events, and the picture must follow at once in both
    // directions.
    pause.ToggleLatch();
    EXPECT_EQ(Shown(pause), 2);
    pause.ToggleLatch();
    EXPECT_EQ(Shown(pause), 0);
    play.ToggleLatch();  // not latching: nothing
    EXPECT_FALSE(play.Latched);
}

TEST(Controls, Sliders) {
    Slider volume;
    volume.Setup(Bitmap32(72, 16, EmptyColour), Bitmap32(72, 16, FullColour),
                 {.Value = 100, .Min = 0, .Max = 100, .Place = {.Left = 100, .Top = 40}});
    EXPECT_EQ(volume.FillWidth, 72);
    // The fill is the value's share of the 72 pixel width: 72 × 50 / 100 = 36. Value 1 gives 0.72
    // and still shows one pixel, so the result is not simply cut down to a whole number.
    const struct {
        int Value, Fill;
    } fills[] = {{100, 72}, {50, 36}, {1, 1}, {0, 0}};
    for (const auto& f : fills) {
        volume.SetValue(f.Value);
        EXPECT_EQ(volume.FillWidth, f.Fill) << f.Value;
    }
    volume.SetValue(50);
    // A fill of 36 covers columns 0 to 35, so these two pixels sit on either side of the boundary.
    EXPECT_EQ(volume.Buffer.Pixel(35, 5), FullColour);
    EXPECT_EQ(volume.Buffer.Pixel(36, 5), EmptyColour);

    volume.SetValue(95);
    // ChangeBy holds the result within Min and Max: 95 + 10 stops at 100, and below 5 - 10 stops
    // at 0.
    volume.ChangeBy(10);
    EXPECT_EQ(volume.Value, 100);
    volume.SetValue(5);
    volume.ChangeBy(-10);
    EXPECT_EQ(volume.Value, 0);

    // A click sets the value where the button was released (control coordinates).
    int clicks = 0;
    volume.OnSliderClick = [&](Slider&) { ++clicks; };
    volume.Clickable = true;
    // Click carries no position of its own; it relies on the one left by the last MouseUp, and
    // without one it does nothing.
    volume.Click();  // no release seen yet
    EXPECT_EQ(clicks, 0);
    volume.Clickable = false;
    // This release is remembered although the slider is not clickable, and the refused click does
    // not discard it: the accepted click further down still uses x 71.
    volume.MouseUp(71, 5);
    volume.Click();  // not clickable
    EXPECT_EQ(clicks, 0);
    volume.Clickable = true;
    volume.Click();
    // 71 of 72 pixels is 98.6 on a scale of 100, which becomes 99. The rightmost pixel therefore
    // does not reach the maximum.
    EXPECT_EQ(volume.Value, 99);
    volume.MouseUp(0, 5);
    volume.Click();
    EXPECT_EQ(volume.Value, 0);
    EXPECT_EQ(clicks, 2);

    Slider empty;
    empty.Setup(Bitmap32(10, 2), Bitmap32(10, 2), {.Value = 0, .Min = 0, .Max = 0, .Place = {}});  // an empty range becomes 0..100
    EXPECT_EQ(empty.Max, 100);
}

TEST(Controls, LevelIndicator) {
    LevelIndicator ind;
    ind.Setup(Bitmap32(239, 3, EmptyColour), Bitmap32(239, 3, FullColour), {.Left = 20, .Top = 80});
    // With no level both edges rest at 119, the half width of the 239 pixel bar.
    EXPECT_EQ(ind.EdgeLeft, 119);
    // An edge is 119 × (1 - level), cut to a whole number: 0.5 gives 59.5, so 59, and 0.25 gives
    // 89.25, so 89. Levels outside 0 to 1 are held to that range first, so 1.7 and 1e30 give 0 and
    // -0.3 gives 119.
    const struct {
        float L, R;
        int EdgeLeft, EdgeRight;
    } cases[] = {{1, 1, 0, 0}, {0.5f, 0.5f, 59, 59}, {1.7f, 0.0f, 0, 119}, {-0.3f, 1e30f, 119, 0}, {0.25f, 0.1f, 89, 107}};
    for (const auto& c : cases) {
        ind.SetLevels(c.L, c.R);
        EXPECT_EQ(ind.EdgeLeft, c.EdgeLeft) << c.L;
        EXPECT_EQ(ind.EdgeRight, c.EdgeRight) << c.R;
    }
    // EdgeRight counts inwards from the right end: 238 - 59 = 179 is the last lit column on that
    // side.
    ind.SetLevels(0.5f, 0.5f);  // bars over 59..118 and 119..179
    EXPECT_EQ(ind.Buffer.Pixel(58, 1), EmptyColour);
    EXPECT_EQ(ind.Buffer.Pixel(59, 1), FullColour);
    EXPECT_EQ(ind.Buffer.Pixel(179, 1), FullColour);
    EXPECT_EQ(ind.Buffer.Pixel(180, 1), EmptyColour);
}

namespace {

// The font is built on the first call and lives until the program ends, so the reference stays
// valid for every panel that is given it.
Font& TheFont() {
    static Font font("FONT");
    return font;
}

struct Panel {
    InfoPanel Info;
    Panel() {
        // Grey background, blue first icon and green second icon, so a single pixel tells which of
        // them was drawn.
        Info.Setup(Bitmap32(248, 26, Argb(150, 150, 150)), Bitmap32(17, 15, Argb(0, 0, 200)),
                   Bitmap32(17, 15, Argb(0, 200, 0)), {.Left = 17, .Top = 33}, TheFont());
    }
};

// A title of `width` written pixels: "a" advances 6 (12 written), "." 3 (6), "l" 2 (4).
std::string TitleOfWidth(int width) {
    // Tries few narrow glyphs first and fills the rest with "a". For 232, one "l" leaves 228 = 19
    // × 12; for 234, one "." leaves the same 228.
    for (int dots = 0; dots < 4; ++dots)
        for (int ls = 0; ls < 4; ++ls) {
            const int rest = width - 6 * dots - 4 * ls;
            if (rest >= 0 && rest % 12 == 0)
                return std::string(size_t(rest / 12), 'a') + std::string(size_t(dots), '.') + std::string(size_t(ls), 'l');
        }
    // No mix fits, as for an odd width, since all three glyphs are an even number of pixels wide.
    // The caller's check of TextWidth is there to catch a title of the wrong width.
    return {};
}

}  // namespace

TEST(InfoPanel, CrossFadeAndStaticTitle) {
    Panel p;
    p.Info.SetSong("Short", 1);
    // SetSong itself takes the first of the 50 fade steps, so 49 are left before Paint is first
    // called. Each step moves both titles' alpha by 5.
    EXPECT_EQ(p.Info.Fade, 49);
    EXPECT_EQ(p.Info.TitleBitmap.MasterAlpha, 0);  // drawn at 0 on the first tick
    EXPECT_EQ(p.Info.OldTitleBitmap.MasterAlpha, 250);
    p.Info.Paint();
    EXPECT_EQ(p.Info.TitleBitmap.MasterAlpha, 5);
    EXPECT_EQ(p.Info.OldTitleBitmap.MasterAlpha, 245);
    // k numbers the fade steps: SetSong took the first, the Paint above the second, and these 48
    // calls take the rest.
    for (int k = 3; k <= 50; ++k) p.Info.Paint();
    EXPECT_EQ(p.Info.Fade, 0);
    // The new title started at 0, so 49 further steps of 5 leave it at 245, not 250.
    EXPECT_EQ(p.Info.TitleBitmap.MasterAlpha, 245);
    p.Info.Paint();
    EXPECT_EQ(p.Info.Offset, 0);
    // The chip-music icon at (8, 7), nearly opaque over the background.
    EXPECT_GT(gfx::GreenOf(p.Info.Buffer.Pixel(8, 7)), 180);

    p.Info.SetSong("", 0);  // Stop: only the background
    EXPECT_TRUE(p.Info.Title.empty());
    // One Paint must leave the plain background. A fading title would have reached alpha 5 by now,
    // as in the song above.
    p.Info.Paint();
    EXPECT_EQ(p.Info.Buffer.Pixel(10, 10), Argb(150, 150, 150));
    EXPECT_EQ(p.Info.TitleBitmap.MasterAlpha, 0);
}

// A title that is too wide waits, slides left by d pixels, waits again and slides back, one pixel
// a tick. The round takes 2d + 201 ticks: for width 234, d is 23 and the period 247; for 288, d is
// 77 and the period 355.
TEST(InfoPanel, TickerPeriods) {
    const struct {
        int Width;
        bool Runs;
        int Period;
    } cases[] = {{232, false, 0}, {234, true, 247}, {288, true, 355}};
    for (const auto& c : cases) {
        Panel p;
        const std::string title = TitleOfWidth(c.Width);
        p.Info.SetSong(title, 0);
        // The offsets below are derived from the width, so the test stops here if the font
        // measures the title differently.
        ASSERT_EQ(p.Info.TextWidth, c.Width) << title;
        for (int i = 0; i < 49; ++i) p.Info.Paint();  // the fade
        if (!c.Runs) {
            // 300 ticks are more than a whole round of the 234 pixel title, so a ticker started by
            // mistake would have moved by then.
            for (int i = 0; i < 300; ++i) p.Info.Paint();
            EXPECT_EQ(p.Info.Offset, 0);
            continue;
        }
        EXPECT_EQ(p.Info.Period, c.Period);
        const int d = c.Width - 211;
        std::vector<int> offsets;
        // One tick more than the period, so that the last entry is the first of the next round.
        for (int i = 0; i < c.Period + 1; ++i) {
            p.Info.Paint();
            offsets.push_back(p.Info.Offset);
        }
        EXPECT_EQ(offsets[0], 0);
        EXPECT_EQ(offsets[99], 0);
        EXPECT_EQ(offsets[100], 0);
        // For d = 23 the offset climbs from 1 at tick 101 to 23 at tick 123, is still 23 at tick
        // 224, then falls to 1 at tick 246 and 0 at tick 247.
        EXPECT_EQ(offsets[101], 1);
        EXPECT_EQ(offsets[size_t(100 + d)], d);
        EXPECT_EQ(offsets[size_t(200 + d)], d);
        EXPECT_EQ(offsets[size_t(201 + d)], d);
        EXPECT_EQ(offsets[size_t(c.Period - 1)], 1);
        EXPECT_EQ(offsets[size_t(c.Period)], 0);  // and over again
    }
}

TEST(WindowFace, EveryPictureAtItsSizeAndASnapshot) {
    Bitmap32 frame = LoadPicture("background");
    ASSERT_EQ(frame.Width(), 282);
    ASSERT_EQ(frame.Height(), 362);
    // Stands in for the window: copies a control's buffer into the frame at the control's own
    // position. It holds frame by reference, so frame must outlive the controls' last paint.
    auto flush = [&](const Control& c) { frame.Draw(c.Left, c.Top, c.Buffer); };

    SceneTabs tabs;
    SceneTab ay, it, own, credits;
    ay.Setup({"ay_normal", "ay_hover", "ay_selected"}, true, {.Left = 17, .Top = 329});
    it.Setup({"it_normal", "it_hover", "it_selected"}, false, {.Left = 96, .Top = 329});
    own.Setup({"own_normal", "own_hover", "own_selected"}, false, {.Left = 159, .Top = 329});
    credits.Setup({"cred_normal", "cred_hover", "cred_selected"}, false, {.Left = 214, .Top = 329});
    const struct {
        Control* Widget;
        int W, H;
    } sizes[] = {{&ay, 78, 16}, {&it, 62, 16}, {&own, 54, 16}, {&credits, 51, 16}};
    for (const auto& s : sizes) {
        EXPECT_EQ(s.Widget->Width(), s.W);
        EXPECT_EQ(s.Widget->Height(), s.H);
    }
    for (SceneTab* t : {&ay, &it, &own, &credits}) {
        tabs.Add(*t);
        t->OnFlush = flush;
        // Setup ran before OnFlush was set, so the tab has to be painted again to reach the frame.
        t->Paint();
    }
    it.MouseEnter();

    // State picks the picture, 0 normal, 1 hover and 2 pressed, so the snapshot shows all three at
    // once.
    const struct {
        const char* Name;
        int Left, Top, W, H;
        int State;
    } buttons[] = {{"prev", 17, 73, 31, 16, 0},   {"play", 49, 73, 32, 16, 1},     {"pause", 82, 73, 31, 16, 2},
                   {"stop", 114, 73, 31, 16, 0},  {"next", 146, 73, 31, 16, 0},    {"minimize", 216, 2, 23, 13, 0},
                   {"close", 240, 2, 24, 13, 1}};
    // Held by pointer so that a button keeps its address while the vector grows.
    std::vector<std::unique_ptr<Button>> controls;
    for (const auto& b : buttons) {
        auto button = std::make_unique<Button>();
        const std::string n = b.Name;
        button->Setup({n + "_normal", n + "_hover", n + "_click"}, n == "pause", {.Left = b.Left, .Top = b.Top});
        EXPECT_EQ(button->Width(), b.W) << n;
        EXPECT_EQ(button->Height(), b.H) << n;
        button->OnFlush = flush;
        button->SetState(b.State);
        controls.push_back(std::move(button));
    }
    Slider volume, time;
    volume.Setup({"volume_empty", "volume_full"}, {.Value = 70, .Min = 0, .Max = 100, .Place = {.Left = 189, .Top = 73}});
    time.Setup({"time_empty", "time_full"}, {.Value = 0, .Min = 0, .Max = 100, .Place = {.Left = 19, .Top = 59}});
    EXPECT_EQ(volume.Width(), 72);
    EXPECT_EQ(volume.Height(), 16);
    EXPECT_EQ(time.Width(), 244);
    EXPECT_EQ(time.Height(), 6);
    volume.OnFlush = time.OnFlush = flush;
    volume.Paint();
    time.SetValue(37);
    LevelIndicator indicator;
    indicator.Setup({"ind_empty", "ind_full"}, {.Left = 22, .Top = 99});
    EXPECT_EQ(indicator.Width(), 239);
    EXPECT_EQ(indicator.Height(), 3);
    indicator.OnFlush = flush;
    indicator.SetLevels(0.62f, 0.48f);

    InfoPanel info;
    // The names are the background and then the two icons, so SetSong's 1 below picks "ay".
    info.Setup({"info", "it", "ay"}, {.Left = 17, .Top = 33}, TheFont());
    EXPECT_EQ(info.Width(), 248);
    EXPECT_EQ(info.Height(), 26);
    EXPECT_EQ(info.Icons[0].Width(), 17);
    EXPECT_EQ(info.Icons[1].Height(), 15);
    info.OnFlush = flush;
    info.SetSong("Rocket Summer on Route Nine", 1);  // a built-in title longer than the display
    for (int i = 0; i < 49 + 140; ++i) info.Paint();  // the fade, the first pause, 40 ticks of sliding
    EXPECT_GT(info.Offset, 0);

    TimeDisplay playTime;
    playTime.OnFlush = flush;
    // Takes a freshly loaded background, not frame, which already has the controls drawn on it.
    playTime.Setup(LoadPicture("background"), {.Left = 20, .Top = 346}, 242, 11, TheFont());
    // Times are in microseconds: 83.4 s reads 1:23 and 225 s reads 3:45.
    playTime.SetTime(83'400'000, 225'000'000);
    EXPECT_EQ(playTime.Text(), "1:23 / 3:45");

    std::filesystem::create_directories("snapshots");
    const auto bytes = gfx::EncodeBmp24(frame);
    FILE* out = std::fopen("snapshots/window-face.bmp", "wb");
    // Stops the test before a null file reaches fwrite.
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// Lines never pass the width: broken at spaces, a long path after a '/', a word without one anywhere.
TEST(MessagePanel, WrapsWithinTheWidth) {
    const Font& font = test::ProgramFont();
    struct Case {
        std::string Text;
        int32_t Width;
        std::vector<std::string> Lines;
    };
    // The width fits the wider of the two pieces, while the check below makes sure that the path
    // with its folder does not fit. Only then is the break after the '/' forced.
    const int32_t w = std::max(MessagePanel::TextWidth(font, "File not found:"), MessagePanel::TextWidth(font, "amber_lanterns.pt3"));
    ASSERT_GT(MessagePanel::TextWidth(font, "music/amber_lanterns.pt3"), w);
    // Empty text still yields one empty line, and a newline in the text breaks the line whatever
    // the width.
    const std::vector<Case> cases = {
        {"", 100, {""}},
        {"short", 100, {"short"}},
        {"File not found: amber_lanterns.pt3", w, {"File not found:", "amber_lanterns.pt3"}},
        {"File not found: music/amber_lanterns.pt3", w, {"File not found:", "music/", "amber_lanterns.pt3"}},
        {"two\nlines", 100, {"two", "lines"}},
    };
    for (const Case& c : cases) {
        const auto lines = MessagePanel::Wrap(font, c.Text, c.Width);
        EXPECT_EQ(lines, c.Lines) << c.Text;
        for (const std::string& l : lines) EXPECT_LE(MessagePanel::TextWidth(font, l), c.Width) << c.Text << ": " << l;
    }
    const auto broken = MessagePanel::Wrap(font, std::string(60, 'W'), 50);
    EXPECT_GT(broken.size(), 1u);
    // Joining the pieces without a separator must give the word back, so breaking inside it may
    // neither drop a letter nor add a hyphen.
    std::string joined;
    for (const std::string& l : broken) {
        EXPECT_LE(MessagePanel::TextWidth(font, l), 50);
        joined += l;
    }
    EXPECT_EQ(joined, std::string(60, 'W')) << "nothing is lost when a word is broken";
}

// One message at a time, the next after Dismiss; repeats are not queued and a flood keeps the shown
// message and the newest ones; what is drawn sits inside the box.
TEST(MessagePanel, QueuesAndDraws) {
    MessagePanel panel;
    panel.Push("before the font");  // messages may come before the window has its font
    panel.Setup(test::ProgramFont(), "Halvaren", 244, 212);
    // The same text as the message already waiting, so it is not added. Pending counts the message
    // on show too, hence 1.
    panel.Push("before the font");
    EXPECT_EQ(panel.Pending(), 1u);
    for (int i = 0; i < 20; ++i) panel.Push("fault " + std::to_string(i));
    EXPECT_EQ(panel.Pending(), MessagePanel::MaxPending);
    EXPECT_EQ(panel.Text(), "before the font");
    Bitmap32 box(244, 212, Argb(44, 44, 44));
    const Bitmap32 empty = box;
    panel.Draw(box);
    bool changed = false, edgesKept = true;
    for (int y = 0; y < 212; ++y)
        for (int x = 0; x < 244; ++x) {
            changed = changed || box.Pixel(x, y) != empty.Pixel(x, y);
            // The outer four pixels on each side of the 244 × 212 box must keep the background.
            if (x < 4 || y < 4 || x >= 240 || y >= 208) edgesKept = edgesKept && box.Pixel(x, y) == empty.Pixel(x, y);
        }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(edgesKept);
    panel.Dismiss();
    // The shown message took one place, leaving MaxPending - 1 for the newest faults. Were
    // MaxPending 8, faults 13 to 19 would remain, and 20 - 8 + 1 = 13 comes first.
    EXPECT_EQ(panel.Text(), "fault " + std::to_string(20 - int(MessagePanel::MaxPending) + 1));
    while (panel.Visible()) panel.Dismiss();
    EXPECT_EQ(panel.Text(), "");
    Bitmap32 after = empty;
    panel.Draw(after);
    // With the queue empty Draw leaves the middle of the box alone.
    EXPECT_EQ(after.Pixel(122, 106), empty.Pixel(122, 106));
}

// A note shows at the foot of the box for its ticks, replaces the note before it with its time anew,
// takes no answer and leaves the messages' queue alone.
TEST(MessagePanel, ANoteShowsForAMoment) {
    MessagePanel panel;
    panel.Setup(test::ProgramFont(), "Halvaren", 244, 212);
    Bitmap32 box(244, 212, Argb(44, 44, 44));
    const Bitmap32 empty = box;
    // Draws onto a fresh copy of the empty box, so a difference can come only from this one Draw.
    // Rows run from top up to but not including bottom.
    auto drawn = [&](int32_t top, int32_t bottom) {
        Bitmap32 b = empty;
        panel.Draw(b);
        bool changed = false;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 244; ++x) changed = changed || b.Pixel(x, y) != empty.Pixel(x, y);
        return changed;
    };
    // Generation changes when what the panel shows changes, which tells the owner to draw the box
    // again.
    const uint64_t before = panel.Generation();
    panel.Notify("Repeat: one song");
    EXPECT_NE(panel.Generation(), before);
    EXPECT_FALSE(panel.Visible()) << "a note asks for no answer";
    EXPECT_TRUE(drawn(170, 212));
    EXPECT_FALSE(drawn(0, 170)) << "only the foot of the box";
    // Half of the first note's time is spent before it is replaced. Had the second note inherited
    // the remainder, it would be gone before the NoticeTicks - 1 ticks below are over.
    for (int i = 0; i < MessagePanel::NoticeTicks / 2; ++i) panel.Tick();
    panel.Notify("Shuffle on");
    EXPECT_EQ(panel.Notice(), "Shuffle on");
    for (int i = 0; i < MessagePanel::NoticeTicks - 1; ++i) panel.Tick();
    EXPECT_EQ(panel.Notice(), "Shuffle on") << "the new note has its whole time";
    const uint64_t shown = panel.Generation();
    // The last tick of the note's time removes it and raises Generation by exactly one; later
    // ticks leave the number as it is.
    panel.Tick();
    EXPECT_EQ(panel.Notice(), "");
    EXPECT_NE(panel.Generation(), shown) << "the box is drawn again without it";
    EXPECT_FALSE(drawn(0, 212));
    panel.Tick();
    EXPECT_EQ(panel.Generation(), shown + 1) << "no change once gone";

    panel.Push("a fault");
    panel.Notify("Shuffle off");
    EXPECT_EQ(panel.Text(), "a fault");
    EXPECT_EQ(panel.Pending(), 1u);

    MessagePanel early;  // a note before the font is drawn once the font comes
    early.Notify("Shuffle on");
    early.Setup(test::ProgramFont(), "Halvaren", 244, 212);
    Bitmap32 b = empty;
    early.Draw(b);
    // The middle column, at row 201, within the foot of the box where notes are drawn.
    EXPECT_NE(b.Pixel(122, 212 - 8 - 3), empty.Pixel(122, 212 - 8 - 3)) << "the note is drawn";
}

// Whole seconds as m:ss, from an hour on h:mm:ss for both times, the elapsed time in the total's form.
TEST(PlayTime, Formats) {
    // Microseconds, cut to whole seconds; a negative elapsed time counts as zero. The total alone
    // decides the form: 5 s against 3,600 s reads 0:00:05, and 3,723 s is 1 h, 2 min and 3 s.
    const struct {
        int64_t Elapsed, Total;
        const char* Text;
    } cases[] = {
        {0, 0, "0:00 / 0:00"},
        {999'999, 1'000'000, "0:00 / 0:01"},  // a part second is not yet a second
        {-5'000'000, 59'999'999, "0:00 / 0:59"},
        {60'000'000, 61'000'000, "1:00 / 1:01"},
        {83'400'000, 225'000'000, "1:23 / 3:45"},
        {599'000'000, 3'599'999'999, "9:59 / 59:59"},  // just under an hour: no hours
        {5'000'000, 3'600'000'000, "0:00:05 / 1:00:00"},
        {3'723'000'000, 36'000'000'000, "1:02:03 / 10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPlayTimes(c.Elapsed, c.Total), c.Text) << c.Elapsed << " " << c.Total;
}

// The strip shows the window's background until a time is set, hides the background's marks behind
// a time, is drawn again only when its text changes, and shows the background again when cleared.
TEST(PlayTime, DrawsOnlyWhatChanged) {
    Bitmap32 background(282, 362, Argb(32, 33, 36));
    // The mark begins at window position (105, 351), which is (85, 5) within the strip placed at
    // (20, 346).
    background.FillRect(gfx::Rect{105, 351, 153, 352}, Argb(82, 83, 88));  // a mark under the strip
    TimeDisplay time;
    int flushes = 0;
    time.OnFlush = [&](const Control&) { ++flushes; };
    time.Setup(background, {.Left = 20, .Top = 346}, 242, 11, test::ProgramFont());  // measured: Prepare()d
    // Drawing the background shifted by the strip's position cuts out the part that lies under it,
    // the picture expected when no time is shown.
    Bitmap32 strip(242, 11);
    strip.Draw(-20, -346, background);
    // Compares over a's size, so b must be at least as large.
    auto same = [&](const Bitmap32& a, const Bitmap32& b) {
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    };
    EXPECT_TRUE(same(time.Buffer, strip)) << "nothing plays: the background";
    // OnFlush was set before Setup, so flushes made there may already be counted; the checks below
    // look at the difference only.
    const int before = flushes;
    time.SetTime(1'000'000, 90'000'000);
    EXPECT_EQ(flushes, before + 1);
    EXPECT_FALSE(same(time.Buffer, strip));
    // This is where the mark starts, and it must now have the plain background colour.
    EXPECT_EQ(time.Buffer.Pixel(85, 5), Argb(32, 33, 36)) << "the mark does not run through a time";
    // 1.999999 s still reads 0:01, so the text is unchanged and nothing is flushed; at 2 s it
    // changes.
    time.SetTime(1'999'999, 90'000'000);
    EXPECT_EQ(flushes, before + 1) << "the same second is not drawn again";
    time.SetTime(2'000'000, 90'000'000);
    EXPECT_EQ(flushes, before + 2);
    time.Clear();
    EXPECT_TRUE(same(time.Buffer, strip));
    EXPECT_EQ(time.Text(), "");

    // The digits keep their places whatever they are: the total stands still while the time runs.
    auto total = [&](int64_t elapsed) {
        time.SetTime(elapsed, 50'000'000);
        // Keeps the right half of the 242 pixel strip, from column 121 on, as a copy that the next
        // SetTime does not touch.
        Bitmap32 right(121, 11);
        right.Draw(-121, 0, time.Buffer);
        return right;
    };
    // If digits took their own widths, replacing 00 by 11 in the elapsed time would shift the
    // total and the two halves would differ.
    const Bitmap32 first = total(0), narrower = total(11'000'000);  // "0:00 / 0:50", "0:11 / 0:50"
    EXPECT_TRUE(same(first, narrower));
}
