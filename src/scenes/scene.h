// Particle-text scenes of the paint box: columns of text lines set in the bitmap font, where every
// lit pixel is a particle that flies in from a scattered pattern and out again; play lists show a
// cursor bar, a selected line with a marker and a zooming burst; the credits scroll without end.
//
// Contract: only the window's thread enters here, one Draw per 20 ms tick into the paint box's
// buffer (the window clears it first). The scroller's pause reads the keyboard and mouse through
// SetInputState (the window passes SDL's state; tests pass their own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap32.h"
#include "scenes/font.h"

namespace halvaren {

// A colour in the window system's layout 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLightBlue = 0xFFD880;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clOrange = 0x40A0FF;

// Opaque ARGB of a TColor.
constexpr platform::TColor32 ToColor32(TColor c) {
    return platform::Color32(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

// The program-wide generator R(N): a 32-bit linear congruential generator with state 0 at start,
// never reseeded; R(N) is 0..N-1.
uint32_t R(uint32_t n);
namespace detail {
extern uint32_t RandomState;  // tests put it back to 0
}

// What the scroller asks at drawing time.
class TInputState {
public:
    virtual ~TInputState() = default;
    virtual bool ShiftDown() const = 0;
    virtual bool LeftButtonDown() const = 0;
};
// nullptr: nothing is held.
void SetInputState(const TInputState* state);

class TScene;
class TSceneGroup;

enum : int { ModeFlyIn = 0, ModeHome = 1, ModeFlyOut = 2 };

class TSceneItem {
public:
    TSceneItem(std::string text, int32_t firstPoint, int32_t pointCount, int32_t index, TScene* scene)
        : Text(std::move(text)), FirstPoint(firstPoint), PointCount(pointCount), Index(index), Scene(scene) {}
    void Draw(platform::Bitmap32& box, int mode, TColor color, int32_t frame);

    std::string Text;
    int32_t FirstPoint, PointCount, Index;
    TScene* Scene;
};

class TScene {
public:
    // Align: 0 left, 1 right, 2 centred scroller. The font must be prepared.
    TScene(const TPFont& font, TColor color, int32_t boxHeight, uint8_t align, bool selectable, bool fixedPitch,
           int32_t fixedAdvance, const std::vector<std::string>& lines);

    void Draw(platform::Bitmap32& box);
    void DrawFlyOut(platform::Bitmap32& box);
    bool StartSelection(int32_t index, bool force);
    void Select(int32_t index, bool burst);
    void SetCursorY(int32_t y);
    void SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void ResetPositions(bool toScatter);

    TPointArray Current, Scatter, Home;
    int32_t Frame = 0;
    int32_t LineHeight;
    int32_t LineCount;
    int32_t Selected = -1;
    int32_t BoxHeight;
    int32_t ScrollOffset = 0;
    int32_t Cursor = -1;
    bool MouseInside = false, Clicked = false, DoubleClicked = false;
    int32_t MouseY = -1;
    bool Selectable;
    TColor Color;
    uint8_t Align;
    std::vector<std::unique_ptr<TSceneItem>> Items;
    platform::Bitmap32 TextBitmap;
    platform::Bitmap32 Marker;
    std::unique_ptr<platform::Bitmap32> Burst;
    int32_t BurstX = 0, BurstY = 0;
    float BurstScale = 0;
    TSceneGroup* Group = nullptr;
    std::function<void(TScene& sender)> OnSelect;

private:
    void DrawNormal(platform::Bitmap32& box);
    void DrawBurst(platform::Bitmap32& box);
    void Scroll();
};

class TSceneGroup {
public:
    explicit TSceneGroup(std::vector<std::unique_ptr<TScene>> scenes);
    void Draw(platform::Bitmap32& box);
    void DrawFlyOut(platform::Bitmap32& box);
    void SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void SetFrame(int32_t frame);
    // The burst scale of the first other scene with a running burst.
    bool FindBurst(const TScene* except, float& scale) const;
    size_t Count() const { return Scenes.size(); }

    std::vector<std::unique_ptr<TScene>> Scenes;
};

}  // namespace halvaren
