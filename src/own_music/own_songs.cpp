/*
 * Turns the paths a user gives into songs with a title and a playing time, and keeps them as
 * tab-separated lines in a text file. Run takes a job from jobs_, has CollectSongPaths expand it
 * when it came from Add, calls MeasureSong file by file, and Emit puts the results into events_,
 * where Take picks them up. jobs_, events_, busy_ and stopping_ are shared between threads under
 * mutex_, which is not held while files are read. ReadOwnSongs and WriteOwnSongs depend on the
 * same field order and escapes, so the two have to change together.
 */
#include "own_music/own_songs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <sstream>

#include "module/module_file.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "platform/user_files.h"
#include "gfx/font.h"
#include "tracker/tracker.h"

namespace halvaren {

namespace fs = std::filesystem;

namespace {

constexpr int64_t ChipFramesPerThousandSeconds = 48828;  // the engine's interrupt frequency × 1000

std::string Lower(std::string text) {
    // The character goes in as unsigned char because std::tolower is undefined for negative
    // values, which bytes from 0x80 on would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool HasSongExtension(const fs::path& path, const std::vector<std::string>& known) {
    const std::string extension = Lower(path.extension().string());
    // extension() keeps its dot, so a name that ends in a bare dot gives "." and is refused here.
    // "Tune.MOD" gives ".mod" and is looked up as "mod", so the known extensions must be lower
    // case and without a dot.
    if (extension.size() < 2) return false;
    return std::find(known.begin(), known.end(), extension.substr(1)) != known.end();
}

// Backslash, tab and line ends are written as \\, \t, \n, \r, so that every song is one line.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Reverses Escape. A backslash at the end or before an unknown letter returns false, and `out`
// then holds only the part read so far, so the caller must drop it.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    // The rest after the last tab is a field even when it is empty, so a song without an author
    // still splits into five fields.
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

std::vector<std::string> CollectSongPaths(const std::vector<std::string>& paths, std::vector<std::string>& notes,
                                          size_t limit) {
    std::vector<std::string> found;
    std::set<std::string> seen;
    const std::vector<std::string> known = SongFileExtensions();
    const auto take = [&](const std::string& path) {
        // The first mention of a path wins and keeps its place; a duplicate neither moves it nor
        // counts towards the limit.
        if (found.size() < limit && seen.insert(path).second) found.push_back(path);
    };
    for (const std::string& given : paths) {
        std::error_code ec;
        // Absolute and normalised paths let `seen` match two spellings of one file: "a/../b.mod"
        // and "b.mod" become the same string. Links are not resolved, so a link and its target
        // stay two songs.
        const fs::path path = fs::absolute(fs::path(given), ec).lexically_normal();
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            std::vector<std::string> inFolder;
            fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end && inFolder.size() < limit; it.increment(ec)) {
                // Each entry has an error code of its own, so one entry that cannot be examined is
                // passed over, while an error in `ec` ends the walk and leads to the note below.
                std::error_code entryError;
                if (it->is_regular_file(entryError) && HasSongExtension(it->path(), known)) inFolder.push_back(it->path().string());
            }
            if (ec) notes.push_back("Cannot read all of the folder " + path.string() + ": " + ec.message());
            std::sort(inFolder.begin(), inFolder.end());
            for (const std::string& p : inFolder) take(p);
        } else if (fs::exists(status)) {
            // A file given by name is taken whatever its extension; MeasureSong decides later from
            // its content and path whether it can be played.
            take(path.string());
        } else {
            notes.push_back("No such file or folder: " + given);
        }
        if (found.size() >= limit) {
            notes.push_back("Only the first " + std::to_string(limit) + " songs were taken");
            break;
        }
    }
    return found;
}

std::string ListTitle(const std::string& fileTitle, const std::string& path) {
    // Control characters and U+FFFD (a byte no code page gave a character) are blanks; blanks are
    // trimmed and a run of them is one space.
    const std::string text = FileTextToUtf8(fileTitle);
    std::string title;
    size_t characters = 0;
    // The limit counts characters, not bytes, and whole characters are copied, so the cut never
    // splits a UTF-8 sequence. A blank is kept only after a non-blank: "  My", two tabs and "Song
    // " become "My Song".
    for (size_t at = 0; at < text.size() && characters < TitleLimit;) {
        const size_t start = at;
        const char32_t c = NextCharacter(text, at);
        const bool blank = c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD;
        if (blank && (title.empty() || title.back() == ' ')) continue;
        title += blank ? std::string(" ") : text.substr(start, at - start);
        ++characters;
    }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    // The second call passes an empty path, so it cannot recurse again; a file name made only of
    // blanks leaves the title empty.
    if (title.empty() && !path.empty()) return ListTitle(fs::path(path).stem().string(), {});
    return title;
}

// Part seconds are cut off, not rounded: 59,999 ms is "0:59", and 3,725,000 ms is 3725 seconds,
// shown as "1:02:05".
std::string LengthText(int64_t milliseconds) {
    if (milliseconds < 0) return {};
    const int64_t seconds = milliseconds / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

OwnSong MeasureSong(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadSongFile(path);
    if (bytes.empty()) throw FileError("Empty file");
    const std::optional<SongKind> kind = RecogniseSong(bytes, path);
    if (!kind) throw FileError("Not a module this program plays");
    OwnSong song{.Path = path, .Kind = *kind};
    if (*kind == SongKind::Chip) {
        ModulePtr module = std::make_unique<Module>();
        const LoadResult loaded = LoadModule(path, *module);  // DamagedModuleError is a FileError
        if (!loaded.Imported)
            throw FileError(loaded.Type == ModuleType::None ? std::string("Not a module")
                                                   : std::string("Unsupported format (") + ModuleTypeName(loaded.Type) + ")");
        const int64_t frames = ModuleLength(*module);
        if (frames <= 0) throw FileError("Nothing to play");
        // Multiplying before dividing keeps the milliseconds in integer arithmetic: 48,828 frames
        // give exactly 1,000,000 ms.
        song.Milliseconds = frames * 1'000'000 / ChipFramesPerThousandSeconds;
        song.Title = ListTitle(module->Title, path);
        song.Author = module->Author;
    } else {
        try {
            const TrackerInfo info = TrackerRender(bytes).Info();
            // Written as a negated comparison so that a NaN length is refused together with zero
            // and negative ones.
            if (!(info.Seconds > 0)) throw FileError("Nothing to play");
            // The cap keeps the conversion to int64_t defined even for an infinite length; the
            // longest result is 1,000,000,000,000 ms.
            song.Milliseconds = int64_t(std::min(info.Seconds, 1e9) * 1000);
            song.Title = ListTitle(info.Title, path);
            song.Author = info.Artist;
        } catch (const TrackerError& e) {
            // Tracker errors are turned into FileError here, so that callers have one type to
            // expect for a file that cannot be played.
            throw FileError(std::string("Not a module (") + e.what() + ")");
        }
    }
    return song;
}

std::string DefaultOwnSongsPath() {
    return (fs::path(platform::UserFolder("XDG_DATA_HOME", ".local/share")) / "halvaren" / "own-music.list").string();
}

std::vector<OwnSong> ReadOwnSongs(const std::string& path, std::vector<std::string>& notes) {
    std::vector<OwnSong> songs;
    std::string text;
    try {
        const RegularFile file(path);
        if (file.Size() > MaxOwnSongsFileBytes) {
            notes.push_back("The own-music list " + path + " is larger than such a list can be (" +
                            std::to_string(file.Size()) + " bytes); it was not read");
            return songs;
        }
        const std::vector<uint8_t> bytes = file.ReadAll();
        text.assign(bytes.begin(), bytes.end());
    } catch (const FileError& e) {
        std::error_code ec;
        // A missing file is the normal first start and stays silent. symlink_status looks at the
        // link itself, so a link whose target is gone still gets a note.
        if (fs::exists(fs::symlink_status(path, ec)))
            notes.push_back("The own-music list " + path + " could not be read: " + e.what());
        return songs;
    }
    std::istringstream lines(text);
    std::string line;
    int32_t damaged = 0;
    while (std::getline(lines, line)) {
        // Song lines begin with an absolute path and so with '/', which is why a leading '#' can
        // mark a comment without hiding a song.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        OwnSong song;
        std::string title, author;
        int64_t milliseconds = -1;
        // The field count is tested first because the later tests index f[0] to f[4]; the short
        // circuit keeps a shorter line from being read past its end.
        const bool read = f.size() == 5 && Unescape(f[0], song.Path) && !song.Path.empty() && song.Path[0] == '/' &&
                          (f[1] == "chip" || f[1] == "tracker") &&
                          std::from_chars(f[2].data(), f[2].data() + f[2].size(), milliseconds).ec == std::errc() &&
                          Unescape(f[3], title) && Unescape(f[4], author);
        if (!read) {
            ++damaged;
            continue;
        }
        song.Kind = f[1] == "chip" ? SongKind::Chip : SongKind::Tracker;
        // Any negative number becomes -1, the one value that stands for a song not measured yet.
        song.Milliseconds = std::max<int64_t>(milliseconds, -1);
        // Titles pass ListTitle again, so a line edited by hand still keeps the length limit and
        // the rule on blanks.
        song.Title = ListTitle(title, song.Path);
        song.Author = FileTextToUtf8(author);
        songs.push_back(std::move(song));
    }
    if (damaged > 0)
        notes.push_back("The own-music list " + path + " holds " + std::to_string(damaged) +
                        (damaged == 1 ? " line" : " lines") + " that could not be read; they were left out");
    return songs;
}

bool WriteOwnSongs(const std::string& path, const std::vector<OwnSong>& songs, std::string& error) {
    std::string text =
        "# Halvaren's own-music list: path, kind, milliseconds, title, author (tab-separated); the player "
        "rewrites it.\n";
    for (const OwnSong& s : songs)
        text += Escape(s.Path) + '\t' + (s.Kind == SongKind::Chip ? "chip" : "tracker") + '\t' +
                std::to_string(s.Milliseconds) + '\t' + Escape(s.Title) + '\t' +
                Escape(s.Author) + '\n';
    // The whole text is built before the file is touched, and the old list is replaced in a single
    // call.
    return platform::ReplaceFile(path, text, error);
}

// ---- the scanner's thread

SongScanner::SongScanner(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Run(); }) {}

// The flag is set under the mutex so that the thread cannot miss it between testing its wait
// condition and falling asleep. Jobs still queued are dropped, and join waits for the work in
// hand.
SongScanner::~SongScanner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    thread_.join();
}

uint64_t SongScanner::Add(std::vector<std::string> paths) {
    uint64_t request;
    {
        std::lock_guard lock(mutex_);
        // Numbers start at 1, which leaves 0 for the jobs of Measure. Number and job are set under
        // one lock, so requests run in the order of their numbers.
        request = ++lastRequest_;
        jobs_.push_back({request, std::move(paths), true});
    }
    work_.notify_all();
    return request;
}

void SongScanner::Measure(std::vector<std::string> paths) {
    if (paths.empty()) return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({0, std::move(paths), false});
    }
    work_.notify_all();
}

std::vector<SongScanner::Event> SongScanner::Take() {
    std::lock_guard lock(mutex_);
    // Leaves events_ empty, which makes the next Emit call wake_ again.
    return std::exchange(events_, {});
}

bool SongScanner::Idle() {
    std::lock_guard lock(mutex_);
    // Run removes a job and sets busy_ under the same lock, so there is no moment at which a job
    // in hand looks like no work. Events not yet taken count as work too.
    return jobs_.empty() && !busy_ && events_.empty();
}

// The window is woken once for everything that piles up before it takes it.
void SongScanner::Emit(Event event) {
    bool first;
    {
        std::lock_guard lock(mutex_);
        first = events_.empty();
        events_.push_back(std::move(event));
    }
    // Called after the lock is released, so a wake_ that reaches Take or Add does not block on
    // mutex_.
    if (first && wake_) wake_();
}

void SongScanner::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        std::vector<std::string> files = job.Paths;
        if (job.Collect) {
            std::vector<std::string> notes;
            files = CollectSongPaths(job.Paths, notes);
            for (std::string& n : notes) Emit({.What = Event::Type::Note, .Request = job.Request, .Text = std::move(n)});
            // Found goes out before the request's first Measured or Failed, and even when no song
            // was found, so the receiver knows the files before their results arrive.
            Emit({.What = Event::Type::Found, .Request = job.Request, .Paths = files});
        }
        for (const std::string& file : files) {
            {
                std::lock_guard lock(mutex_);
                // Looked at before each file, so a long job ends early when the scanner is
                // destroyed.
                if (stopping_) return;
            }
            try {
                Emit({.What = Event::Type::Measured, .Request = job.Request, .Song = MeasureSong(file)});
            } catch (const std::exception& e) {
                Emit({.What = Event::Type::Failed, .Request = job.Request, .Path = file, .Text = e.what()});
            }
        }
    }
}

}  // namespace halvaren
