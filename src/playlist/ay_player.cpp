/*
 * Loads a chip-music file into the shared module, stores its length in the entry and starts the
 * output's engine on it; the playback calls then go to that output. Play, Stop, Pause, Seek and
 * SetVolume do nothing while the entry has no positive length. A file that cannot be played ends
 * in a FileError naming the entry, with the length at -1 if nothing was imported.
 */
#include <cmath>
#include <filesystem>

#include "module/module_loader.h"
#include "module/song_length.h"
#include "output/wave_output.h"
#include "playlist/player.h"

namespace halvaren {

TAYPlayer::TAYPlayer(TModule& module, WaveOutput& output) : module_(module), output_(output) { Enabled = true; }

// Keeps the last folder and the file name: music/chip/a.pt3 becomes chip/a.pt3, and a bare name
// stays as it is.
std::string ShownEntryName(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    return (path.parent_path().filename() / path.filename()).string();
}

void TAYPlayer::Load(TPlayListItem& item) {
    Item = &item;
    TLoadResult loaded;
    try {
        loaded = LoadModule(item.FileName, module_);
    } catch (const FileError& e) {
        throw FileError(std::string(e.what()) + ": " + ShownEntryName(item.FileName));
    }
    if (!loaded.Imported) {
        // Nothing this program can import: the previous song must not play under this title.
        item.LengthFramesOrOrders = -1;
        std::error_code ec;
        // A size that cannot be read sets ec, so such a file is not called empty.
        const bool empty = std::filesystem::file_size(item.FileName, ec) == 0 && !ec;
        const std::string reason = empty                     ? "Empty file"
                                   : loaded.Type == ModNone ? "Not a module"
                                                            : std::string("Unsupported format (") +
                                                                  ModuleTypeName(loaded.Type) + ")";
        throw FileError(reason + ": " + ShownEntryName(item.FileName));
    }
    item.LengthFramesOrOrders = ModuleLength(module_);
    output_.Engine().Start(module_);
}

void TAYPlayer::Play() {
    if (!Loaded()) return;
    output_.StartPlaying();
}

void TAYPlayer::Stop() {
    if (!Loaded() || !output_.Playing()) return;
    output_.StopPlaying();
}

void TAYPlayer::Pause() {
    if (!Loaded()) return;
    output_.TogglePause();
    output_.ClearPeaks();
}

void TAYPlayer::Seek(int32_t position) {
    if (!Loaded()) return;
    output_.Seek(position);
}

void TAYPlayer::SetVolume(int32_t percent) {
    if (!Loaded()) return;
    // Scales 0..100 to 0..64, rounded: 100 gives 64, and 30 gives 19.2, so 19.
    output_.Engine().SetVolume(int32_t(std::nearbyint(percent * 0.64)));
}

void TAYPlayer::GetLevels(float& left, float& right) {
    left = float(output_.PeakLeft() / 32768.0);
    right = float(output_.PeakRight() / 32768.0);
}

void TAYPlayer::Release() { Stop(); }

int32_t TAYPlayer::GetPosition() { return output_.Engine().CurrentFrame(); }

}  // namespace halvaren
