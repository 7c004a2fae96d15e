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

int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

}  // namespace

Bitmap32 LoadPicture(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto resource = gfx::FindResource(upper);
    if (!resource) throw std::runtime_error("the program has no picture " + upper);
    return gfx::LoadBmp24(resource->Data, resource->Size);
}

void TControl::Place(TPlace place, int width, int height) {
    Top = place.Top;
    Left = place.Left;
    Buffer.SetSize(width, height);
}

// ---- tabs

void TPlayerTabs::Add(TPlayerTab& tab) {
    Tabs.push_back(&tab);
    tab.Tabs = this;
}

void TPlayerTabs::DeselectOthers(const TPlayerTab& tab) {
    for (TPlayerTab* t : Tabs)
        if (t != &tab) t->SetState(0);
}

void TPlayerTabs::Select(size_t index) {
    for (size_t i = 0; i < Tabs.size(); ++i) Tabs[i]->SetState(i == index ? 2 : 0);
}

void TPlayerTab::Setup(const std::array<std::string, 3>& names, bool selected, TPlace place) {
    Setup({LoadPicture(names[0]), LoadPicture(names[1]), LoadPicture(names[2])}, selected, place);
}

void TPlayerTab::Setup(std::array<Bitmap32, 3> pictures, bool selected, TPlace place) {
    Bitmaps = std::move(pictures);
    Place(place, Bitmaps[0].Width(), Bitmaps[0].Height());
    if (selected) State = 2;
}

void TPlayerTab::SetState(int32_t state) {
    State = state;
    Paint();
}

void TPlayerTab::Paint() {
    Buffer.Draw(0, 0, Bitmaps[size_t(std::clamp(State, 0, 2))]);
    Flush();
}

void TPlayerTab::MouseEnter() {
    if (State != 2) SetState(1);
}

void TPlayerTab::MouseLeave() {
    if (State != 2) SetState(0);
}

void TPlayerTab::Click() {
    if (State == 2) return;
    SetState(2);
    if (Tabs) Tabs->DeselectOthers(*this);
    if (OnTabClick) OnTabClick(*this);
}

// ---- buttons

void TPlayerButton::Setup(const std::array<std::string, 3>& names, bool latching, TPlace place) {
    Setup({LoadPicture(names[0]), LoadPicture(names[1]), LoadPicture(names[2])}, latching, place);
}

void TPlayerButton::Setup(std::array<Bitmap32, 3> pictures, bool latching, TPlace place) {
    Bitmaps = std::move(pictures);
    Latching = latching;
    Place(place, Bitmaps[0].Width(), Bitmaps[0].Height());
}

void TPlayerButton::SetState(int32_t state) {
    State = state;
    Paint();
}

void TPlayerButton::Paint() {
    Buffer.Draw(0, 0, Bitmaps[size_t(std::clamp(State, 0, 2))]);
    Flush();
}

void TPlayerButton::Unlatch() {
    Latched = false;
    SetState(0);
}

void TPlayerButton::ToggleLatch() {
    if (!Latching) return;
    Latched = !Latched;
    SetState(Latched ? 2 : 0);
}

void TPlayerButton::MouseEnter() { SetState(Latched || Pressed ? 2 : 1); }

void TPlayerButton::MouseLeave() { SetState(Latched ? 2 : 0); }

void TPlayerButton::MouseDown(int, int) {
    Pressed = true;
    SetState(2);
    if (Latching) Latched = !Latched;
}

void TPlayerButton::MouseUp(int x, int y) {
    const bool inside = x >= 0 && x <= Width() && y >= 0 && y <= Height();
    if (inside) {
        SetState(Latched ? 2 : 1);
        if (Pressed && OnButtonClick) OnButtonClick(*this);
    } else {
        SetState(Latched ? 2 : 0);
    }
    Pressed = false;
}

// ---- sliders

void TPlayerSlider::Setup(const std::array<std::string, 2>& names, const TSliderSetup& setup) {
    Setup(LoadPicture(names[0]), LoadPicture(names[1]), setup);
}

void TPlayerSlider::Setup(Bitmap32 empty, Bitmap32 full, const TSliderSetup& setup) {
    Empty = std::move(empty);
    Full = std::move(full);
    Place(setup.Place, Empty.Width(), Empty.Height());
    Min = setup.Min;
    Max = setup.Max;
    Value = setup.Value;
    if (Min == Max) {
        Min = 0;
        Max = 100;
    }
    FillWidth = RoundEven(double(Width()) * Value / (Max - Min) + 0.5);
}

void TPlayerSlider::SetValue(int32_t value) {
    Value = value;
    FillWidth = RoundEven(double(Width()) * value / (Max - Min) + 0.5);
    Paint();
}

void TPlayerSlider::ChangeBy(int32_t delta) {
    Value += delta;
    if (Value > Max) Value = Max;
    if (Value < Min) Value = Min;
    SetValue(Value);
}

void TPlayerSlider::Paint() {
    const int split = std::clamp(FillWidth, 0, Width());
    Buffer.Draw(0, 0, Full, Rect{0, 0, split, Height()});
    Buffer.Draw(split, 0, Empty, Rect{split, 0, Empty.Width(), Height()});
    Flush();
}

void TPlayerSlider::MouseUp(int x, int) { releaseX_ = x; }

void TPlayerSlider::Click() {
    if (!Clickable || !releaseX_) return;
    const int x = *releaseX_;
    Value = RoundEven(double(Max - Min) * x / Width());
    SetValue(Value);
    if (OnSliderClick) OnSliderClick(*this);
}

// ---- level indicator

void TPlayerIndicator::Setup(const std::array<std::string, 2>& names, TPlace place) {
    Setup(LoadPicture(names[0]), LoadPicture(names[1]), place);
}

void TPlayerIndicator::Setup(Bitmap32 empty, Bitmap32 full, TPlace place) {
    Empty = std::move(empty);
    Full = std::move(full);
    Place(place, Empty.Width(), Empty.Height());
    LevelLeft = LevelRight = 0;
    EdgeLeft = EdgeRight = Width() / 2;
}

void TPlayerIndicator::SetLevels(float left, float right) {
    LevelLeft = left;
    LevelRight = right;
    const int half = Width() / 2;
    auto edge = [&](float v) {
        if (!(v > 0)) v = 0;  // negative (or not a number): an empty bar
        if (v > 2) v = 2;     // above 1 the bar is full anyway
        const double bar = std::floor(RoundEven(double(Width()) * v) / 2.0);  // a half-bar's length
        return int32_t(std::clamp(double(half) - bar, 0.0, double(half)));
    };
    EdgeLeft = edge(left);
    EdgeRight = edge(right);
    Paint();
}

void TPlayerIndicator::Paint() {
    const int half = Width() / 2;
    Buffer.Draw(0, 0, Empty);
    Buffer.Draw(EdgeLeft, 0, Full, Rect{EdgeLeft, 0, half, Height()});
    Buffer.Draw(half, 0, Full, Rect{half, 0, Width() - EdgeRight, Height()});
    Flush();
}

}  // namespace halvaren
