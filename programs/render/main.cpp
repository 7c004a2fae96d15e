// halvaren-render: renders songs to WAV files the way the player plays them (chip music through the
// engine, tracker modules through the tracker room), dumps chip registers, describes files and plays
// them. Also the golden-file harness of the tests.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>  // sigabbrev_np
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "output_file.h"
#include "play_console.h"
#include "render_job.h"
#include "render_options.h"
#include "tool_error.h"

using namespace halvaren::tool;
using halvaren::PrintableText;

namespace {

extern "C" void OnInterrupt(int signal) {
    InterruptSignal = signal;
    Interrupted = true;
}

// Ctrl+C, SIGTERM and SIGHUP (a closed terminal) end the work at the next block and remove what is
// unfinished (exit 128 plus the signal's number); a closed pipe ends the work quietly (output_file.h),
// and a file size limit becomes a write error with its reason.
void CatchSignals() {
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked write returns and the loop sees the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit becomes a write error with its reason
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Key(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

// Where each input goes and in what format. Inputs whose outputs would share a name keep their own
// extension in it (song.pt3.wav beside song.it.wav); a usage error when names still meet.
std::vector<Job> PlanJobs(const RenderOptions& o, std::string& error) {
    std::vector<Job> jobs;
    for (const auto& input : o.Inputs) {
        Job job{.Input = input, .Output = {}, .Registers = o.Registers, .Format = OutputFormat::Wav};
        if (!o.Info && !o.Play) {
            job.Output = o.Output;
            job.Format = OutputFormatOf(o, o.Output);
            if (o.Output.empty()) {
                job.Output = DefaultOutputName(input, std::string(".") + FormatName(job.Format));
                if (!o.OutputDir.empty()) job.Output = o.OutputDir + "/" + BaseName(job.Output);
            }
        }
        jobs.push_back(job);
    }
    if (o.Info || o.Play || !o.Output.empty()) return jobs;
    std::map<std::string, int> uses;
    for (const auto& job : jobs) ++uses[Key(job.Output)];
    for (auto& job : jobs) {
        if (uses[Key(job.Output)] < 2) continue;
        const std::string name = BaseName(job.Input) + "." + FormatName(job.Format);
        const auto slash = job.Output.rfind('/');
        job.Output = slash == std::string::npos ? name : job.Output.substr(0, slash + 1) + name;
    }
    std::set<std::string> outputs;
    for (const auto& job : jobs)
        if (!outputs.insert(Key(job.Output)).second) {
            error = "two inputs would both write " + job.Output + "; write them into folders of their own";
            return {};
        }
    return jobs;
}

// Refuses outputs that would replace the input or each other.
void CheckOutputsAgainstInput(const Job& job) {
    auto same = [](const std::string& a, const std::string& b) { return a == b || SameFile(a, b); };
    if (!job.Output.empty() && job.Output != "-" && same(job.Input, job.Output))
        throw ToolError(ExitCode::Usage, "the output " + job.Output + " is the input itself; refusing to replace it");
    if (!job.Registers.empty() && same(job.Input, job.Registers))
        throw ToolError(ExitCode::Usage, "the register file " + job.Registers + " is the input itself; refusing to replace it");
    if (!job.Registers.empty() && !job.Output.empty() && same(job.Output, job.Registers))
        throw ToolError(ExitCode::Usage, "the sound and the registers cannot go to the same file " + job.Output);
}

ExitCode RunJob(const RenderOptions& o, const Job& job, Reporter& reporter, std::mutex& stdoutLock, bool several) {
    try {
        ThrowIfInterrupted();
        if (QuitRequested) return ExitCode::Ok;  // Q while an earlier file played
        CheckOutputsAgainstInput(job);
        const InputFile in = OpenInput(job.Input);
        if (o.Info) {
            const std::string text = in.Kind == InputKind::Chip ? ChipInfo(o, in, reporter) : TrackerInfoText(in);
            std::lock_guard lock(stdoutLock);
            std::fputs(((several ? "file: " + PrintableText(job.Input) + "\n" : std::string()) + text).c_str(), stdout);
            if (several) std::fputc('\n', stdout);
            return ExitCode::Ok;
        }
        if (o.Play) return in.Kind == InputKind::Chip ? PlayChip(o, in, reporter) : PlayTracker(o, in, reporter);
        if (in.Kind == InputKind::Chip) RenderChip(o, in, job, reporter);
        else RenderTracker(o, in, job, reporter);
        if (several && !o.Quiet && !o.Play && isatty(STDERR_FILENO)) reporter.Line(job.Input + " -> " + job.Output);
        return ExitCode::Ok;
    } catch (const ToolError& e) {
        if (e.Code != ExitCode::Interrupted && e.Code != ExitCode::Ok) reporter.Line(job.Input + ": " + e.what());
        return e.Code;
    } catch (const std::exception& e) {
        reporter.Line(job.Input + ": " + e.what());
        return o.Play ? ExitCode::Device : ExitCode::CannotWrite;
    }
}

// What main returns: the program ends with an ExitCode and no other number.
int Exit(ExitCode code) { return static_cast<int>(code); }

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "halvaren-render: %s\nTry 'halvaren-render --help'.\n", PrintableText(error).c_str());
        return Exit(ExitCode::Usage);
    }
    const RenderOptions& o = *options;
    if (o.Help || o.Version) {
        std::fputs(o.Help ? UsageText : VersionText, stdout);
        return Exit(ExitCode::Ok);
    }
    std::vector<Job> jobs = PlanJobs(o, error);
    if (jobs.empty()) {
        std::fprintf(stderr, "halvaren-render: %s\n", PrintableText(error).c_str());
        return Exit(ExitCode::Usage);
    }
    if (o.Output == "-" && isatty(STDOUT_FILENO)) {
        std::fputs("halvaren-render: standard output is a terminal; redirect it or name an output file\n", stderr);
        return Exit(ExitCode::Usage);
    }
    if (!o.OutputDir.empty()) {
        struct stat st{};
        const bool exists = ::stat(o.OutputDir.c_str(), &st) == 0;
        if (!exists || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "halvaren-render: cannot write into %s: %s\n", PrintableText(o.OutputDir).c_str(),
                         exists ? "not a folder" : "no such folder");
            return Exit(ExitCode::CannotWrite);
        }
    }
    CatchSignals();

    const bool several = jobs.size() > 1;
    Reporter reporter(!several && !o.Quiet && !o.Info && !o.Play && isatty(STDERR_FILENO), !o.Quiet);
    std::mutex stdoutLock;
    std::vector<ExitCode> codes(jobs.size(), ExitCode::Ok);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) codes[i] = RunJob(o, jobs[i], reporter, stdoutLock, several);
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // --info and --play go through the files in order, one at a time.
    const size_t threads = o.Info || o.Play ? 1 : std::min(jobs.size(), o.Jobs > 0 ? size_t(o.Jobs) : cores);
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();

    ExitCode code = *std::max_element(codes.begin(), codes.end());
    if (Interrupted) {
        // As the shell reports a program that a signal ended: 128 plus the signal's number (HungUp,
        // Interrupted, Terminated).
        const int signal = InterruptSignal.load();
        std::fprintf(stderr, "halvaren-render: interrupted by SIG%s%s\n", sigabbrev_np(signal),
                     o.Play || o.Info ? "" : "; unfinished outputs removed");
        code = ExitCode(128 + signal);
    }
    return Exit(code);
}
