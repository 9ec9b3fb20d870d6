#include "console/audio_output.h"

namespace console {

AudioOutput::AudioOutput() : ring_(2 * static_cast<std::size_t>(block_samples), 0) {}

AudioOutput::~AudioOutput() {
    if (file_ && owned_) std::fclose(file_);
}

bool AudioOutput::open(const std::string& name, std::FILE* standard_output) {
    if (name == "-") {
        file_ = standard_output;
        owned_ = false;
        return file_ != nullptr;
    }
    file_ = std::fopen(name.c_str(), "wb");
    owned_ = file_ != nullptr;
    return file_ != nullptr;
}

void AudioOutput::write_ring(int samples) {
    if (failed_ || !file_) {
        failed_ = true;
        return;
    }
    const std::size_t bytes = 2 * static_cast<std::size_t>(samples);
    if (std::fwrite(ring_.data(), 1, bytes, file_) != bytes) failed_ = true;
}

bool AudioOutput::finish() {
    if (position_ > 0) {
        write_ring(position_);
        position_ = 0;
    }
    if (trailing_byte_) {
        if (!failed_ && (!file_ || std::fputc(*trailing_byte_, file_) == EOF)) failed_ = true;
        trailing_byte_.reset();
    }
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (owned_) {
        if (std::fclose(file_) != 0) failed_ = true;
        owned_ = false;
    }
    file_ = nullptr;
    return !failed_;
}

}  // namespace console
