// The built-in collection: the content tables, and the songs the build composed for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/content.h"
#include "audio/chip_output.h"
#include "engine/chip_engine.h"
#include "gfx/font.h"
#include "module/module_loader.h"
#include "module/player.h"
#include "module/song_length.h"
#include "player/player.h"
#include "support/audio_capture.h"
#include "support/program_font.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "tracker/tracker.h"

using namespace halvaren;
using namespace halvaren::test;

namespace {

int LengthSeconds(const std::string& text) {
    EXPECT_EQ(text.size(), 4u) << text;
    EXPECT_EQ(text[1], ':') << text;
    return (text[0] - '0') * 60 + (text[2] - '0') * 10 + (text[3] - '0');
}

std::string MusicPath(const char* name) { return MusicDir() + "/" + name; }

// Every character is one the font draws (the space aside): no blank glyph in a title or a credit, and
// no character the font stands in a '?' for.
void ExpectDrawable(const Font& font, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const char32_t c = NextCharacter(text, at);
        if (c == ' ') continue;
        const FontSymbol* glyph = font.Glyph(c);
        EXPECT_TRUE(glyph && !glyph->Points.empty() && (c == '?' || glyph != font.Glyph('?')))
            << "\"" << text << "\" has U+" << std::hex << uint32_t(c);
    }
}

bool HasCyrillic(const std::string& line) {
    for (size_t at = 0; at < line.size();)
        if (const char32_t c = NextCharacter(line, at); c >= 0x0400 && c <= 0x04FF) return true;
    return false;
}

}  // namespace

TEST(Collection, PlayListTables) {
    const Font& font = ProgramFont();
    std::set<std::string> chipTitles;
    auto check = [&](const auto& list, const std::string& extension) {
        std::set<std::string> files;
        for (const ContentEntry& e : list) {
            const std::string file = e.FileName, title = e.Title;
            SCOPED_TRACE(file);
            EXPECT_TRUE(files.insert(file).second) << "named twice";
            EXPECT_EQ(file.substr(file.size() - extension.size()), extension);
            EXPECT_TRUE(std::all_of(file.begin(), file.end() - long(extension.size()),
                                    [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }));
            EXPECT_FALSE(title.empty());
            EXPECT_LE(CharacterCount(title), 29u);
            EXPECT_TRUE(std::any_of(title.begin(), title.end(), ::islower) && std::any_of(title.begin(), title.end(), ::isupper));
            // The title and its length share the paint box's 244 pixels.
            EXPECT_LT(font.TextWidth(title) + font.TextWidth(e.LengthText) + 8, 244);
            ExpectDrawable(font, title);
            LengthSeconds(e.LengthText);
        }
    };
    check(ChipMusicContent, ".pt3");
    check(TrackerContent, ".it");
    for (const ContentEntry& e : ChipMusicContent) chipTitles.insert(e.Title);
    int shared = 0;
    for (const ContentEntry& e : TrackerContent) shared += int(chipTitles.count(e.Title));
    EXPECT_EQ(shared, 1) << "one song is in both lists";
}

TEST(Collection, CreditsFollowTheLayout) {
    const Font& font = ProgramFont();
    EXPECT_STREQ(CreditsContent[4], "Hold down left mouse button or");
    EXPECT_STREQ(CreditsContent[5], "press any SHIFT key if you think");
    EXPECT_STREQ(CreditsContent[6], "that scroll is too fast.");
    const std::set<int> text = {0, 4, 5, 6, 10, 12, 13, 14, 19, 23, 26, 27, 28, 29, 30, 31, 32, 36, 43, 47, 55, 63};
    size_t longest = 0;
    for (int i = 0; i < 64; ++i) {
        const std::string line = CreditsContent[size_t(i)];
        EXPECT_EQ(!line.empty(), text.count(i) == 1) << "line " << i;
        longest = std::max(longest, CharacterCount(line));
        ExpectDrawable(font, line);
    }
    EXPECT_LE(longest, 44u);
    for (int i : {26, 27, 36, 43, 47, 55}) EXPECT_TRUE(HasCyrillic(CreditsContent[size_t(i)])) << "line " << i;
    for (int i : {28, 29, 30, 31, 32}) EXPECT_FALSE(HasCyrillic(CreditsContent[size_t(i)])) << "line " << i;
    const std::string closing = CreditsContent[55], slogan = CreditsContent[63];
    EXPECT_TRUE(closing.front() == '=' && closing.back() == '=');
    EXPECT_TRUE(std::none_of(slogan.begin(), slogan.end(), ::islower));
    EXPECT_TRUE(std::any_of(slogan.begin(), slogan.end(), ::isupper));
}

// Every chip-music song imports, and playing it frame by frame lasts what its length text says.
TEST(Collection, ChipMusicSongsPlayForTheirLength) {
    std::set<int> compatLevels, commands;
    bool hardwareEnvelope = false, arpeggio = false, noise = false, toneEnvelope = false;
    for (const ContentEntry& e : ChipMusicContent) {
        SCOPED_TRACE(e.FileName);
        ModulePtr module = std::make_unique<Module>();
        const LoadResult loaded = LoadModule(MusicPath(e.FileName), *module);
        // Every song of ours names its format, whatever its compatibility level.
        std::ifstream file(MusicPath(e.FileName), std::ios::binary);
        std::string header(13, '\0');
        file.read(header.data(), 13);
        EXPECT_EQ(header, "ProTracker 3.");
        ASSERT_TRUE(loaded.Imported);
        EXPECT_EQ(module->Title, e.Title);
        compatLevels.insert(module->CompatLevel);
        for (const auto& pattern : module->Patterns) {
            if (!pattern) continue;
            for (int r = 0; r < pattern->Length; ++r)
                for (const PatternCell& cell : pattern->Rows[size_t(r)].Cells) {
                    if (cell.Command != CellCommand::None) commands.insert(int(cell.Command));
                    hardwareEnvelope = hardwareEnvelope || (cell.Envelope >= 1 && cell.Envelope <= 14);
                }
        }
        for (const auto& ornament : module->Ornaments) arpeggio = arpeggio || (ornament && ornament->Length >= 3);
        for (const auto& sample : module->Samples)
            for (int t = 0; sample && t < sample->Length; ++t) {
                noise = noise || sample->Ticks[size_t(t)].NoiseOn;
                toneEnvelope = toneEnvelope || sample->Ticks[size_t(t)].ToneShift != 0;
            }
        ChipEngine engine;
        engine.Start(*module);
        long frames = 0;
        while (PlayModuleFrame(engine.PlayerOf(1)) != FrameResult::SongEnded && frames < 20000) ++frames;
        const double seconds = frames * 4480.0 / 218750.0;
        EXPECT_EQ(int(seconds), LengthSeconds(e.LengthText)) << seconds << " s";
        EXPECT_GE(seconds, 40);
        EXPECT_LE(seconds, 210);
    }
    EXPECT_EQ(compatLevels, (std::set<int>{0, 1, 2}));
    // The chip's craft: slides, portamento, on/off, speed changes, the hardware envelope, arpeggios,
    // noise drums and samples that bend their tone.
    for (int command :
         {int(CellCommand::SlideUp), int(CellCommand::Portamento), int(CellCommand::OnOff), int(CellCommand::Speed)})
        EXPECT_EQ(commands.count(command), 1u) << "command " << command;
    EXPECT_TRUE(hardwareEnvelope && arpeggio && noise && toneEnvelope);
}

// Every tracker song loads in the tracker layer and plays (captured through the disk driver, as
// fast as it can go) for what its length text says.
TEST(CollectionCapture, TrackerSongsPlayForTheirLength) {
    struct FlatOut {  // for this test only: later tests of the process play in real time
        FlatOut() { setenv("SDL_DISKAUDIODELAY", "0", 1); }
        ~FlatOut() { unsetenv("SDL_DISKAUDIODELAY"); }
    } flatOut;
    UseAudioDriver("disk");
    TempDir dir;
    for (const ContentEntry& e : TrackerContent) {
        SCOPED_TRACE(e.FileName);
        const std::string capture = dir.Path("capture.raw");
        TrackerOutput output(capture);
        platform::MessageQueue window;
        ModPlayer player(&output, window);
        PlayListItem item(MusicPath(e.FileName), e.Title, e.LengthText, SongKind::Tracker);
        player.Load(item);
        ASSERT_GT(item.LengthFramesOrMilliseconds, 0);
        player.Play();
        WaitUntil([&] { return window.Count(WindowMessage::SongEnded) > 0; });
        ASSERT_EQ(window.Count(WindowMessage::SongEnded), 1u) << "the song did not end";
        player.Release();
        output.Close();
        const std::vector<int16_t> pcm = WithoutSilentEnds(ReadCapture(capture));
        const double seconds = double(pcm.size()) / 2 / 44100;
        // Every song ends on a chord that dies away within its last bar, so the sound stops up to a
        // slow bar's last rows (about 2.5 s) before the song does; nothing rings on for long after.
        const int length = LengthSeconds(e.LengthText);
        EXPECT_GE(seconds, length - 3.0);
        EXPECT_LE(seconds, length + 1.5);
        EXPECT_GE(seconds, 40);
        int16_t peak = 0;
        for (int16_t v : pcm) peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
        EXPECT_GT(peak, 4000) << "audible";
        EXPECT_LT(peak, 32767) << "no clipping";
        // No steady offset: looped samples that swing around zero.
        for (size_t side = 0; side < 2; ++side) {
            double sum = 0;
            for (size_t i = side; i < pcm.size(); i += 2) sum += pcm[i];
            EXPECT_LT(std::abs(sum / double(pcm.size() / 2)), 0.005 * 32768) << "offset of channel " << side;
        }
    }
}
