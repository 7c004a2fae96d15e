// halvaren-compose: turns the song sources into the collection's PT3 and IT files and measures each
// file's playing time with the engines that will play it.
//
//   halvaren-compose <output folder> <lengths file> <song source>...
//
// The lengths file gets one line per written file: "<file name> <m:ss> <seconds>". Every song is
// brought to one loudness (chip songs through their volumes, tracker songs through the global
// volume); "loudness.txt" in the output folder gets "<file name> <LUFS> <loudness range LU>".
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "arrangement.h"
#include "loudness.h"
#include "module/module.h"
#include "module/module_file.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "renderings.h"
#include "tracker/tracker.h"

namespace {

using namespace halvaren;

constexpr double FramesPerSecond = 218750.0 / 4480.0;
constexpr double Shortest = 40, Longest = 210;  // seconds: sketches short, the strongest songs up to 3:30

double Pt3Seconds(const std::vector<uint8_t>& bytes) {
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    std::copy(bytes.begin(), bytes.end(), buffer->begin());
    ModulePtr module = std::make_unique<Module>(), second;
    if (!ImportModule(ExtensionToType("song.pt3"), *buffer, int32_t(bytes.size()), *module, second) || second)
        throw std::runtime_error("the engine does not take the PT3 it was given");
    return ModuleLength(*module) / FramesPerSecond;
}

// As libopenmpt measures it; a file it does not load names the song and keeps libopenmpt's words.
double ItSeconds(const compose::SongSource& song, const std::vector<uint8_t>& bytes) {
    try {
        return TrackerSongSeconds(bytes);
    } catch (const TrackerError& e) {
        throw std::runtime_error(song.Path + ": libopenmpt does not load " + song.File + ".it: " + e.what());
    }
}

std::string LengthText(double seconds) {
    const int whole = int(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

struct Leveled {
    std::vector<uint8_t> bytes;
    compose::Loudness loudness;
};

// The chip's volumes are steps of a logarithmic scale: try trims until the song is nearest the target.
Leveled LevelPt3(const compose::SongSource& song, const compose::Score& score) {
    Leveled best;
    double bestMiss = 1e9;
    std::vector<int> tried;
    for (int trim = 0; tried.size() < 8 && std::find(tried.begin(), tried.end(), trim) == tried.end();) {
        tried.push_back(trim);
        std::vector<uint8_t> bytes = compose::RenderPt3(song, score, trim);
        const compose::Loudness l = compose::MeasurePt3(bytes);
        const double miss = compose::TargetLufs - l.IntegratedLufs;
        if (std::abs(miss) < bestMiss) bestMiss = std::abs(miss), best = {std::move(bytes), l};
        if (std::abs(miss) < 0.5) break;
        const int by = int(std::lround(miss / 2));
        // At most two steps up: a louder trim would press the loud passes against the chip's top
        // volume, and the last return would no longer stand above the rest.
        trim = std::clamp(trim + (by ? by : miss > 0 ? 1 : -1), -10, 2);
    }
    return best;
}

// The global and the mixing volume scale the tracker song's sound linearly: the global volume
// turns it down, the mixing volume up; a second measurement corrects what the first left over.
Leveled LevelIt(const compose::SongSource& song, const compose::Score& score) {
    constexpr double UsualGain = 128.0 * 48;
    double gain = UsualGain;
    Leveled out;
    for (int pass = 0; pass < 3; ++pass) {
        const int global = std::clamp(int(std::lround(gain / 48)), 1, 128);
        const int mixing = std::clamp(int(std::lround(gain / global)), 1, 128);
        out.bytes = compose::RenderIt(song, score, global, mixing);
        out.loudness = compose::MeasureIt(out.bytes);
        const double miss = compose::TargetLufs - out.loudness.IntegratedLufs;
        if (std::abs(miss) < 0.3) break;
        gain = double(global) * mixing * std::pow(10.0, miss / 20);
    }
    return out;
}

// The song's shape: its quiet passages fall deeper or shallower until its loudness range is 3 to 6
// LU; the range grows about in proportion to the depth. A few tries; the nearest is kept, a song
// within 0.8 LU of the target loudness before any other.
Leveled Shaped(const compose::SongSource& song, Leveled (*render)(const compose::SongSource&, const compose::Score&)) {
    // A song may sit up to 0.9 LU from the target (the tests allow 1 LU): a chip song
    // held below its top volume keeps its shape.
    constexpr double LowRange = 3.0, HighRange = 6.0, AimRange = 4.5, MostOff = 0.9;
    double dynamics = 1.0, bestMiss = 1e9;
    Leveled best;
    for (int attempt = 0; attempt < 4; ++attempt) {
        Leveled leveled = render(song, compose::Arrange(song, dynamics));
        const double range = leveled.loudness.RangeLu;
        // A chip song whose loud passages already play at the chip's top volume cannot come up to the
        // target once its quiet ones fall deeper: one loudness across the disk comes first.
        const double off = std::abs(leveled.loudness.IntegratedLufs - compose::TargetLufs);
        const double miss = (range < LowRange ? LowRange - range : range > HighRange ? range - HighRange : 0) + (off > MostOff ? 10 * off : 0);
        if (miss < bestMiss) bestMiss = miss, best = std::move(leveled);
        if (miss == 0) break;
        dynamics = std::clamp(off > MostOff ? dynamics * 0.75 : dynamics * AimRange / std::max(range, 0.5), 0.3, 2.5);
    }
    return best;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// One file of the collection: a song text rendered as chip music or as a tracker module.
struct Job {
    compose::SongSource Song;
    bool Pt3 = true;
    // What the work gives: the file, its playing time and loudness, or why it could not be made.
    Leveled Made;
    double Seconds = 0;
    std::exception_ptr Failure;
};

void Make(Job& job) {
    try {
        job.Made = Shaped(job.Song, job.Pt3 ? LevelPt3 : LevelIt);
        job.Seconds = job.Pt3 ? Pt3Seconds(job.Made.bytes) : ItSeconds(job.Song, job.Made.bytes);
    } catch (...) {
        job.Failure = std::current_exception();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: halvaren-compose <output folder> <lengths file> <song source>...\n";
        return 2;
    }
    try {
        std::vector<Job> jobs;
        for (int i = 3; i < argc; ++i) {
            const compose::SongSource song = compose::ReadSongSource(argv[i]);
            for (const bool pt3 : {true, false}) {
                if (!(pt3 ? song.Pt3 : song.It)) continue;
                jobs.emplace_back();
                jobs.back().Song = song;
                jobs.back().Pt3 = pt3;
            }
        }
        // The files are made side by side, one worker a core; each job holds its own engines and
        // meters, so the results are the same as one after another. They are written in order.
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i; (i = next++) < jobs.size();) Make(jobs[i]);
        };
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), jobs.size()); ++t)
            workers.emplace_back(work);
        work();
        for (auto& w : workers) w.join();

        std::ofstream lengths(argv[2], std::ios::trunc);
        std::ofstream loudness(std::string(argv[1]) + "/loudness.txt", std::ios::trunc);
        for (const Job& job : jobs) {
            if (job.Failure) std::rethrow_exception(job.Failure);
            const std::string extension = job.Pt3 ? ".pt3" : ".it";
            if (job.Seconds < Shortest || job.Seconds > Longest)
                throw std::runtime_error(job.Song.Path + ": " + job.Song.File + extension + " lasts " +
                                         std::to_string(job.Seconds) + " s; songs of the collection last 40 s to 3:30");
            const std::string name = job.Song.File + extension;
            Write(std::string(argv[1]) + "/" + name, job.Made.bytes);
            lengths << name << ' ' << LengthText(job.Seconds) << ' ' << job.Seconds << '\n';
            loudness << name << ' ' << job.Made.loudness.IntegratedLufs << ' ' << job.Made.loudness.RangeLu << '\n';
        }
        if (!loudness) throw std::runtime_error(std::string("cannot write ") + argv[1] + "/loudness.txt");
        if (!lengths) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "halvaren-compose: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
