/*
 * Turns sets of pictures into widgets that redraw themselves as pointer events arrive. The Setup
 * overloads that take names load the pictures and pass them to the overloads that store them and
 * size the buffer. An event or setter then changes a state, fill width or edge, Paint composes the
 * buffer from the stored pictures, and Flush hands it on. Setup itself does not paint, so the
 * first picture needs a later Paint or state change.
 */
#include "ui/controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "gfx/resources.h"

namespace halvaren {

using gfx::Bitmap32;
using gfx::Rect;

namespace {

// Under the default rounding mode a tie goes to the even neighbour: 50.5 gives 50, 51.5 gives 52.
int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

}  // namespace

Bitmap32 LoadPicture(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto resource = gfx::FindResource(upper);
    if (!resource) throw std::runtime_error("the program has no picture " + upper);
    return gfx::LoadBmp24(resource->Data, resource->Size);
}

void Control::Place(Location place, int width, int height) {
    Top = place.Top;
    Left = place.Left;
    Buffer.SetSize(width, height);
}

// ---- tabs

void SceneTabs::Add(SceneTab& tab) {
    // Bare pointers run both ways, so neither tab nor group may move or be destroyed while the
    // other uses it.
    Tabs.push_back(&tab);
    tab.Tabs = this;
}

void SceneTabs::DeselectOthers(const SceneTab& tab) {
    for (SceneTab* t : Tabs)
        if (t != &tab) t->SetState(0);
}

void SceneTabs::Select(size_t index) {
    // An index past the end matches no tab and so deselects the whole group.
    for (size_t i = 0; i < Tabs.size(); ++i) Tabs[i]->SetState(i == index ? 2 : 0);
}

void SceneTab::Setup(const std::array<std::string, 3>& names, bool selected, Location place) {
    Setup({LoadPicture(names[0]), LoadPicture(names[1]), LoadPicture(names[2])}, selected, place);
}

void SceneTab::Setup(std::array<Bitmap32, 3> pictures, bool selected, Location place) {
    Bitmaps = std::move(pictures);
    Place(place, Bitmaps[0].Width(), Bitmaps[0].Height());
    if (selected) State = 2;
}

void SceneTab::SetState(int32_t state) {
    State = state;
    Paint();
}

void SceneTab::Paint() {
    // State is public and SetState stores it unchecked; the clamp keeps the index within the three
    // pictures.
    Buffer.Draw(0, 0, Bitmaps[size_t(std::clamp(State, 0, 2))]);
    Flush();
}

void SceneTab::MouseEnter() {
    if (State != 2) SetState(1);
}

void SceneTab::MouseLeave() {
    if (State != 2) SetState(0);
}

void SceneTab::Click() {
    if (State == 2) return;
    SetState(2);
    if (Tabs) Tabs->DeselectOthers(*this);
    if (OnTabClick) OnTabClick(*this);
}

// ---- buttons

void Button::Setup(const std::array<std::string, 3>& names, bool latching, Location place) {
    Setup({LoadPicture(names[0]), LoadPicture(names[1]), LoadPicture(names[2])}, latching, place);
}

void Button::Setup(std::array<Bitmap32, 3> pictures, bool latching, Location place) {
    Bitmaps = std::move(pictures);
    Latching = latching;
    Place(place, Bitmaps[0].Width(), Bitmaps[0].Height());
}

void Button::SetState(int32_t state) {
    State = state;
    Paint();
}

void Button::Paint() {
    Buffer.Draw(0, 0, Bitmaps[size_t(std::clamp(State, 0, 2))]);
    Flush();
}

void Button::Unlatch() {
    Latched = false;
    SetState(0);
}

void Button::ToggleLatch() {
    if (!Latching) return;
    Latched = !Latched;
    SetState(Latched ? 2 : 0);
}

// Pressed survives MouseLeave, so dragging back in with the button still held shows the pressed
// picture again.
void Button::MouseEnter() { SetState(Latched || Pressed ? 2 : 1); }

void Button::MouseLeave() { SetState(Latched ? 2 : 0); }

void Button::MouseDown(int, int) {
    Pressed = true;
    SetState(2);
    // The latch flips on the press, while the picture is 2 either way; a release inside then shows
    // the new latch, 2 when on and 1 when off.
    if (Latching) Latched = !Latched;
}

void Button::MouseUp(int x, int y) {
    const bool inside = x >= 0 && x <= Width() && y >= 0 && y <= Height();
    if (inside) {
        SetState(Latched ? 2 : 1);
        // A release counts as a click only if the press began here. Pressed is cleared after the
        // handler, which still sees it set.
        if (Pressed && OnButtonClick) OnButtonClick(*this);
    } else {
        SetState(Latched ? 2 : 0);
    }
    Pressed = false;
}

// ---- sliders

void Slider::Setup(const std::array<std::string, 2>& names, const SliderSetup& setup) {
    Setup(LoadPicture(names[0]), LoadPicture(names[1]), setup);
}

void Slider::Setup(Bitmap32 empty, Bitmap32 full, const SliderSetup& setup) {
    Empty = std::move(empty);
    Full = std::move(full);
    Place(setup.Place, Empty.Width(), Empty.Height());
    Min = setup.Min;
    Max = setup.Max;
    Value = setup.Value;
    // An empty range would divide by zero in FillWidth, here and in SetValue, so it becomes
    // 0..100.
    if (Min == Max) {
        Min = 0;
        Max = 100;
    }
    FillWidth = RoundEven(double(Width()) * Value / (Max - Min) + 0.5);
}

void Slider::SetValue(int32_t value) {
    Value = value;
    FillWidth = RoundEven(double(Width()) * value / (Max - Min) + 0.5);
    Paint();
}

void Slider::ChangeBy(int32_t delta) {
    Value += delta;
    // SetValue does not limit its argument, so the limits come first: at 95 of 0..100, a change of
    // 10 stores 100.
    if (Value > Max) Value = Max;
    if (Value < Min) Value = Min;
    SetValue(Value);
}

void Slider::Paint() {
    const int split = std::clamp(FillWidth, 0, Width());
    Buffer.Draw(0, 0, Full, Rect{0, 0, split, Height()});
    Buffer.Draw(split, 0, Empty, Rect{split, 0, Empty.Width(), Height()});
    Flush();
}

void Slider::MouseUp(int x, int) { releaseX_ = x; }

void Slider::Click() {
    // Click gets no coordinates, so MouseUp must come before it. With range 0..100 and width 200,
    // a release at x = 50 gives 25.
    if (!Clickable || !releaseX_) return;
    const int x = *releaseX_;
    Value = RoundEven(double(Max - Min) * x / Width());
    SetValue(Value);
    if (OnSliderClick) OnSliderClick(*this);
}

// ---- level indicator

void LevelIndicator::Setup(const std::array<std::string, 2>& names, Location place) {
    Setup(LoadPicture(names[0]), LoadPicture(names[1]), place);
}

void LevelIndicator::Setup(Bitmap32 empty, Bitmap32 full, Location place) {
    Empty = std::move(empty);
    Full = std::move(full);
    Place(place, Empty.Width(), Empty.Height());
    LevelLeft = LevelRight = 0;
    EdgeLeft = EdgeRight = Width() / 2;
}

void LevelIndicator::SetLevels(float left, float right) {
    LevelLeft = left;
    LevelRight = right;
    const int half = Width() / 2;
    auto edge = [&](float v) {
        if (!(v > 0)) v = 0;  // negative (or not a number): an empty bar
        if (v > 2) v = 2;     // above 1 the bar is full anyway
        // Width 200 and level 0.5: the half-bar is 100 / 2 = 50 long, so the edge is 100 - 50 =
        // 50.
        const double bar = std::floor(RoundEven(double(Width()) * v) / 2.0);  // a half-bar's length
        return int32_t(std::clamp(double(half) - bar, 0.0, double(half)));
    };
    EdgeLeft = edge(left);
    EdgeRight = edge(right);
    Paint();
}

void LevelIndicator::Paint() {
    const int half = Width() / 2;
    Buffer.Draw(0, 0, Empty);
    Buffer.Draw(EdgeLeft, 0, Full, Rect{EdgeLeft, 0, half, Height()});
    // EdgeRight is measured from the left like EdgeLeft and mirrored here: with width 200, an edge
    // of 50 fills columns 100 to 149.
    Buffer.Draw(half, 0, Full, Rect{half, 0, Width() - EdgeRight, Height()});
    Flush();
}

}  // namespace halvaren
