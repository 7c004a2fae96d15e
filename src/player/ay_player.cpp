#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "audio/chip_output.h"
#include "audio/sound_server.h"
#include "module/module_loader.h"
#include "module/song_length.h"
#include "player/player.h"

namespace halvaren {

AYPlayer::AYPlayer(ChipOutput& output, platform::MessageQueue& window) : output_(output), window_(window) {
    Enabled = true;
}

std::string ShownEntryName(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    return (path.parent_path().filename() / path.filename()).string();
}

void AYPlayer::Load(PlayListItem& item) {
    Stop();  // the module the output plays is replaced
    Item = &item;
    item.Author.clear();
    module_.reset();
    ModulePtr module = std::make_unique<Module>();
    LoadResult loaded;
    try {
        loaded = LoadModule(item.FileName, *module);
    } catch (const DamagedModuleError& e) {
        item.LengthFramesOrMilliseconds = -1;  // read, but no song in it: as for a file that is no module
        throw FileError(std::string(e.what()) + ": " + ShownEntryName(item.FileName));
    } catch (const FileError& e) {
        throw FileError(std::string(e.what()) + ": " + ShownEntryName(item.FileName));
    }
    if (!loaded.Imported) {
        item.LengthFramesOrMilliseconds = -1;
        std::error_code ec;
        const bool empty = std::filesystem::file_size(item.FileName, ec) == 0 && !ec;
        const std::string reason = empty                     ? "Empty file"
                                   : loaded.Type == ModuleType::None ? "Not a module"
                                                            : std::string("Unsupported format (") +
                                                                  ModuleTypeName(loaded.Type) + ")";
        throw FileError(reason + ": " + ShownEntryName(item.FileName));
    }
    item.LengthFramesOrMilliseconds = ModuleLength(*module);
    item.Author = module->Author;
    module_ = std::move(module);
}

void AYPlayer::Play() {
    if (!Loaded()) return;
    if (output_.Playing()) {
        if (output_.Paused() && !output_.Resume()) throw FileError(audio::CannotOpenDevice(output_.OpenError()));
        return;
    }
    if (!output_.Start(*module_)) throw FileError(audio::CannotOpenDevice(output_.OpenError()));
}

// A stopped or replaced song must not advance the list: an end it posted that the window has not
// taken yet goes with it.
void AYPlayer::Stop() {
    output_.Stop();
    window_.Remove(WindowMessage::SongEnded);
}

void AYPlayer::Pause() {
    if (Loaded()) output_.Pause();
}

void AYPlayer::Seek(int32_t position) {
    if (Loaded()) output_.Seek(position);
}

void AYPlayer::Levels(float& left, float& right) {
    left = float(output_.PeakLeft() / 32768.0);
    right = float(output_.PeakRight() / 32768.0);
}

void AYPlayer::Release() { Stop(); }

int32_t AYPlayer::Position() { return output_.CurrentFrame(); }

// Frames come InterruptFreq / 1000 a second.
int64_t AYPlayer::FrameMicroseconds(int64_t frames) const {
    return frames * 1'000'000'000 / output_.Synth().InterruptFreq;
}

int64_t AYPlayer::LengthMicroseconds() { return Loaded() ? FrameMicroseconds(Item->LengthFramesOrMilliseconds) : 0; }

int64_t AYPlayer::PositionMicroseconds() { return Loaded() ? FrameMicroseconds(Position()) : 0; }

void AYPlayer::SeekMicroseconds(int64_t time) {
    if (!Loaded()) return;
    // Clamped to the song before it is scaled, so any time a caller passes stays far from overflow
    // (frames × 10^9 fits in 63 bits for every int32 frame count).
    const int32_t lengthFrames = std::max(Item->LengthFramesOrMilliseconds, 0);
    time = std::clamp<int64_t>(time, 0, FrameMicroseconds(lengthFrames));
    const int64_t frame = time * output_.Synth().InterruptFreq / 1'000'000'000;
    Seek(int32_t(std::min<int64_t>(frame, lengthFrames)));
}

}  // namespace halvaren
