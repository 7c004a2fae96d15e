#include "output/wave_output.h"
#include "playlist/player.h"
#include "playlist/tracker_library.h"

namespace halvaren {

namespace {
platform::MessageQueue* Window = nullptr;  // where MusicEndSync posts; set by the players' constructor
}

TModPlayer::TModPlayer(bool libraryReady, platform::MessageQueue& window) {
    Enabled = libraryReady;
    Window = &window;
}

void TModPlayer::MusicEndSync(uint32_t, uint32_t, uint32_t, void*) {
    if (Window) Window->Post(WindowMessage::TrackerSongEnded);
}

void TModPlayer::Load(TPlayListItem& item) {
    if (!Enabled) return;
    Item = &item;
    item.Handle = BASS_MusicLoad(false, item.FileName.c_str(), 0, 0,
                                 BASS_MUSIC_RAMPS | BASS_MUSIC_POSRESET | BASS_MUSIC_SINCINTER, 0);
    if (item.Handle == 0) {
        item.Length = -1;
        return;
    }
    item.Length = int32_t(uint32_t(BASS_ChannelGetLength(item.Handle, BASS_POS_MUSIC_ORDER)));
    BASS_ChannelSetSync(item.Handle, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, MusicEndSync, nullptr);
}

void TModPlayer::Play() {
    if (Loaded()) BASS_ChannelPlay(Item->Handle, false);
}

// A stopped or replaced song must not advance the list: an end it posted that the window has not
// taken yet goes with it.
void TModPlayer::Stop() {
    if (Loaded()) BASS_ChannelStop(Item->Handle);
    if (Window) Window->Remove(WindowMessage::TrackerSongEnded);
}

void TModPlayer::Pause() {
    if (Loaded()) BASS_ChannelPause(Item->Handle);
}

void TModPlayer::Seek(int32_t position) {
    if (Loaded()) BASS_ChannelSetPosition(Item->Handle, QWORD(int64_t(position)), BASS_POS_MUSIC_ORDER);
}

void TModPlayer::SetVolume(int32_t percent) {
    if (Loaded()) BASS_SetVolume(float(percent) / 100.0f);
}

void TModPlayer::GetLevels(float& left, float& right) {
    const DWORD handle = Item ? Item->Handle : 0;
    left = float((BASS_ChannelGetLevel(handle) & 0xFFFF) / 32768.0);
    right = float((BASS_ChannelGetLevel(handle) >> 16) / 32768.0);
}

void TModPlayer::Release() {
    if (Item) BASS_MusicFree(Item->Handle);
    if (Window) Window->Remove(WindowMessage::TrackerSongEnded);
}

int32_t TModPlayer::GetPosition() {
    const uint32_t p = uint32_t(BASS_ChannelGetPosition(Item ? Item->Handle : 0, BASS_POS_MUSIC_ORDER));
    return p == 0xFFFFFFFFu ? 0 : int32_t(p & 0xFFFF);
}

}  // namespace halvaren
