// Particle-text scenes of the paint box: columns of text lines set in the bitmap font, where every
// lit pixel is a particle that flies in from a scattered pattern and out again; play lists show a
// cursor bar, a selected line with a marker and a zooming burst; the credits scroll without end.
//
// Contract: only the window's thread enters here, one Draw per 20 ms tick into the paint box's
// buffer (the window clears it first). The scroller's pause is told at each Draw what is held (the
// window asks the system; tests say their own). A scene keeps no state outside itself: the generator
// its scatter comes from is its builder's, passed in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/bitmap32.h"
#include "gfx/font.h"

namespace halvaren {

// The scenes' colours (opaque ARGB, as every colour of the program).
constexpr gfx::Color32 TitleWhite = gfx::Argb(255, 255, 255);
constexpr gfx::Color32 LengthBlue = gfx::Argb(128, 216, 255);
constexpr gfx::Color32 CreditsYellow = gfx::Argb(255, 255, 0);
constexpr gfx::Color32 MarkerOrange = gfx::Argb(255, 160, 64);

// The scatter generator: a 32-bit linear congruential generator with state 0 at start, never
// reseeded; RandomBelow(N) is 0..N-1. Whoever builds scenes owns one and passes it to each scene it builds, so
// the scenes' patterns follow one another in the order they are built.
class ScatterRandom {
public:
    uint32_t RandomBelow(uint32_t n) {
        state_ = state_ * 134775813u + 1u;
        return uint32_t((uint64_t(state_) * n) >> 32);
    }

private:
    uint32_t state_ = 0;
};

// What is held at a drawing tick; the scroller pauses while Shift is, or the left button over the box.
struct InputHeld {
    bool Shift = false;
    bool LeftButton = false;
};

class Scene;
class SceneGroup;

enum class ItemMode : int { FlyIn = 0, Home = 1, FlyOut = 2 };

class SceneItem {
public:
    SceneItem(std::string text, int32_t firstPoint, int32_t pointCount, int32_t index, Scene* scene)
        : Text(std::move(text)), FirstPoint(firstPoint), PointCount(pointCount), Index(index), Owner(scene) {}
    void Draw(gfx::Bitmap32& box, ItemMode mode, gfx::Color32 color, int32_t frame);

    std::string Text;
    int32_t FirstPoint, PointCount, Index;
    Scene* Owner;
};

enum class LineAlign : uint8_t { Left = 0, Right = 1, Scroller = 2 };

// How a scene sets its lines.
struct SceneSetup {
    gfx::Color32 Color = TitleWhite;
    int32_t BoxHeight = 0;       // pixels of the paint box
    LineAlign Align = LineAlign::Left;   // LineAlign::Scroller: centred lines that scroll without end
    bool Selectable = false;     // lines can be chosen (cursor, marker, burst)
    bool FixedPitch = false;     // every character advances FixedAdvance pixels
    int32_t FixedAdvance = 0;    // 0: the font's cell width
};

class Scene {
public:
    // The font must be prepared; the scatter pattern's points are drawn from `random`.
    Scene(const Font& font, const SceneSetup& setup, const std::vector<std::string>& lines, ScatterRandom& random);

    void Draw(gfx::Bitmap32& box, InputHeld held = {});
    void DrawFlyOut(gfx::Bitmap32& box);
    // Marks line `index` and starts its burst; false (nothing changes) while a burst runs, unless
    // `force` discards it. The burst is only a picture: what the selection means is the caller's.
    bool StartSelection(int32_t index, bool force);
    void Select(int32_t index, bool burst);
    // Takes the click the scene holds (SetMouse) once it can answer it: its lines are home, it is
    // selectable and the pointer is over a line. A double-click there selects the cursor's line with a
    // burst, unless a burst runs. Returns that line, else -1; a click it cannot answer yet stays held.
    int32_t TakeClick();
    void SetCursorY(int32_t y);
    void SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void ResetPositions(bool toScatter);
    // Nothing moves: the lines are home, nothing bursts, scrolls or waits for a click, so the next
    // Draw paints what the last one did as long as the cursor and the selection stay.
    bool AtRest() const;

    PointArray Current, Scatter, Home;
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
    gfx::Color32 Color;
    LineAlign Align;
    std::vector<std::unique_ptr<SceneItem>> Items;
    gfx::Bitmap32 TextBitmap;
    gfx::Bitmap32 Marker;
    std::unique_ptr<gfx::Bitmap32> Burst;
    int32_t BurstX = 0, BurstY = 0;
    float BurstScale = 0;
    SceneGroup* Group = nullptr;

private:
    void DrawNormal(gfx::Bitmap32& box, InputHeld held);
    void DrawBurst(gfx::Bitmap32& box);
    void Scroll();
};

class SceneGroup {
public:
    explicit SceneGroup(std::vector<std::unique_ptr<Scene>> scenes);
    void Draw(gfx::Bitmap32& box, InputHeld held = {});
    void DrawFlyOut(gfx::Bitmap32& box);
    void SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y);
    void SetFrame(int32_t frame);
    // The burst scale of the first other scene with a running burst.
    bool FindBurst(const Scene* except, float& scale) const;
    // Every scene is at rest; `key` then tells their cursors and selections apart.
    bool AtRest(uint64_t& key) const;
    // A fly-out has ended: DrawFlyOut paints nothing.
    bool FlownOut() const;
    size_t Count() const { return Scenes.size(); }

    std::vector<std::unique_ptr<Scene>> Scenes;
};

}  // namespace halvaren
