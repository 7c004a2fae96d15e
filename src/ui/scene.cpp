/*
 * Sets lines of text as particles, one per lit font pixel, and moves and paints them tick by tick.
 * The constructor fills three parallel arrays, Home, Scatter and Current, in line order, and each
 * line's item covers one contiguous index range in them. Frame counts up to 90 while the particles
 * fly in; from then on Draw paints the finished text, cursor, marker and burst, until DrawFlyOut
 * counts Frame back to 0. A group passes calls on to its scenes and lets a burst in one of them
 * dim the text of the others.
 */
#include "ui/scene.h"

#include <algorithm>
#include <cmath>

namespace halvaren {

using gfx::Bitmap32;
using gfx::Argb;
using gfx::DrawMode;
using gfx::Rect;

namespace {

constexpr int BoxWidth = 244;
constexpr int32_t FlyFrames = 90;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundEven(double x) { return int32_t(std::nearbyint(x)); }

// The colour with red, green and blue scaled by brightness k (0..255), opaque.
gfx::Color32 Dimmed(gfx::Color32 c, int32_t k) {
    k = std::clamp(k, 0, 255);
    auto scale = [k](uint32_t ch) { return uint8_t(RoundEven(double(k) * ch / 255.0)); };
    return Argb(scale(gfx::RedOf(c)), scale(gfx::GreenOf(c)), scale(gfx::BlueOf(c)));
}

}  // namespace

void SceneItem::Draw(Bitmap32& box, ItemMode mode, gfx::Color32 color, int32_t frame) {
    Scene& s = *Owner;
    // The selected line is orange in every mode, whatever colour the caller passes.
    if (Index == s.Selected) color = MarkerOrange;
    const gfx::Color32 home = color;
    // Fades with the countdown: frame 90 gives 211 + 44 = 255, frame 1 gives 2 + 44 = 46.
    const gfx::Color32 out = Dimmed(color, RoundEven(frame * 211.0 / 90.0) + 44);
    for (int32_t i = FirstPoint; i < FirstPoint + PointCount; ++i) {
        FloatPoint& cur = s.Current[size_t(i)];
        const FloatPoint& h = s.Home[size_t(i)];
        switch (mode) {
            case ItemMode::FlyIn: {
                const double dx = double(cur.X) - h.X, dy = double(cur.Y) - h.Y;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // Each tick leaves 1/1.1 of the way, so after 90 ticks about 0.0002 of it remains,
                // well under a pixel, and the switch to the home picture does not jump.
                cur.X = float(h.X + dx / 1.1);
                cur.Y = float(h.Y + dy / 1.1);
                // Farther than 255 pixels from home a particle is not drawn at all (it would be a black speck).
                const int32_t brightness = RoundEven(211.0 - distance) + 44;
                if (brightness > 0) box.PlotAA(cur.X, cur.Y, Dimmed(color, brightness));
                break;
            }
            case ItemMode::Home: box.PlotAA(h.X, h.Y, home); break;
            case ItemMode::FlyOut: {
                const FloatPoint& sc = s.Scatter[size_t(i)];
                // One hundredth of the remaining way per tick covers about 60% of it in 90 ticks.
                // It starts from Current, so a fly-out picks up wherever the particles are.
                cur.X = float(cur.X + (double(sc.X) - cur.X) * 0.01);
                cur.Y = float(cur.Y + (double(sc.Y) - cur.Y) * 0.01);
                box.PlotAA(cur.X, cur.Y, out);
                break;
            }
        }
    }
}

Scene::Scene(const Font& font, const SceneSetup& setup, const std::vector<std::string>& lines, ScatterRandom& random)
    : LineHeight(font.Height + font.Height / 2), LineCount(int32_t(lines.size())), BoxHeight(setup.BoxHeight),
      Selectable(setup.Selectable), Color(setup.Color), Align(setup.Align) {
    const bool fixedPitch = setup.FixedPitch;
    size_t points = 0;
    // The arrays are sized once from this count and then filled by plain index, so CountPoints
    // must agree with the glyph walk below.
    for (const auto& l : lines) points += font.CountPoints(l);
    Current.resize(points);
    Scatter.resize(points);
    Home.resize(points);

    // A triangle pointing right: column 0 is the full 7 pixels high, and columns 1 to 4 shrink
    // from 7 to 1.
    Marker.SetSize(5, 7, 0);
    Marker.Mode = DrawMode::Blend;
    const gfx::Color32 orange = MarkerOrange;
    for (int y = 0; y <= 6; ++y) Marker.SetPixel(0, y, orange);
    for (int j = 0; j <= 3; ++j)
        for (int y = j; y <= 6 - j; ++y) Marker.SetPixel(j + 1, y, orange);

    // The scroller gets an empty box height above and below its text, so that the scroll can wrap
    // while the box is blank.
    TextBitmap.SetSize(BoxWidth, LineCount * LineHeight + 16 + (Align == LineAlign::Scroller ? 2 * BoxHeight : 0), 0);
    TextBitmap.Mode = DrawMode::Blend;
    const int32_t pitch = setup.FixedAdvance ? setup.FixedAdvance : font.Width;

    int32_t y = Align == LineAlign::Scroller ? BoxHeight + 8 : 8;
    size_t next = 0;
    for (size_t line = 0; line < lines.size(); ++line) {
        const std::string& text = lines[line];
        const int32_t width = fixedPitch ? int32_t(CharacterCount(text)) * pitch : font.TextWidth(text);
        int32_t x = Align == LineAlign::Left ? 10 : Align == LineAlign::Right ? 234 - width : (BoxWidth - width) / 2;
        const size_t first = next;
        for (size_t at = 0; at < text.size();) {
            const FontSymbol* glyph = font.Glyph(NextCharacter(text, at));
            if (glyph) {
                for (const FloatPoint& p : glyph->Points) {
                    Home[next] = {float(x) + p.X, float(y) + p.Y};
                    // Scatter points are box coordinates, not offsets from home: x is -800..799, y
                    // is -850..849. Drawing x before y in separate statements keeps the
                    // generator's sequence, and so the pattern, reproducible.
                    const float sx = float(int32_t(random.RandomBelow(1600)) - 800);
                    const float sy = float(int32_t(random.RandomBelow(1700)) - 850);
                    Scatter[next] = {sx, sy};
                    Current[next] = Scatter[next];
                    TextBitmap.PlotAA(Home[next].X, Home[next].Y, Color);
                    ++next;
                }
            }
            x += fixedPitch ? pitch : (glyph ? glyph->Advance : 1);
        }
        // The item keeps a raw pointer to this scene, which must therefore stay at its address.
        Items.push_back(std::make_unique<SceneItem>(text, int32_t(first), int32_t(next - first), int32_t(line), this));
        y += LineHeight;
    }
}

void Scene::ResetPositions(bool toScatter) { Current = toScatter ? Scatter : Home; }

void Scene::SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t, int32_t y) {
    MouseInside = inside;
    Clicked = clicked;
    DoubleClicked = doubleClicked;
    MouseY = y;
}

void Scene::SetCursorY(int32_t y) {
    if (y > 5 && (y - 5) / LineHeight < LineCount) Cursor = (y - 5) / LineHeight;
}

bool Scene::StartSelection(int32_t index, bool force) {
    if (force) Burst.reset();
    if (Burst) return false;
    Selected = index;
    Burst = std::make_unique<Bitmap32>(248, LineHeight, 0);
    Burst->Mode = DrawMode::Blend;
    Burst->MasterAlpha = 255;
    const SceneItem& item = *Items[size_t(index)];
    const gfx::Color32 white = TitleWhite;
    // Home positions become burst coordinates by taking off the left margin of 10 and the line's
    // top; BurstX and BurstY add the same amounts back, so at scale 1 the burst covers its line
    // exactly.
    for (int32_t i = item.FirstPoint; i < item.FirstPoint + item.PointCount; ++i)
        Burst->PlotAA(Home[size_t(i)].X - 10, Home[size_t(i)].Y - float(index * LineHeight + 8), white);
    BurstX = 10;
    BurstY = index * LineHeight + 8;
    BurstScale = 1.0f;
    return true;
}

void Scene::Select(int32_t index, bool burst) {
    Selected = index;
    if (burst) StartSelection(index, true);
}

void Scene::Draw(Bitmap32& box, InputHeld held) {
    if (Frame < FlyFrames) {
        for (auto& item : Items) item->Draw(box, ItemMode::FlyIn, Color, Frame);
        ++Frame;
        return;
    }
    DrawNormal(box, held);
}

int32_t Scene::TakeClick() {
    // Returning before the flags are cleared is what keeps an early click held for a later call.
    if (Frame < FlyFrames || !MouseInside || !Selectable || !Clicked || MouseY <= 5 ||
        (MouseY - 5) / LineHeight >= LineCount)
        return -1;
    // A single click, or a double-click during a burst, selects nothing but is still used up
    // below.
    const bool chosen = DoubleClicked && Cursor >= 0 && StartSelection(Cursor, false);
    Clicked = DoubleClicked = false;
    return chosen ? Cursor : -1;
}

void Scene::DrawNormal(Bitmap32& box, InputHeld held) {
    if (Cursor >= 0)
        box.FillRect(Rect{0, Cursor * LineHeight + 5, box.Width(), (Cursor + 1) * LineHeight + 5}, Argb(80, 80, 80));
    if (Selected >= 0) box.Draw(1, Selected * LineHeight + 8, Marker);

    if (Align == LineAlign::Scroller) {
        box.Draw(0, 0, TextBitmap, Rect{0, ScrollOffset, 243, ScrollOffset + BoxHeight - 1});
        const bool paused = (MouseInside && held.LeftButton) || held.Shift;
        if (!paused) Scroll();
    } else {
        float scale = 0;
        // A scene's own burst takes precedence; otherwise it copies the scale of another scene's
        // burst, so the columns dim together.
        const bool dim = Burst || (Group && Group->FindBurst(this, scale));
        if (!Burst && dim) BurstScale = scale;
        // Scale 1 gives 16 + 84 = 100, and the text brightens again as the burst grows; at scale
        // 10 it would be 244, still within a byte.
        TextBitmap.MasterAlpha = uint8_t(dim ? RoundEven(double(BurstScale) * 16) + 84 : 255);
        box.Draw(0, 0, TextBitmap);
        if (Selected >= 0) Items[size_t(Selected)]->Draw(box, ItemMode::Home, Color, Frame);
    }
    if (Burst) DrawBurst(box);
}

void Scene::Scroll() {
    // Offsets run from 0 to span, and at both ends the box shows only blank rows, so the wrap is
    // not seen.
    const int32_t span = TextBitmap.Height() - BoxHeight;
    ScrollOffset = (ScrollOffset + 1) % (span + 1);
    for (size_t i = 0; i < Home.size(); ++i) {
        // The homes move along with the picture, so that a fly-out leaves from where the text
        // stands.
        Home[i].Y -= 1;
        if (Home[i].Y < 0) Home[i].Y = float(span);
        Current[i].Y = Home[i].Y;
    }
}

void Scene::DrawBurst(Bitmap32& box) {
    box.Stretch(Rect{BurstX, BurstY, BurstX + RoundEven(248.0 * BurstScale), BurstY + RoundEven(double(LineHeight) * BurstScale)},
                *Burst, Burst->Bounds());
    --BurstX;
    --BurstY;
    // Growing by a tenth from 1.0, the scale first passes 10 after 25 draws (about 10.8), which
    // ends the burst; at 20 ms a tick that is half a second.
    BurstScale *= 1.1f;
    Burst->MasterAlpha = uint8_t(std::clamp(RoundEven(255.0 - 25.0 * BurstScale), 0, 255));
    if (BurstScale > 10) Burst.reset();
}

// A burst in another scene also changes this one's dimming, so only the group's AtRest tells that
// the whole picture stands still.
bool Scene::AtRest() const {
    return Frame >= FlyFrames && Align != LineAlign::Scroller && !Burst && !Clicked && !DoubleClicked;
}

void Scene::DrawFlyOut(Bitmap32& box) {
    // A fly-in cut short at frame 30 flies out in 30 ticks, starting at brightness 70 + 44 = 114.
    if (Frame <= 0) return;
    for (auto& item : Items) item->Draw(box, ItemMode::FlyOut, Color, Frame);
    --Frame;
}

SceneGroup::SceneGroup(std::vector<std::unique_ptr<Scene>> scenes) : Scenes(std::move(scenes)) {
    for (auto& s : Scenes) s->Group = this;
}

void SceneGroup::Draw(Bitmap32& box, InputHeld held) {
    for (auto& s : Scenes) s->Draw(box, held);
}

void SceneGroup::DrawFlyOut(Bitmap32& box) {
    for (auto& s : Scenes) s->DrawFlyOut(box);
}

bool SceneGroup::AtRest(uint64_t& key) const {
    key = 0;
    for (const auto& s : Scenes) {
        if (!s->AtRest()) return false;
        // The casts through uint32_t keep a Selected of -1 from sign-extending over the cursor's
        // upper half. Multiplying first makes the scenes' order count.
        key = key * 0x100000001B3ULL ^ (uint64_t(uint32_t(s->Cursor)) << 32 | uint32_t(s->Selected));
    }
    return true;
}

bool SceneGroup::FlownOut() const {
    for (const auto& s : Scenes)
        if (s->Frame > 0) return false;
    return true;
}

void SceneGroup::SetMouse(bool inside, bool clicked, bool doubleClicked, int32_t x, int32_t y) {
    for (auto& s : Scenes) s->SetMouse(inside, clicked, doubleClicked, x, y);
}

void SceneGroup::SetFrame(int32_t frame) {
    for (auto& s : Scenes) {
        // Frame 0 prepares a fly-in from the scatter; any other value puts the particles home, as
        // 90 does for finished text.
        s->ResetPositions(frame == 0);
        s->Frame = frame;
    }
}

bool SceneGroup::FindBurst(const Scene* except, float& scale) const {
    for (const auto& s : Scenes)
        if (s.get() != except && s->Burst) {
            scale = s->BurstScale;
            return true;
        }
    return false;
}

}  // namespace halvaren
