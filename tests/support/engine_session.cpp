#include "support/engine_session.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "chip/ay_chip.h"
#include "chip/render.h"
#include "engine/player.h"
#include "engine/module_loader.h"

namespace halvaren::test {

void SetUpEngine(int volume, int chips) {
    SetSynthFormat(44100, 2, 16);
    Synth.ChipCount = chips;
    Volume = volume;
    CalcLevelTables();
    RenderCallback = RenderTicks;
    FrameObserver = nullptr;
    ChipModules.fill(nullptr);
    CurrentModule = nullptr;
}

void ImportBytes(uint8_t type, const std::vector<uint8_t>& bytes, TModule& module, ModulePtr* second) {
    auto buffer = std::make_unique<TModuleBuffer>();
    buffer->fill(0);
    const size_t n = std::min(bytes.size(), buffer->size());
    std::copy_n(bytes.begin(), n, buffer->begin());
    ModulePtr extra;
    ImportModule(type, *buffer, int32_t(n), module, extra);
    if (second) *second = std::move(extra);
}

ModulePtr ImportBytes(uint8_t type, const std::vector<uint8_t>& bytes) {
    ModulePtr module = CreateModule();
    ImportBytes(type, bytes, *module);
    return module;
}

ModulePtr ImportPt3Bytes(const std::vector<uint8_t>& bytes, ModulePtr* second) {
    ModulePtr module = CreateModule();
    ImportBytes(ModPT3, bytes, *module, second);
    return module;
}

void StartSong(TModule& module) {
    SelectChip(&module, 1);
    SetDelay(module.StartDelay);
    SetPosition(0);
    ResetEngine(true);
}

namespace {

class Recorder : public TFrameObserver {
public:
    Recorder(Rendered& out, long limit) : out_(out), limit_(limit) {}
    void FrameComputed() override { out_.registers.push_back(RegisterBytes(AYChips[1].Regs)); }
    bool WantsNextFrame() override { return limit_ < 0 || long(out_.registers.size()) < limit_; }
    bool Done() const { return limit_ >= 0 && long(out_.registers.size()) >= limit_; }

private:
    Rendered& out_;
    long limit_;
};

}  // namespace

Rendered RenderSong(long maxFrames) {
    Rendered out;
    Recorder recorder(out, maxFrames);
    FrameObserver = &recorder;
    std::vector<uint8_t> buffer(BufferBytes());
    for (;;) {
        if (recorder.Done() && !Render.FrameIncomplete) break;
        FillBuffer(buffer.data());
        out.bufferSizes.push_back(Render.SamplesWritten);
        for (int32_t i = 0; i < Render.SamplesWritten * 2; ++i)
            out.pcm.push_back(int16_t(buffer[size_t(i) * 2] | buffer[size_t(i) * 2 + 1] << 8));
        if (Render.AllChipsEnded) break;
    }
    FrameObserver = nullptr;
    return out;
}

}  // namespace halvaren::test
