/*
 * Holds one engine for the whole process and feeds it modules made from bytes in memory. The
 * import functions copy the bytes into a zeroed module buffer and run either the checked import or
 * a format's importer alone. StartSong and PlayFrame then work on the shared engine frame by
 * frame, while RenderSong pulls sample buffers from a given engine and records chip 1's registers
 * through an observer.
 */
#include "support/engine_session.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "module/module_loader.h"
#include "module/player.h"
#include "pt2_import.h"
#include "stp_import.h"

namespace halvaren::test {

namespace {

// Empty until the first SetUpEngine; the static local is built on first use.
std::optional<ChipEngine>& Shared() {
    static std::optional<ChipEngine> engine;
    return engine;
}

}  // namespace

// Replaces the engine in place, so the state of the previous one is gone and pointers into its
// parts must not be kept across this call.
ChipEngine& SetUpEngine(int volume, int chips) {
    Shared().emplace(EngineSettings{.SampleRate = 44100, .ChipCount = chips, .Volume = volume});
    // Set again on every rebuild, so one test's choice of the fast routine does not reach the
    // next.
    Shared()->Routine = RenderRoutine::Literal;
    return *Shared();
}

ChipEngine& Engine() {
    if (!Shared()) SetUpEngine();
    return *Shared();
}

void ImportBytes(ModuleType type, const std::vector<uint8_t>& bytes, Module& module, ModulePtr* second,
                 const YesNoQuestion& askTurboSound) {
    // The zero fill gives defined values to an importer that reads past the copied bytes.
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    // Bytes beyond the buffer's size are dropped, and the importer is told the shortened length.
    const size_t n = std::min(bytes.size(), buffer->size());
    std::copy_n(bytes.begin(), n, buffer->begin());
    ModulePtr extra;
    ImportModule(type, *buffer, int32_t(n), module, extra, askTurboSound);
    // Overwrites the caller's pointer even when no second module was made; without `second`, such
    // a module is discarded here.
    if (second) *second = std::move(extra);
}

ModulePtr ImportBytes(ModuleType type, const std::vector<uint8_t>& bytes) {
    ModulePtr module = std::make_unique<Module>();
    ImportBytes(type, bytes, *module);
    return module;
}

void ImportBytesUnchecked(ModuleType type, const std::vector<uint8_t>& bytes, Module& module, ModulePtr* second,
                          const YesNoQuestion& askTurboSound) {
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    const size_t n = std::min(bytes.size(), buffer->size());
    std::copy_n(bytes.begin(), n, buffer->begin());
    ModulePtr extra;
    // Only the PT3 importer is given the length; the other two see just the zero-padded buffer.
    // For any other type the module stays as it was.
    if (type == ModuleType::PT3) ImportPT3(*buffer, int32_t(n), module, extra, askTurboSound);
    else if (type == ModuleType::PT2) ImportPT2(*buffer, module);
    else if (type == ModuleType::STP) ImportSTP(*buffer, module);
    if (second) *second = std::move(extra);
}

ModulePtr ImportBytesUnchecked(ModuleType type, const std::vector<uint8_t>& bytes, ModulePtr* second,
                               const YesNoQuestion& askTurboSound) {
    ModulePtr module = std::make_unique<Module>();
    ImportBytesUnchecked(type, bytes, *module, second, askTurboSound);
    return module;
}

ModulePtr ImportPt3Bytes(const std::vector<uint8_t>& bytes, ModulePtr* second, const YesNoQuestion& askTurboSound) {
    ModulePtr module = std::make_unique<Module>();
    ImportBytes(ModuleType::PT3, bytes, *module, second, askTurboSound);
    return module;
}

void StartSong(const Module& module) { Engine().Start(module); }

FrameResult PlayFrame() { return PlayModuleFrame(Engine().PlayerOf(1)); }

namespace {

class Recorder : public FrameObserver {
public:
    Recorder(const ChipEngine& engine, Rendered& out, long limit) : engine_(engine), out_(out), limit_(limit) {}
    void FrameReady() override { out_.Registers.push_back(RegisterBytes(engine_.Chips[1].Regs)); }
    // The number of recorded frames is the counter, so a limit of 0 refuses even the first frame.
    bool WantsNextFrame() override { return limit_ < 0 || long(out_.Registers.size()) < limit_; }
    bool Done() const { return limit_ >= 0 && long(out_.Registers.size()) >= limit_; }

private:
    const ChipEngine& engine_;
    Rendered& out_;
    long limit_;
};

}  // namespace

Rendered RenderSong(ChipEngine& engine, long maxFrames, int32_t bufferSamples) {
    Rendered out;
    Recorder recorder(engine, out, maxFrames);
    engine.Observer = &recorder;
    std::vector<int16_t> buffer(2 * size_t(bufferSamples));
    for (;;) {
        // Reaching the limit is not enough: a frame larger than the buffer is counted at its
        // start, and the loop runs on until the rest of its samples is out.
        if (recorder.Done() && !engine.Render.FrameIncomplete) break;
        const int32_t samples = engine.FillBuffer(buffer);
        out.BufferSizes.push_back(samples);
        // The returned count is per channel, hence twice as many values; the rest of the buffer is
        // not part of the result.
        out.Pcm.insert(out.Pcm.end(), buffer.begin(), buffer.begin() + 2 * samples);
        if (engine.Ended()) break;
    }
    // The recorder dies with this call, so the engine must not keep pointing at it.
    engine.Observer = nullptr;
    return out;
}

}  // namespace halvaren::test
