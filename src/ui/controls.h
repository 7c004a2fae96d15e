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
struct Location {
    int Left = 0;
    int Top = 0;
};

// A slider's range and starting value; Min == Max means 0..100.
struct SliderSetup {
    int32_t Value = 0;
    int32_t Min = 0;
    int32_t Max = 100;
    Location Place;
};

class Control {
public:
    virtual ~Control() = default;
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
    std::function<void(const Control&)> OnFlush;  // copies Buffer to the window

protected:
    void Place(Location place, int width, int height);
    void Flush() {
        if (OnFlush) OnFlush(*this);
    }
};

class SceneTab;

class SceneTabs {
public:
    void Add(SceneTab& tab);
    void DeselectOthers(const SceneTab& tab);
    void Select(size_t index);  // pictures only, no event
    std::vector<SceneTab*> Tabs;
};

class SceneTab : public Control {
public:
    // States: 0 normal, 1 hover, 2 selected.
    void Setup(const std::array<std::string, 3>& names, bool selected, Location place);
    void Setup(std::array<gfx::Bitmap32, 3> pictures, bool selected, Location place);
    void SetState(int32_t state);
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Click() override;

    std::array<gfx::Bitmap32, 3> Bitmaps;
    std::function<void(SceneTab&)> OnTabClick;
    SceneTabs* Tabs = nullptr;
    int32_t State = 0;
};

class Button : public Control {
public:
    // States: 0 normal, 1 hover, 2 pressed. Only the pause button latches.
    void Setup(const std::array<std::string, 3>& names, bool latching, Location place);
    void Setup(std::array<gfx::Bitmap32, 3> pictures, bool latching, Location place);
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
    std::function<void(Button&)> OnButtonClick;
    bool Pressed = false;
    bool Latching = false;
    bool Latched = false;
};

class Slider : public Control {
public:
    void Setup(const std::array<std::string, 2>& names, const SliderSetup& setup);
    void Setup(gfx::Bitmap32 empty, gfx::Bitmap32 full, const SliderSetup& setup);
    void SetValue(int32_t value);
    void ChangeBy(int32_t delta);
    void Paint() override;
    void MouseUp(int x, int y) override;  // keeps where the button was released
    void Click() override;                // the value at that point

    gfx::Bitmap32 Empty, Full;
    std::function<void(Slider&)> OnSliderClick;
    int32_t FillWidth = 0;
    int32_t Value = 0, Min = 0, Max = 100;
    bool Clickable = false;

private:
    std::optional<int> releaseX_;  // control coordinates of the last MouseUp
};

// A stereo level bar that grows outwards from its middle.
class LevelIndicator : public Control {
public:
    void Setup(const std::array<std::string, 2>& names, Location place);
    void Setup(gfx::Bitmap32 empty, gfx::Bitmap32 full, Location place);
    void SetLevels(float left, float right);
    void Paint() override;

    gfx::Bitmap32 Empty, Full;
    int32_t EdgeLeft = 0, EdgeRight = 0;
    float LevelLeft = 0, LevelRight = 0;
};

}  // namespace halvaren
