#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "audio/sound_server.h"
#include "module/module_file.h"
#include "player/player.h"

namespace halvaren {

namespace {

// Past this a file is no tracker module: it is refused before it is read into memory.
constexpr int64_t MaxTrackerFileBytes = int64_t(256) << 20;

}  // namespace

ModPlayer::ModPlayer(TrackerOutput* output, platform::MessageQueue& window) : output_(output), window_(window) {
    Enabled = output != nullptr;
}

void ModPlayer::Load(PlayListItem& item) {
    if (!Enabled) return;
    Item = &item;
    song_.reset();
    item.LengthFramesOrMilliseconds = -1;
    item.Author.clear();
    std::vector<uint8_t> bytes;
    try {
        const RegularFile file(item.FileName);
        if (file.Size() > MaxTrackerFileBytes) throw FileError("Too large for a module");
        bytes = file.ReadAll();
    } catch (const FileError& e) {
        throw FileError(std::string(e.what()) + ": " + ShownEntryName(item.FileName));
    }
    if (bytes.empty()) throw FileError("Empty file: " + ShownEntryName(item.FileName));
    try {
        // On the audio thread: only hands the Next command over to the window's thread.
        song_ = std::make_unique<TrackerSong>(*output_, bytes,
                                              [&window = window_] { window.Post(WindowMessage::SongEnded); });
    } catch (const TrackerError& e) {
        throw FileError("Not a module (" + std::string(e.what()) + "): " + ShownEntryName(item.FileName));
    }
    item.LengthFramesOrMilliseconds = int32_t(std::llround(song_->LengthSeconds() * 1000));
    item.Author = song_->Artist();
}

// With no device, one is tried again now; when that fails the song does not start.
void ModPlayer::Play() {
    if (Loaded()) song_->Play();
    if (output_ && !output_->UpdateStreaming()) {
        if (song_) song_->Stop();
        output_->UpdateStreaming();
        throw FileError(audio::CannotOpenDevice(output_->OpenError()));
    }
}

// A stopped or replaced song must not advance the list: an end it posted that the window has not
// taken yet goes with it.
void ModPlayer::Stop() {
    if (Loaded()) song_->Stop();
    window_.Remove(WindowMessage::SongEnded);
    if (output_) output_->UpdateStreaming();
}

void ModPlayer::Pause() {
    if (Loaded()) song_->Pause();
    if (output_) output_->UpdateStreaming();
}

void ModPlayer::Seek(int32_t position) {
    if (Loaded()) song_->SetPositionSeconds(double(position) / 1000);
}

void ModPlayer::Levels(float& left, float& right) {
    const TrackerLevels levels = song_ ? song_->Levels() : TrackerLevels{};
    left = levels.Left;
    right = levels.Right;
}

void ModPlayer::Release() {
    song_.reset();
    window_.Remove(WindowMessage::SongEnded);
    if (output_) output_->UpdateStreaming();
}

int32_t ModPlayer::Position() { return song_ ? int32_t(std::llround(song_->Position().Seconds * 1000)) : 0; }

int64_t ModPlayer::LengthMicroseconds() { return Loaded() ? int64_t(std::llround(song_->LengthSeconds() * 1e6)) : 0; }

int64_t ModPlayer::PositionMicroseconds() {
    return song_ ? int64_t(std::llround(song_->Position().Seconds * 1e6)) : 0;
}

void ModPlayer::SeekMicroseconds(int64_t time) {
    if (Loaded()) song_->SetPositionSeconds(double(time) / 1e6);
}

}  // namespace halvaren
