/*
 * Keeps the volume, zoom, repeat and shuffle settings in memory and in a small text file. Load
 * reads the file line by line over the defaults and gathers a note for each line it cannot use.
 * The setters change the copy in memory and restart a waiting time; WriteWhenSettled, called again
 * and again, or Write at once, then formats the whole set and replaces the file. Nothing else from
 * the old file is carried over, so comments and unknown lines added by hand are gone after a
 * write. Load resets everything, a waiting change included, so it belongs before the setters.
 */
#include "app/user_settings.h"

#include "module/module_file.h"
#include "platform/user_files.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <sstream>

namespace halvaren {

namespace {

constexpr size_t MaxFileBytes = 4096;  // a settings file is a few lines; anything larger is not ours

// Carriage returns count as blanks, so files with CRLF line ends read the same. Text of blanks
// alone gives an empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool Printable(const std::string& text) {
    // Control characters other than tabs are not text; bytes from 0x80 up may be UTF-8.
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the test against
        // 0x20 without this cast.
        const auto byte = uint8_t(c);
        return byte == '\t' || byte == '\r' || (byte >= 0x20 && byte != 0x7F);
    });
}

// A whole decimal number (an optional minus and digits, nothing else).
bool ParseInteger(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    // Parsing stops at the first character that is no digit, so "80%" leaves next short of end and
    // is refused; a number too large for int32_t comes back as an error.
    const auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end && !text.empty();
}

// The words of the settings that take one, in the order of their values (RepeatMode's; off, on).
constexpr std::array<const char*, 3> RepeatWords = {"off", "one", "list"};
// Reading turns a word's index into the value and writing turns the value back into an index, so
// the order here must match in both directions.
constexpr std::array<const char*, 2> ShuffleWords = {"off", "on"};

std::string Quoted(const std::string& text) {
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

}  // namespace

// When a setting appears twice, the last usable line wins: 50 and then 80 gives 80, and `given`
// names it twice. An unusable later line leaves the earlier value in place.
UserSettings ParseUserSettings(const std::string& text, std::vector<std::string>& notes,
                                std::vector<std::string>* given) {
    UserSettings settings;
    if (text.size() > MaxFileBytes) {
        notes.push_back("larger than a settings file can be (" + std::to_string(text.size()) + " bytes)");
        return settings;
    }
    std::istringstream lines(text);
    std::string raw;
    for (int number = 1; std::getline(lines, raw); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!Printable(raw)) {
            notes.push_back(where + "not text");
            continue;
        }
        const std::string line = Trim(raw);
        // A # starts a comment only at the head of a line: "zoom = 2 # big" has the value "2 #
        // big" and is refused.
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            notes.push_back(where + Quoted(line) + " is not \"name = value\"");
            continue;
        }
        const std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        // Each row ties a name and its inclusive range to the field it fills; a further
        // whole-number setting needs only a row here to be read.
        struct {
            const char* Name;
            int32_t Min, Max;
            int32_t* Target;
        } const numbers[] = {{"volume", 0, 100, &settings.VolumePercent}, {"zoom", MinZoom, MaxZoom, &settings.Zoom}};
        const auto numeric = std::find_if(std::begin(numbers), std::end(numbers), [&](const auto& k) { return key == k.Name; });
        if (numeric != std::end(numbers)) {
            int32_t parsed = 0;
            // Parsed into a local first, so a refused value such as 150 for the volume never
            // reaches the settings.
            if (!ParseInteger(value, parsed) || parsed < numeric->Min || parsed > numeric->Max) {
                notes.push_back(where + key + " " + Quoted(value) + " is not a whole number from " +
                                std::to_string(numeric->Min) + " to " + std::to_string(numeric->Max));
                continue;
            }
            *numeric->Target = parsed;
            if (given) given->push_back(key);
            continue;
        }
        // The settings that take a word: its index in the word list.
        const std::span<const char* const> words = key == "repeat"    ? std::span<const char* const>(RepeatWords)
                                                   : key == "shuffle" ? std::span<const char* const>(ShuffleWords)
                                                                      : std::span<const char* const>();
        // The numeric names were handled above, so a key without a word list is known to neither
        // group.
        if (words.empty()) {
            notes.push_back(where + "unknown setting " + Quoted(key));
            continue;
        }
        const auto word = std::find(words.begin(), words.end(), value);
        if (word == words.end()) {
            std::string choices;
            for (const char* w : words) choices += (choices.empty() ? "" : ", ") + std::string(w);
            notes.push_back(where + key + " " + Quoted(value) + " is not one of " + choices);
            continue;
        }
        const auto index = word - words.begin();
        // "repeat = one" is found at index 1 and becomes RepeatMode(1), so RepeatWords must follow
        // the enum's values without gaps.
        if (key == "repeat") settings.Repeat = RepeatMode(index);
        else settings.Shuffle = index == 1;
        if (given) given->push_back(key);
    }
    return settings;
}

// Writes all four settings, changed or not: after a change of volume alone the file names a zoom
// too, and the next Load counts it as given.
std::string FormatUserSettings(const UserSettings& settings) {
    return "# Halvaren's settings; the player rewrites this file when they change.\n"
           "volume = " + std::to_string(settings.VolumePercent) + "\n"
           "zoom = " + std::to_string(settings.Zoom) + "\n"
           "repeat = " + RepeatWords[size_t(settings.Repeat)] + "\n"
           "shuffle = " + ShuffleWords[settings.Shuffle ? 1 : 0] + "\n";
}

std::string DefaultUserSettingsPath() {
    return (std::filesystem::path(platform::UserFolder("XDG_CONFIG_HOME", ".config")) / "halvaren" / "settings.conf")
        .string();
}

UserSettingsFile::UserSettingsFile(std::string path) : path_(std::move(path)) {}

void UserSettingsFile::Note(const std::string& text) {
    if (OnNote) OnNote(text);
    else std::fprintf(stderr, "halvaren: %s\n", text.c_str());
}

UserSettings UserSettingsFile::Load() {
    // Reset before anything can fail, so each early return below hands back plain defaults.
    settings_ = {};
    pending_ = false;
    zoomGiven_ = false;
    std::error_code ec;
    // With the error code, a check that fails does not throw; it gives false and is treated as a
    // missing file.
    if (!std::filesystem::exists(path_, ec)) {
        Note("no settings at " + path_ + " yet: the defaults (volume 100, zoom 1, repeat list, shuffle off) stand");
        return settings_;
    }
    // Opened without blocking and refused unless regular, so a FIFO, a device or a folder under the
    // settings' name can neither hold the start nor be read as settings.
    std::string text;
    try {
        const RegularFile file(path_);
        if (file.Size() > int64_t(MaxFileBytes)) {
            Note("the settings at " + path_ + " are " + std::to_string(file.Size()) +
                 " bytes, larger than a settings file can be (" + std::to_string(MaxFileBytes) +
                 " bytes): the defaults stand");
            return settings_;
        }
        // One byte more than a settings file may hold shows a file that grew since it was opened.
        text.resize(MaxFileBytes + 1);
        // Cut to the length ReadAt returns. If all 4097 bytes were filled, ParseUserSettings
        // refuses the text as too large and keeps the defaults.
        text.resize(size_t(file.ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), int32_t(text.size()))));
    } catch (const FileError& e) {
        Note("cannot read the settings at " + path_ + " (" + e.what() + "): the defaults stand");
        return settings_;
    }
    std::vector<std::string> notes, given;
    // Assigned directly and not through the setters, so loading alone never leaves a write
    // waiting.
    settings_ = ParseUserSettings(text, notes, &given);
    // Only accepted lines are in the list: "zoom = 9" is out of range and counts as not given.
    zoomGiven_ = std::find(given.begin(), given.end(), "zoom") != given.end();
    if (!notes.empty()) {
        std::string note = "the settings at " + path_ + " are damaged, the defaults stand for what they miss:";
        for (const std::string& n : notes) note += "\n  " + n;
        Note(note);
    }
    return settings_;
}

// Each change starts the wait afresh, so a dragged slider leads to one write after it comes to
// rest, not one per step.
void UserSettingsFile::Changed() {
    pending_ = true;
    changedAt_ = Clock::now();
}

void UserSettingsFile::SetVolumePercent(int32_t percent) {
    // Clamped before the comparison, so 130 while the volume is 100 is no change and causes no
    // write.
    percent = std::clamp(percent, 0, 100);
    if (percent == settings_.VolumePercent) return;
    settings_.VolumePercent = percent;
    Changed();
}

void UserSettingsFile::SetZoom(int32_t factor) {
    factor = std::clamp(factor, MinZoom, MaxZoom);
    // Set before the comparison, so choosing the factor already in use still counts as a choice.
    zoomGiven_ = true;
    if (factor == settings_.Zoom) return;
    settings_.Zoom = factor;
    Changed();
}

void UserSettingsFile::SetRepeat(RepeatMode repeat) {
    if (repeat == settings_.Repeat) return;
    settings_.Repeat = repeat;
    Changed();
}

void UserSettingsFile::SetShuffle(bool shuffle) {
    if (shuffle == settings_.Shuffle) return;
    settings_.Shuffle = shuffle;
    Changed();
}

// With changes at 0 and 300 ms, the first call at or after 800 ms writes. False can also mean that
// the write was tried and failed.
bool UserSettingsFile::WriteWhenSettled(Clock::time_point now) {
    if (!pending_ || now - changedAt_ < SettleTime) return false;
    return Write();
}

bool UserSettingsFile::Write() {
    if (!pending_) return true;
    pending_ = false;  // a failed write is not retried on every tick; the next change tries again
    std::string failure;
    // Success is read from the text: a failure left empty means the file was replaced.
    platform::ReplaceFile(path_, FormatUserSettings(settings_), failure);
    if (failure.empty()) {
        // Forgetting the old failure lets the same one be noted again if it returns after a good
        // write.
        lastWriteError_.clear();
        return true;
    }
    if (failure != lastWriteError_) Note("the settings were not kept: " + failure);
    lastWriteError_ = failure;
    return false;
}

}  // namespace halvaren
