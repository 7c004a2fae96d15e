// The structure check of the PT3, PT2 and STP loads: a file damaged at any place of its structure is
// refused with what was wrong and leaves the module as it was; sloppy files (samples, ornaments and
// their tables past the end) still load; real files cut at their structure are refused too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "module/module_loader.h"
#include "module/song_length.h"
#include "support/damaged_modules.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

// What a load says about the file: "" when it loads, else the damage; the module must stay as it was
// whenever the load is refused.
std::string LoadDamage(const std::string& path, Module& module) {
    module.Title = "the song before";
    module.PositionCount = 7;
    try {
        const LoadResult loaded = LoadModule(path, module);
        EXPECT_TRUE(loaded.Imported) << path;
        return "";
    } catch (const DamagedModuleError& e) {
        EXPECT_EQ(std::string(e.what()), "Damaged module (" + e.Damage + ")");
        EXPECT_EQ(module.Title, "the song before") << path;
        EXPECT_EQ(module.PositionCount, 7) << path;
        return e.Damage;
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(StructureCheck, EachDamageIsNamedAndSloppyFilesStillLoad) {
    TempDir dir;
    for (const DamagedModule& c : DamagedModules()) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.Path(c.Name);
        WriteFile(path, c.Bytes);
        ModulePtr loaded = std::make_unique<Module>();
        ASSERT_EQ(LoadDamage(path, *loaded), c.Damage);
        if (c.Damage.empty()) {
            EXPECT_GT(ModuleLength(*loaded), 0);
        }
    }
}

TEST(StructureCheck, HeadersTooShortForTheLoaderAndFormatsWithoutImporter) {
    ModuleBuffer b{};
    EXPECT_EQ(FindModuleDamage(ModuleType::STP, b, 9), "the file ends after 9 bytes, inside the 10-byte header");
    EXPECT_EQ(FindModuleDamage(ModuleType::PT3, b, 0), "the file ends after 0 bytes, inside the 201-byte header");
    EXPECT_EQ(FindModuleDamage(ModuleType::PT2, b, 130), "the file ends after 130 bytes, inside the 131-byte header");
    // Formats this program does not import are no business of the check.
    EXPECT_EQ(FindModuleDamage(ModuleType::STC, b, 0), "");
    EXPECT_EQ(FindModuleDamage(ModuleType::None, b, 0), "");
    // A buffer of zeros the size of the whole buffer: the position list names pattern 0 256 times, whose
    // channel A ends at once (the table at 0 points every channel at offset 0).
    EXPECT_EQ(FindModuleDamage(ModuleType::PT3, b, ModuleBufferSize), "no pattern of the position list has a row");
}

// Every real file, cut inside its header, inside its position list and where its pattern table begins;
// each gives its own words. (Whole, they load and render as before: the real-fixture and golden tests.)
TEST(StructureCheck, RealFilesCutAtTheirStructure) {
    const std::string folder = FixturesDir() + "/chip";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no fixtures";
    TempDir dir;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(e.path().filename().string());
        const std::vector<uint8_t> whole = ReadBytes(e.path().string());
        ASSERT_GT(whole.size(), 210u);
        size_t end = 201;  // the list's end byte 255
        while (whole[end] != 255) ++end;
        const size_t table = size_t(whole[103] | whole[104] << 8);
        const int first = whole[201] / 3;
        const struct {
            size_t Size;
            std::string Damage;
        } cuts[] = {
            {100, "the file ends after 100 bytes, inside the 201-byte header"},
            {end, "the position list runs past the end of the file"},
            {table + 6 * size_t(first) + 3, "the pattern table entry of pattern " + std::to_string(first) +
                                                " lies past the end of the file"},
        };
        for (const auto& cut : cuts) {
            const std::string path = dir.Path("cut.pt3");
            WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut.Size)));
            ModulePtr m = std::make_unique<Module>();
            EXPECT_EQ(LoadDamage(path, *m), cut.Damage) << "cut at " << cut.Size;
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}
