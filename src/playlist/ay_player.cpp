#include <cmath>

#include "chip/ay_chip.h"
#include "chip/render.h"
#include "engine/module_loader.h"
#include "engine/player.h"
#include "engine/song_length.h"
#include "output/wave_output.h"
#include "playlist/player.h"

namespace halvaren {

TAYPlayer::TAYPlayer(TModule& module) : module_(module) {
    Enabled = true;
    halvaren::Playing = false;
    halvaren::Paused = false;
}

void TAYPlayer::Load(TPlayListItem& item) {
    Item = &item;
    if (!LoadModule(item.FileName, module_).Imported) {
        // Nothing this program can import: the previous song must not play under this title.
        item.Length = -1;
        return;
    }
    item.Length = ModuleLength(module_);
    SelectChip(&module_, 1);
    SetDelay(module_.StartDelay);
    SetPosition(0);
    ResetEngine(true);
}

void TAYPlayer::Play() {
    if (!Loaded()) return;
    halvaren::Paused = false;
    StartPlaying();
}

void TAYPlayer::Stop() {
    if (!Loaded() || !halvaren::Playing) return;
    halvaren::Paused = false;
    StopPlaying();
}

void TAYPlayer::Pause() {
    if (!Loaded()) return;
    TogglePause();
    PeakLeft = 0;
    PeakRight = 0;
}

void TAYPlayer::Seek(int32_t position) {
    if (!Loaded()) return;
    SeekToFrame(module_, position, 1);
}

void TAYPlayer::SetVolume(int32_t percent) {
    if (!Loaded()) return;
    Volume = int32_t(std::nearbyint(percent * 0.64));
    CalcLevelTables();
}

void TAYPlayer::GetLevels(float& left, float& right) {
    left = float(PeakLeft / 32768.0);
    right = float(PeakRight / 32768.0);
}

void TAYPlayer::Release() { Stop(); }

int32_t TAYPlayer::GetPosition() { return CurrentFrame(module_, 1); }

}  // namespace halvaren
