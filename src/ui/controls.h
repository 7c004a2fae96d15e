// Skinned controls: tabs, buttons, sliders and the stereo level indicator, each a rectangle of the
// window with its own buffer, drawn from the program's pictures.
//
// Contract:
// - Errors (the whole room): only setting up from the program's pictures fails: a picture named by a
//   Setup (or LoadPicture) that the program does not have throws std::runtime_error, which reaches the
//   window's creation. Drawing, ticks and input never fail; nothing else throws.
// - Window thread only. The window routes mouse enter, leave, button down, button up and click to the
//   control under the pointer, and copies a control's buffer into its frame when the control flushes
//   (OnFlush).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap32.h"

namespace halvaren {

// A picture of the program's resources by name (upper-cased first).
gfx::Bitmap32 LoadPicture(const std::string& name);

// Where a control's top-left corner sits, in window pixels.
struct TPlace {
    int Left = 0;
    int Top = 0;
};

// A slider's range and starting value; Min == Max means 0..100.
struct TSliderSetup {
    int32_t Value = 0;
    int32_t Min = 0;
    int32_t Max = 100;
    TPlace Place;
};

class TControl {
public:
    virtual ~TControl() = default;
    virtual void Paint() = 0;
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void MouseDown(int /*x*/, int /*y*/) {}
    virtual void MouseUp(int /*x*/, int /*y*/) {}  // control coordinates
    virtual void Click() {}

    bool Contains(int windowX, int windowY) const {
        return windowX >= Left && windowY >= Top && windowX < Left + Buffer.Width() && windowY < Top + Buffer.Height();
    }
    int Width() const { return Buffer.Width(); }
    int Height() const { return Buffer.Height(); }

    gfx::Bitmap32 Buffer;
    int Left = 0, Top = 0;
    std::function<void(const TControl&)> OnFlush;  // copies Buffer to the window

protected:
    void Place(TPlace place, int width, int height);
    void Flush() {
        if (OnFlush) OnFlush(*this);
    }
};

class TPlayerTab;

class TPlayerTabs {
public:
    void Add(TPlayerTab& tab);
    void DeselectOthers(const TPlayerTab& tab);
    void Select(size_t index);  // pictures only, no event
    std::vector<TPlayerTab*> Tabs;
};

class TPlayerTab : public TControl {
public:
    // States: 0 normal, 1 hover, 2 selected.
    void Setup(const std::array<std::string, 3>& names, bool selected, TPlace place);
    void Setup(std::array<gfx::Bitmap32, 3> pictures, bool selected, TPlace place);
    void SetState(int32_t state);
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Click() override;

    std::array<gfx::Bitmap32, 3> Bitmaps;
    std::function<void(TPlayerTab&)> OnTabClick;
    TPlayerTabs* Tabs = nullptr;
    int32_t State = 0;
};

class TPlayerButton : public TControl {
public:
    // States: 0 normal, 1 hover, 2 pressed. Only the pause button latches.
    void Setup(const std::array<std::string, 3>& names, bool latching, TPlace place);
    void Setup(std::array<gfx::Bitmap32, 3> pictures, bool latching, TPlace place);
    void SetState(int32_t state);
    void Unlatch();
    void ToggleLatch();
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(int x, int y) override;
    void MouseUp(int x, int y) override;

    std::array<gfx::Bitmap32, 3> Bitmaps;
    int32_t State = 0;
    std::function<void(TPlayerButton&)> OnButtonClick;
    bool Pressed = false;
    bool Latching = false;
    bool Latched = false;
};

class TPlayerSlider : public TControl {
public:
    void Setup(const std::array<std::string, 2>& names, const TSliderSetup& setup);
    void Setup(gfx::Bitmap32 empty, gfx::Bitmap32 full, const TSliderSetup& setup);
    void SetValue(int32_t value);
    void ChangeBy(int32_t delta);
    void Paint() override;
    void MouseUp(int x, int y) override;  // keeps where the button was released
    void Click() override;                // the value at that point

    gfx::Bitmap32 Empty, Full;
    std::function<void(TPlayerSlider&)> OnSliderClick;
    int32_t FillWidth = 0;
    int32_t Value = 0, Min = 0, Max = 100;
    bool Clickable = false;

private:
    std::optional<int> releaseX_;  // control coordinates of the last MouseUp
};

// A stereo level bar that grows outwards from its middle.
class TPlayerIndicator : public TControl {
public:
    void Setup(const std::array<std::string, 2>& names, TPlace place);
    void Setup(gfx::Bitmap32 empty, gfx::Bitmap32 full, TPlace place);
    void SetLevels(float left, float right);
    void Paint() override;

    gfx::Bitmap32 Empty, Full;
    int32_t EdgeLeft = 0, EdgeRight = 0;
    float LevelLeft = 0, LevelRight = 0;
};

}  // namespace halvaren
