// The transport over two play lists with fake players: what follows a song's end, the wrap at both
// ends of a list, the other list stopping, a start that fails, the pause toggle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "player/transport.h"
#include "support/program_font.h"

using namespace halvaren;

namespace {

// Writes each call to a log shared by all players: "<name> <call> [<entry>]".
class FakePlayer : public Player {
public:
    FakePlayer(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) { Enabled = true; }
    void Load(PlayListItem& item) override {
        Item = &item;
        Log("Load " + item.Title);
        if (item.Title.starts_with("bad")) {
            item.LengthFramesOrMilliseconds = -1;
            throw std::runtime_error("Not a module: " + item.Title);
        }
        item.LengthFramesOrMilliseconds = item.Title.starts_with("empty") ? 0 : 100;
    }
    void Play() override { Log("Play"); }
    void Stop() override { Log("Stop"); }
    void Pause() override { Log("Pause"); }
    void Seek(int32_t position) override { Log("Seek " + std::to_string(position)); }
    void Levels(float& left, float& right) override { left = right = 0.5f; }
    void Release() override { Log("Release"); }
    int32_t Position() override { return 7; }
    int64_t LengthMicroseconds() override { return 2'000'000; }
    int64_t PositionMicroseconds() override { return 140'000; }
    void SeekMicroseconds(int64_t time) override { Log("SeekMicroseconds " + std::to_string(time)); }

private:
    void Log(const std::string& call) { log_.push_back(name_ + " " + call); }
    std::string name_;
    std::vector<std::string>& log_;
};

class TransportTest : public ::testing::Test {
protected:
    TransportTest() {
        auto items = [](std::vector<std::string> titles, SongKind kind) {
            std::vector<PlayListItem> v;
            for (auto& t : titles) v.emplace_back(t + ".file", t, "0:01", kind);
            return v;
        };
        lists[0] = std::make_unique<PlayList>(test::ProgramFont(), random, 212, items({"a", "b", "c"}, SongKind::Chip), "/m/");
        lists[1] = std::make_unique<PlayList>(test::ProgramFont(), random, 212, items({"x", "bad y", "z"}, SongKind::Tracker), "/m/");
        for (int32_t i = 0; i < 2; ++i)
            transport.Attach(i, *lists[size_t(i)], std::make_unique<FakePlayer>("chip" + std::to_string(i), log),
                             std::make_unique<FakePlayer>("tracker" + std::to_string(i), log));
        transport.OnChange = [this](TransportChange c) { changes.push_back(c); };
        transport.SetShownList(0);
    }
    // The log since the last call.
    std::vector<std::string> Calls() { return std::exchange(log, {}); }
    std::vector<TransportChange> Changes() { return std::exchange(changes, {}); }

    std::vector<std::string> log;
    std::vector<TransportChange> changes;
    ScatterRandom random;  // the lists' scatter
    std::array<std::unique_ptr<PlayList>, 2> lists;
    Transport transport;
};

using C = TransportChange;
using V = std::vector<std::string>;

}  // namespace

// Each end starts the next entry of the list that plays, from the last one to the first; Previous wraps
// the other way; on an idle list Next and Previous only move the selection.
TEST_F(TransportTest, ASongsEndStartsTheNextEntryAndTheListWraps) {
    transport.Next();
    EXPECT_EQ(lists[0]->Selected(), 0);
    EXPECT_TRUE(Calls().empty()) << "an idle list only moves its selection";
    transport.Previous();
    EXPECT_EQ(lists[0]->Selected(), 2) << "before the first: the last";
    EXPECT_FALSE(lists[0]->Titles().Burst);
    transport.Play();
    EXPECT_EQ(Calls(), (V{"chip0 Load c", "chip0 Play"}));
    EXPECT_EQ(Changes(), (std::vector<C>{C::Started}));
    EXPECT_EQ(transport.Title(), "c");

    const int32_t expected[] = {0, 1, 2, 0};
    for (int32_t entry : expected) {
        transport.SongEnded();
        EXPECT_EQ(transport.Status(), PlayStatus::Playing);
        EXPECT_EQ(transport.PlayingEntry(), entry);
        EXPECT_EQ(lists[0]->Selected(), entry);
        EXPECT_EQ(Calls(), (V{"chip0 Release", "chip0 Load " + lists[0]->Item(entry).Title, "chip0 Play"}));
        EXPECT_EQ(Changes(), (std::vector<C>{C::Started}));
    }
    EXPECT_TRUE(lists[0]->Titles().Burst) << "the shown list bursts on the entry that starts";
    transport.Previous();
    transport.Previous();
    EXPECT_EQ(transport.PlayingEntry(), 1);

    // Stopped, a stale end only moves the selection.
    transport.Stop();
    EXPECT_EQ(transport.Title(), ApplicationTitle);
    Calls();
    transport.SongEnded();
    EXPECT_EQ(transport.Status(), PlayStatus::Stopped);
    EXPECT_EQ(lists[0]->Selected(), 2);
    EXPECT_TRUE(Calls().empty());
}

// What follows a song's end under each repeat: the list's order, the same song, or a stop after the
// last entry; Next still wraps.
TEST_F(TransportTest, RepeatOffOneAndList) {
    const struct {
        RepeatMode Repeat;
        std::vector<int32_t> Entries;  // playing after each end, from entry 1; -1 stopped
    } cases[] = {
        {RepeatMode::List, {2, 0, 1}},
        {RepeatMode::One, {1, 1, 1}},
        {RepeatMode::Off, {2, -1, -1}},
    };
    for (const auto& c : cases) {
        transport.PlayEntry(0, 1);
        transport.SetRepeat(c.Repeat);
        EXPECT_EQ(Changes().back(), C::PlayMode);
        for (const int32_t entry : c.Entries) {
            transport.SongEnded();
            EXPECT_EQ(transport.PlayingEntry(), entry) << int(c.Repeat);
        }
        if (c.Repeat == RepeatMode::Off) {
            EXPECT_EQ(transport.Status(), PlayStatus::Stopped);
            transport.PlayEntry(0, 2);
            transport.Next();
            EXPECT_EQ(transport.PlayingEntry(), 0) << "Next wraps whatever the repeat";
        }
        transport.Stop();
    }
}

// Shuffled, every pass plays each entry once in an order of its own; without repeat the list stops
// after one pass.
TEST_F(TransportTest, ShufflePlaysEveryEntryOncePerPass) {
    std::vector<PlayListItem> many;
    for (int i = 0; i < 12; ++i) many.emplace_back("s" + std::to_string(i) + ".file", "s" + std::to_string(i), "0:01", SongKind::Chip);
    lists[0] = std::make_unique<PlayList>(test::ProgramFont(), random, 212, many, "/m/");
    transport.Attach(0, *lists[0], std::make_unique<FakePlayer>("chip0", log), std::make_unique<FakePlayer>("tracker0", log));
    transport.SeedShuffle(29);
    transport.SetShuffle(true);
    EXPECT_TRUE(transport.Shuffle());
    transport.PlayEntry(0, 5);
    std::vector<std::vector<int32_t>> passes(2);
    for (auto& pass : passes) {
        pass.push_back(transport.PlayingEntry());
        for (int i = 1; i < 12; ++i) {
            transport.SongEnded();
            pass.push_back(transport.PlayingEntry());
        }
        std::vector<int32_t> sorted = pass;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 12; ++i) EXPECT_EQ(sorted[size_t(i)], i) << "each entry once a pass";
        transport.SongEnded();  // the next pass
    }
    EXPECT_EQ(passes[0][0], 5) << "a pass starts at the entry that plays";
    EXPECT_NE(passes[0], passes[1]) << "a new order for every pass";
    std::vector<int32_t> inOrder(12);
    for (int i = 0; i < 12; ++i) inOrder[size_t(i)] = (5 + i) % 12;
    EXPECT_NE(passes[0], inOrder) << "not the list's order";

    transport.SetRepeat(RepeatMode::Off);
    transport.PlayEntry(0, 3);
    for (int i = 1; i < 12; ++i) transport.SongEnded();
    EXPECT_EQ(transport.Status(), PlayStatus::Playing);
    transport.SongEnded();
    EXPECT_EQ(transport.Status(), PlayStatus::Stopped) << "one pass, then the end";
}

// Starting an entry of the other list stops the one that played and takes its selection away; an
// entry that fails to load leaves the list idle with the error passed on, and the list stays there.
TEST_F(TransportTest, TheOtherListStopsAndAFailedStartLeavesTheListIdle) {
    transport.Play();
    Calls();
    Changes();
    transport.PlayEntry(1, 0);
    EXPECT_EQ(Calls(), (V{"chip0 Stop", "tracker1 Load x", "tracker1 Play"}));
    EXPECT_EQ(transport.ActiveList(), 1);
    EXPECT_EQ(transport.StatusOf(0), PlayStatus::Stopped);
    EXPECT_EQ(lists[0]->Selected(), -1);
    EXPECT_EQ(transport.Title(), "x");
    EXPECT_FALSE(lists[1]->Titles().Burst) << "the burst of a double-click or Enter is the caller's";
    Changes();

    EXPECT_THROW(transport.SongEnded(), std::runtime_error);  // on to "bad y"
    EXPECT_EQ(Changes(), (std::vector<C>{C::NothingPlays}));
    EXPECT_EQ(transport.Status(), PlayStatus::Stopped);
    EXPECT_EQ(transport.Title(), ApplicationTitle);
    EXPECT_EQ(lists[1]->Selected(), 1);
    EXPECT_EQ(transport.Position(), 0);
    float left = 1, right = 1;
    transport.Levels(left, right);
    EXPECT_EQ(left + right, 0.0f);
    Calls();
    transport.Seek(5);  // the time slider still reaches the player of the last start
    EXPECT_EQ(Calls(), (V{"tracker1 Seek 5"}));
    transport.SeekMicroseconds(5);  // the media controls only reach a song that plays
    EXPECT_TRUE(Calls().empty());
    transport.Next();
    EXPECT_TRUE(Calls().empty()) << "the idle list only moves on";
    transport.Play();
    EXPECT_EQ(Calls(), (V{"tracker1 Release", "tracker1 Load z", "tracker1 Play"}));
    EXPECT_EQ(transport.PlayingEntry(), 2);
}

// A seek by an offset from the position (0.14 s of 2 s in the fake players) stops at the song's start,
// goes on to the next entry past its end, and holds at int64's ends.
TEST_F(TransportTest, SeekByStaysInTheSongOrGoesOn) {
    transport.SeekBy(5'000'000);
    EXPECT_TRUE(Calls().empty()) << "an idle list has nothing to seek";
    const struct {
        int64_t Delta;
        V Calls;
    } cases[] = {
        {5'000'000, {"chip0 Release", "chip0 Load b", "chip0 Play"}},
        {1'860'000, {"chip0 SeekMicroseconds 2000000"}},  // the end itself is still the song
        {1'860'001, {"chip0 Release", "chip0 Load b", "chip0 Play"}},
        {-5'000'000, {"chip0 SeekMicroseconds 0"}},
        {-140'000, {"chip0 SeekMicroseconds 0"}},
        {1'000'000, {"chip0 SeekMicroseconds 1140000"}},
        {std::numeric_limits<int64_t>::max(), {"chip0 Release", "chip0 Load b", "chip0 Play"}},
        {std::numeric_limits<int64_t>::min(), {"chip0 SeekMicroseconds 0"}},
    };
    for (const auto& c : cases) {
        transport.PlayEntry(0, 0);
        Calls();
        transport.SeekBy(c.Delta);
        EXPECT_EQ(Calls(), c.Calls) << c.Delta;
    }
}

// The pause toggle pauses with Pause and goes on with Play, for either kind; the volume is clamped.
TEST_F(TransportTest, PauseAndVolume) {
    transport.TogglePause();
    EXPECT_TRUE(Changes().empty()) << "nothing plays: nothing to pause";
    transport.PlayPause();
    EXPECT_EQ(transport.Status(), PlayStatus::Playing);
    Calls();
    Changes();
    transport.PlayPause();
    EXPECT_EQ(transport.Status(), PlayStatus::Paused);
    float left = 1, right = 1;
    transport.Levels(left, right);
    EXPECT_EQ(left + right, 0.0f);
    transport.TogglePause();
    transport.Levels(left, right);
    EXPECT_EQ(left, 0.5f);
    EXPECT_EQ(Calls(), (V{"chip0 Pause", "chip0 Play"}));
    EXPECT_EQ(Changes(), (std::vector<C>{C::PauseToggled, C::PauseToggled}));

    transport.PlayEntry(1, 2);
    Calls();
    transport.TogglePause();
    transport.TogglePause();
    EXPECT_EQ(Calls(), (V{"tracker1 Pause", "tracker1 Play"}));
    float master = -1;
    transport.ApplyMasterVolume = [&](float volume) { master = volume; };
    transport.SetVolumePercent(140);
    EXPECT_EQ(transport.VolumePercent(), 100);
    EXPECT_EQ(master, 1.0f);
    transport.ChangeVolume(-75);
    EXPECT_EQ(master, 0.25f);
    transport.ChangeVolume(-30);
    EXPECT_EQ(transport.VolumePercent(), 0);
}

// A step of N goes where N single steps would, wrapping either way from the selection (from none,
// forward starts at the first entry and back at the last), and starts the entry once.
TEST_F(TransportTest, AStepOfManyIsOneMoveAndOneStart) {
    constexpr int32_t Min = std::numeric_limits<int32_t>::min(), Max = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t From, Steps, To;
    } cases[] = {
        {-1, 1, 0}, {-1, -1, 2}, {-1, 4, 0}, {-1, -4, 2}, {0, 3, 0}, {2, 1, 0}, {0, -1, 2}, {1, 0, 1},
        {1, 301, 2}, {1, -301, 0}, {1, Max, 2}, {1, Min, 2}, {0, Min, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.From) + " by " + std::to_string(c.Steps));
        for (const bool playing : {false, true}) {
            if (playing && c.From < 0) continue;  // a list that plays has its entry selected
            transport.Stop();
            if (c.From < 0) lists[0]->Deselect();
            else lists[0]->Select(c.From, false);
            if (playing) transport.PlayEntry(0, c.From);
            Calls();
            transport.Step(c.Steps);
            EXPECT_EQ(lists[0]->Selected(), c.To);
            const V started = {"chip0 Release", "chip0 Load " + lists[0]->Item(c.To).Title, "chip0 Play"};
            EXPECT_EQ(Calls(), playing && c.Steps != 0 ? started : V{}) << (playing ? "playing" : "idle");
        }
    }
}
