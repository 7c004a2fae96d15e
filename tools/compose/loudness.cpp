/*
 * Plays a whole module into memory and measures the sound as it comes out. Each entry point loads
 * its bytes into a player, then passes block after block of interleaved stereo to one Meter until
 * the player yields no more frames, and only then asks for the result. Load and measurement
 * failures surface as exceptions.
 */
#include "loudness.h"

#include <ebur128.h>

#include <memory>
#include <stdexcept>

#include "engine/chip_engine.h"
#include "module/module_file.h"
#include "module/module_loader.h"
#include "tracker/tracker.h"

namespace halvaren::compose {

namespace {

class Meter {
public:
    // The integrated mode serves the global loudness and the LRA mode the range; Result needs
    // both.
    explicit Meter(int sampleRate) : state_(ebur128_init(2, unsigned(sampleRate), EBUR128_MODE_I | EBUR128_MODE_LRA)) {
        if (!state_) throw std::runtime_error("libebur128 cannot start a measurement");
    }
    ~Meter() { ebur128_destroy(&state_); }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void Add(const int16_t* stereo, size_t frames) {
        if (ebur128_add_frames_short(state_, stereo, frames) != EBUR128_SUCCESS) throw std::runtime_error("libebur128 refused samples");
    }
    // Silence is no error: libebur128 then reports minus infinity as the integrated loudness.
    Loudness Result() const {
        Loudness l;
        if (ebur128_loudness_global(state_, &l.IntegratedLufs) != EBUR128_SUCCESS ||
            ebur128_loudness_range(state_, &l.RangeLu) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 cannot measure the song");
        return l;
    }

private:
    ebur128_state* state_;
};

}  // namespace

Loudness MeasurePt3(const std::vector<uint8_t>& bytes) {
    auto buffer = std::make_unique<ModuleBuffer>();
    buffer->fill(0);
    std::copy(bytes.begin(), bytes.end(), buffer->begin());
    ModulePtr module = std::make_unique<Module>(), second;
    // A second module also counts as failure, since only one is played and measured.
    if (!ImportModule(ModuleType::PT3, *buffer, int32_t(bytes.size()), *module, second) || second)
        throw std::runtime_error("the engine does not take the PT3 it was given");
    ChipEngine engine{EngineSettings{}};
    engine.Start(*module);
    Meter meter(engine.Synth.SampleRate);
    std::vector<int16_t> pcm(2 * 4410);
    // The count is in frames, two samples each, so a full buffer is 4410.
    for (int32_t n; (n = engine.FillBuffer(pcm)) > 0;) meter.Add(pcm.data(), size_t(n));
    return meter.Result();
}

Loudness MeasureIt(const std::vector<uint8_t>& bytes) {
    TrackerRender render(bytes);
    Meter meter(TrackerSampleRate);
    std::vector<int16_t> pcm(2 * 4096);
    for (size_t n; (n = render.Render(pcm)) > 0;) meter.Add(pcm.data(), n);
    return meter.Result();
}

}  // namespace halvaren::compose
