#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "playlist/player.h"

namespace halvaren {

namespace {

// The whole file, or nothing when it is missing, not a regular file or cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

TModPlayer::TModPlayer(TrackerOutput* output, platform::MessageQueue& window) : output_(output), window_(window) {
    Enabled = output != nullptr;
}

void TModPlayer::Load(TPlayListItem& item) {
    if (!Enabled) return;
    Item = &item;
    song_.reset();
    item.LengthFramesOrOrders = -1;
    const auto bytes = ReadWholeFile(item.FileName);
    if (!bytes) return;
    try {
        // On the audio thread: only hands the Next command over to the window's thread.
        song_ = std::make_unique<TrackerSong>(*output_, *bytes,
                                              [&window = window_] { window.Post(WindowMessage::TrackerSongEnded); });
    } catch (const TrackerError&) {
        return;  // not a module libopenmpt loads: nothing to play
    }
    item.LengthFramesOrOrders = song_->LengthOrders();
}

void TModPlayer::Play() {
    if (Loaded()) song_->Play();
    if (output_) output_->UpdateStreaming();
}

// A stopped or replaced song must not advance the list: an end it posted that the window has not
// taken yet goes with it.
void TModPlayer::Stop() {
    if (Loaded()) song_->Stop();
    window_.Remove(WindowMessage::TrackerSongEnded);
    if (output_) output_->UpdateStreaming();
}

void TModPlayer::Pause() {
    if (Loaded()) song_->Pause();
    if (output_) output_->UpdateStreaming();
}

void TModPlayer::Seek(int32_t position) {
    if (Loaded()) song_->SetPositionOrder(position);
}

void TModPlayer::SetVolume(int32_t percent) {
    if (Loaded()) output_->SetMasterVolume(float(percent) / 100.0f);
}

void TModPlayer::GetLevels(float& left, float& right) {
    const TrackerLevels levels = song_ ? song_->Levels() : TrackerLevels{};
    left = levels.Left;
    right = levels.Right;
}

void TModPlayer::Release() {
    song_.reset();
    window_.Remove(WindowMessage::TrackerSongEnded);
    if (output_) output_->UpdateStreaming();
}

int32_t TModPlayer::GetPosition() { return song_ ? song_->Position().Order : 0; }

int64_t TModPlayer::LengthMicroseconds() { return Loaded() ? int64_t(std::llround(song_->LengthSeconds() * 1e6)) : 0; }

int64_t TModPlayer::PositionMicroseconds() {
    return song_ ? int64_t(std::llround(song_->Position().Seconds * 1e6)) : 0;
}

void TModPlayer::SeekMicroseconds(int64_t time) {
    if (Loaded()) song_->SetPositionOrderAt(double(time) / 1e6);
}

}  // namespace halvaren
