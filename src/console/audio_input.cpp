#include "console/audio_input.h"

#include <filesystem>

#include "platform/files.h"

namespace console {

AudioInput::AudioInput() : buffer_(2 * static_cast<std::size_t>(block_samples), 0) {}

AudioInput::~AudioInput() { close(); }

bool AudioInput::open(const std::string& name, std::FILE* standard_input) {
    close();
    ended_ = false;
    failed_ = false;
    audio_left_ = std::numeric_limits<std::int64_t>::max();
    past_audio_ = false;
    sample_total_.reset();
    byte_total_.reset();
    block_start_ = 0;
    block_bytes_ = 0;
    position_ = 0;
    remaining_ = 0;
    if (name == "-") {
        file_ = standard_input;
        owned_ = false;
        return file_ != nullptr;
    }
    // A folder opens for reading here but yields no audio: it is an input
    // that cannot be read, not an empty one.
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) return false;
    file_ = std::fopen(name.c_str(), "rb");
    if (!file_) return false;
    owned_ = true;
    // A file that cannot seek (a named pipe) is read like standard input, to
    // its end, instead of being taken as empty.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long bytes = std::ftell(file_);
        if (bytes >= 0 && std::fseek(file_, 0, SEEK_SET) == 0) {
            byte_total_ = bytes;
            sample_total_ = bytes / 2;
        }
    }
    std::clearerr(file_);
    return true;
}

bool AudioInput::reads_file(const std::string& path) const { return platform::is_same_file(file_, path); }

void AudioInput::close() {
    if (file_ && owned_) std::fclose(file_);
    file_ = nullptr;
    owned_ = false;
}

bool AudioInput::next_read_may_wait() const {
    return !ended_ && audio_left_ > 0 && platform::reading_may_wait(file_, buffer_.size());
}

std::int64_t AudioInput::refill() {
    block_start_ += static_cast<std::int64_t>(block_bytes_);
    block_bytes_ = 0;
    if (ended_ || !file_) return 0;
    const platform::InputRead read = platform::read_input(file_, buffer_.data(), buffer_.size());
    block_bytes_ = read.bytes;
    // The whole block is read unless the input ended, failed or a stop
    // request came.
    if (read.bytes < buffer_.size()) {
        ended_ = true;
        failed_ = read.failed;
    }
    return static_cast<std::int64_t>(read.bytes / 2);
}

std::size_t AudioInput::read_past_audio(const unsigned char*& data) {
    if (audio_left_ != 0) return 0;
    if (!past_audio_) {
        past_audio_ = true;
        // The audio's last sample was handed out whole: the block's rest
        // starts at the next sample (at the block's end when it wrapped).
        const std::size_t used = position_ == 0 ? block_bytes_ : 2 * static_cast<std::size_t>(position_);
        if (used < block_bytes_) {
            data = &buffer_[used];
            return block_bytes_ - used;
        }
    }
    refill();
    data = buffer_.data();
    return block_bytes_;
}

std::optional<unsigned char> AudioInput::trailing_odd_byte() {
    const std::int64_t block_end = block_start_ + static_cast<std::int64_t>(block_bytes_);
    if (!byte_total_) {
        // A stream: its end is where the last block stopped.
        if (!ended_ || block_end % 2 == 0 || block_bytes_ == 0) return std::nullopt;
        return buffer_[block_bytes_ - 1];
    }
    if (*byte_total_ % 2 == 0) return std::nullopt;
    const std::int64_t at = *byte_total_ - 1;
    if (at >= block_start_ && at < block_end) return buffer_[static_cast<std::size_t>(at - block_start_)];
    // The samples ended exactly at a block's end: the byte is the next one.
    if (at == block_end && !ended_ && file_) {
        unsigned char c = 0;
        const platform::InputRead read = platform::read_input(file_, &c, 1);
        if (read.bytes == 1) return c;
        failed_ = read.failed;
    }
    return std::nullopt;
}

}  // namespace console
