// Scenes: construction and layout, fly-in and fly-out, cursor, selection and burst, the scroller.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/program_font.h"
#include "support/scene_setups.h"
#include "support/test_paths.h"
#include "ui/scene.h"

using namespace halvaren;
using namespace halvaren::test;
using gfx::Bitmap32;

namespace {

const Font& TheFont() { return test::ProgramFont(); }
using test::CreditsSetup;
using test::LengthsSetup;
using test::TitlesSetup;

std::vector<std::string> Titles(int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back("Title number " + std::to_string(i + 1));
    return t;
}
std::vector<std::string> Lengths(int n) { return std::vector<std::string>(size_t(n), "3:45"); }
std::vector<std::string> Credits() {
    std::vector<std::string> c(64);
    c[0] = "Hello, friends!";
    c[4] = "Chip music and trackers";
    c[10] = "CREDITS";
    c[63] = "KEEP THE MUSIC PLAYING";
    return c;
}

std::unique_ptr<Scene> Titles15() {
    ScatterRandom random;
    return std::make_unique<Scene>(TheFont(), TitlesSetup, Titles(15), random);
}

Bitmap32 Box() { return Bitmap32(244, 212, gfx::Argb(44, 44, 44)); }

// Writes a 24-bit BMP of the bitmap into the test's output folder, for people to look at.
void Snapshot(const Bitmap32& b, const std::string& name) {
    std::filesystem::create_directories("snapshots");
    const auto bytes = gfx::EncodeBmp24(b);
    if (FILE* out = std::fopen(("snapshots/" + name + ".bmp").c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

// The built-in collection's texts, read from the content tables beside the sources (UTF-8, as the
// program holds them: the snapshots show what a user reads).
std::string ContentFile(const std::string& name) {
    return ContentDir() + "/" + name;
}
std::vector<std::string> CreditsText() {
    std::ifstream in(ContentFile("credits.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
// Titles and lengths of a play list ("file | title | m:ss" lines, '#' comments).
std::pair<std::vector<std::string>, std::vector<std::string>> ListText(const std::string& name) {
    std::ifstream in(ContentFile(name));
    std::vector<std::string> titles, lengths;
    auto trim = [](std::string t) {
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        titles.push_back(trim(line.substr(a + 1, b - a - 1)));
        lengths.push_back(trim(line.substr(b + 1)));
    }
    return {titles, lengths};
}

}  // namespace

TEST(Scenes, ConstructionInProgramOrder) {
    ScatterRandom random;
    auto ayTitles = std::make_unique<Scene>(TheFont(), TitlesSetup, Titles(15), random);
    auto ayLengths = std::make_unique<Scene>(TheFont(), LengthsSetup, Lengths(15), random);
    auto itTitles = std::make_unique<Scene>(TheFont(), TitlesSetup, Titles(14), random);
    auto itLengths = std::make_unique<Scene>(TheFont(), LengthsSetup, Lengths(14), random);
    auto credits = std::make_unique<Scene>(TheFont(), CreditsSetup, Credits(), random);

    const float expected[3][2] = {{-800, -797}, {577, -506}, {-364, 291}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ayTitles->Scatter[size_t(i)].X, expected[i][0]) << i;
        EXPECT_EQ(ayTitles->Scatter[size_t(i)].Y, expected[i][1]) << i;
        EXPECT_EQ(ayTitles->Current[size_t(i)].X, expected[i][0]) << i;
    }
    // The next scene goes on with the same generator: two draws for each point of the titles.
    ScatterRandom replay;
    for (size_t i = 0; i < 2 * ayTitles->Home.size(); ++i) replay.RandomBelow(1);
    EXPECT_EQ(ayLengths->Scatter[0].X, float(int32_t(replay.RandomBelow(1600)) - 800));
    EXPECT_EQ(ayLengths->Scatter[0].Y, float(int32_t(replay.RandomBelow(1700)) - 850));
    EXPECT_EQ(ayTitles->TextBitmap.Width(), 244);
    EXPECT_EQ(ayTitles->TextBitmap.Height(), 211);
    EXPECT_EQ(itTitles->TextBitmap.Height(), 198);
    EXPECT_EQ(credits->TextBitmap.Height(), 1272);
    EXPECT_EQ(ayTitles->LineHeight, 13);

    // Line i has its top at 8 + 13 i ("T" starts on row 0, column 0, at x 10).
    for (int i = 0; i < 15; ++i) {
        const SceneItem& item = *ayTitles->Items[size_t(i)];
        EXPECT_EQ(ayTitles->Home[size_t(item.FirstPoint)].Y, float(8 + 13 * i));
        EXPECT_EQ(ayTitles->Home[size_t(item.FirstPoint)].X, 10.0f);
        if (i == 0) continue;
        const SceneItem& previous = *ayTitles->Items[size_t(i - 1)];
        EXPECT_EQ(item.FirstPoint, previous.FirstPoint + previous.PointCount);
    }
    // Four characters at pitch 7 are 28 wide and start at x 206.
    EXPECT_EQ(ayLengths->Home[0].X, 206.0f);
    // The credits start below the box, the first line at y 220; empty lines have no particles.
    EXPECT_EQ(credits->Home[0].Y, 220.0f);
    EXPECT_EQ(credits->Items[1]->PointCount, 0);
    EXPECT_EQ(credits->Items[2]->FirstPoint, credits->Items[1]->FirstPoint);
    size_t points = 0;
    for (const auto& item : credits->Items) points += size_t(item->PointCount);
    EXPECT_EQ(points, credits->Home.size());
    EXPECT_EQ(ayTitles->Home.size(), ayTitles->Current.size());
    // The text is pre-rendered: a home pixel is lit in the scene's colour.
    EXPECT_EQ(ayTitles->TextBitmap.Pixel(10, 8), TitleWhite);
}

TEST(Scenes, CursorAndClicks) {
    auto s = Titles15();
    s->SetCursorY(5);
    EXPECT_EQ(s->Cursor, -1);
    s->SetCursorY(6);
    EXPECT_EQ(s->Cursor, 0);
    s->SetCursorY(17);
    EXPECT_EQ(s->Cursor, 0);
    s->SetCursorY(18);
    EXPECT_EQ(s->Cursor, 1);
    s->SetCursorY(500);  // below the last line: the bar stays
    EXPECT_EQ(s->Cursor, 1);

    Bitmap32 box = Box();
    s->SetMouse(true, true, true, 50, 20);  // flying in: the click stays held, drawing takes nothing
    s->Draw(box);
    EXPECT_EQ(s->TakeClick(), -1);
    EXPECT_TRUE(s->DoubleClicked);
    s->Frame = 90;
    s->SetMouse(true, true, false, 50, 20);  // a single click is only taken
    EXPECT_EQ(s->TakeClick(), -1);
    EXPECT_FALSE(s->Clicked);
    EXPECT_EQ(s->Selected, -1);
    s->SetMouse(true, true, true, 50, 500);  // outside the rows: stays held
    EXPECT_EQ(s->TakeClick(), -1);
    EXPECT_TRUE(s->Clicked);
    s->SetMouse(true, true, true, 50, 20);  // a double-click selects the cursor's line
    s->Draw(box);
    EXPECT_TRUE(s->Clicked) << "drawing answers no click";
    EXPECT_EQ(s->TakeClick(), 1);
    EXPECT_FALSE(s->Clicked);
    EXPECT_EQ(s->Selected, 1);
    EXPECT_TRUE(s->Burst);
    s->Draw(box);
    // The cursor bar is grey across the box.
    EXPECT_EQ(box.Pixel(240, 18), gfx::Argb(80, 80, 80));
}

TEST(Scenes, BurstDimsTheListAndFades) {
    auto s = Titles15();
    s->Frame = 90;
    s->Cursor = 3;
    EXPECT_TRUE(s->StartSelection(3, false));
    EXPECT_FALSE(s->StartSelection(5, false));  // a burst runs: nothing changes
    EXPECT_EQ(s->Selected, 3);
    s->Cursor = 5;
    s->SetMouse(true, true, true, 0, 50);  // a double-click during a burst selects nothing
    EXPECT_EQ(s->TakeClick(), -1);
    EXPECT_EQ(s->Selected, 3);
    s->Cursor = 3;
    Bitmap32 box = Box();
    s->Draw(box);
    EXPECT_EQ(s->TextBitmap.MasterAlpha, 100);  // dimmed on the burst's first tick
    // At scale 1 the burst covers the selected title exactly, in white over its orange.
    const SceneItem& line = *s->Items[3];
    const FloatPoint first = s->Home[size_t(line.FirstPoint)];
    EXPECT_EQ(box.Pixel(int(first.X), int(first.Y)), TitleWhite);
    EXPECT_EQ(box.Pixel(int(first.X) - 1, int(first.Y)), gfx::Argb(80, 80, 80));  // the cursor bar
    EXPECT_EQ(s->BurstX, 9);
    EXPECT_EQ(s->Burst->MasterAlpha, 227);  // 255 - 25 × 1.1 in single precision is just below 227.5
    // The marker in orange at (1, 3 × 13 + 8).
    EXPECT_EQ(box.Pixel(1, 47), MarkerOrange);
    int ticks = 1;
    while (s->Burst) {
        s->Draw(box);
        ++ticks;
        ASSERT_LT(ticks, 100);
    }
    EXPECT_EQ(ticks, 25);
    s->Draw(box);
    EXPECT_EQ(s->TextBitmap.MasterAlpha, 255);

    EXPECT_TRUE(s->StartSelection(2, false));
    s->Select(7, true);  // discards the running burst and starts another
    EXPECT_EQ(s->Selected, 7);
    EXPECT_EQ(s->BurstY, 7 * 13 + 8);

    // A burst in one scene of a group dims the others at its scale.
    std::vector<std::unique_ptr<Scene>> scenes;
    scenes.push_back(Titles15());
    ScatterRandom random;
    scenes.push_back(std::make_unique<Scene>(TheFont(), LengthsSetup, Lengths(15), random));
    SceneGroup group(std::move(scenes));
    group.SetFrame(90);
    group.Scenes[0]->StartSelection(0, false);
    float scale = 0;
    EXPECT_TRUE(group.FindBurst(group.Scenes[1].get(), scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FALSE(group.FindBurst(group.Scenes[0].get(), scale));
    group.Draw(box);  // the titles' burst has grown to 1.1 when the lengths are drawn
    EXPECT_EQ(group.Scenes[1]->TextBitmap.MasterAlpha, 102);
}

TEST(Scenes, FlyInAndFlyOut) {
    std::vector<std::unique_ptr<Scene>> scenes;
    scenes.push_back(Titles15());
    SceneGroup group(std::move(scenes));
    Scene& s = *group.Scenes[0];
    Bitmap32 box = Box();
    for (int i = 0; i < 90; ++i) group.Draw(box);
    EXPECT_EQ(s.Frame, 90);
    for (size_t i = 0; i < s.Home.size(); ++i) {
        ASSERT_NEAR(s.Current[i].X, s.Home[i].X, 0.5f);
        ASSERT_NEAR(s.Current[i].Y, s.Home[i].Y, 0.5f);
    }
    group.SetFrame(90);  // leave: fly out from home
    EXPECT_EQ(s.Current[0].X, s.Home[0].X);
    group.DrawFlyOut(box);
    EXPECT_EQ(s.Frame, 89);
    group.SetFrame(0);  // ends it at once, back on the scattered pattern
    EXPECT_EQ(s.Current[5].X, s.Scatter[5].X);
    group.DrawFlyOut(box);
    EXPECT_EQ(s.Frame, 0);
}

TEST(Scenes, FlyInLeavesFarParticlesUndrawn) {
    // Brightness falls with the distance from home; beyond 255 pixels a particle is not drawn, so it
    // cannot leave a dark speck on the grey box.
    const struct {
        float Dx, Dy;
        bool Drawn;
    } cases[] = {{190, 192, false}, {100, 100, true}, {20, 10, true}};  // 270, 141 and 22 pixels from home
    for (const auto& c : cases) {
        auto scene = Titles15();
        for (size_t i = 0; i < scene->Home.size(); ++i) scene->Current[i] = {scene->Home[i].X + c.Dx, scene->Home[i].Y + c.Dy};
        Bitmap32 box = Box();
        scene->Draw(box);
        int changed = 0;
        for (int y = 0; y < box.Height(); ++y)
            for (int x = 0; x < box.Width(); ++x) changed += box.Pixel(x, y) != gfx::Argb(44, 44, 44);
        EXPECT_EQ(changed > 0, c.Drawn) << c.Dx << "," << c.Dy << ": " << changed << " pixels";
    }
}

TEST(Scenes, CreditsScrollAndPause) {
    ScatterRandom random;
    auto credits = std::make_unique<Scene>(TheFont(), CreditsSetup, Credits(), random);
    credits->Frame = 90;
    Bitmap32 box = Box();
    credits->Draw(box);  // at offset 0 the box shows nothing yet
    for (int y = 0; y < 212; ++y)
        for (int x = 0; x < 244; ++x) ASSERT_EQ(box.Pixel(x, y), gfx::Argb(44, 44, 44));
    EXPECT_EQ(credits->ScrollOffset, 1);
    const float home = credits->Home[0].Y;
    for (int i = 0; i < 5; ++i) credits->Draw(box, {.Shift = true});
    EXPECT_EQ(credits->ScrollOffset, 1);
    credits->Draw(box, {.LeftButton = true});  // the button counts only over the box
    EXPECT_EQ(credits->ScrollOffset, 2);
    credits->MouseInside = true;
    credits->Draw(box, {.LeftButton = true});
    EXPECT_EQ(credits->ScrollOffset, 2);
    for (int i = 2; i < 1061; ++i) credits->Draw(box);
    EXPECT_EQ(credits->ScrollOffset, 0);  // the scroll repeats every 1061 ticks
    EXPECT_EQ(credits->Home[0].Y, home + 1);
}

TEST(Scenes, SnapshotsOfTheBuiltInTexts) {
    // The chip-music list flying in, bursting and at rest, the tracker list, and the credits: in the
    // box and as the whole scrolled text.
    const auto chip = ListText("chip_music.list"), tracker = ListText("tracker.list");
    const auto credits = CreditsText();
    ASSERT_EQ(chip.first.size(), 15u);
    ASSERT_EQ(tracker.first.size(), 14u);
    ASSERT_EQ(credits.size(), 64u);
    ScatterRandom random;
    auto list = [&random](const std::pair<std::vector<std::string>, std::vector<std::string>>& text) {
        std::vector<std::unique_ptr<Scene>> scenes;
        scenes.push_back(std::make_unique<Scene>(TheFont(), TitlesSetup, text.first, random));
        scenes.push_back(std::make_unique<Scene>(TheFont(), LengthsSetup, text.second, random));
        return std::make_unique<SceneGroup>(std::move(scenes));
    };
    auto run = [](auto& scene, Bitmap32& box, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            box.Clear(gfx::Argb(44, 44, 44));
            scene.Draw(box);
        }
    };
    Bitmap32 box = Box();
    auto chipList = list(chip);
    run(*chipList, box, 20);
    Snapshot(box, "list-flying-in");
    run(*chipList, box, 80);
    chipList->Scenes[0]->Cursor = 4;
    chipList->Scenes[0]->Select(2, true);
    run(*chipList, box, 3);
    Snapshot(box, "list-burst");
    run(*chipList, box, 30);
    Snapshot(box, "list");
    auto trackerList = list(tracker);
    run(*trackerList, box, 100);
    Snapshot(box, "tracker-list");

    auto scroller = std::make_unique<Scene>(TheFont(), CreditsSetup, credits, random);
    scroller->Frame = 90;
    run(*scroller, box, 300);
    Snapshot(box, "credits");
    Snapshot(scroller->TextBitmap, "credits-text");
    EXPECT_TRUE(std::filesystem::exists("snapshots/credits.bmp"));
}
