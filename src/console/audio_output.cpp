/*
 * Writes output bytes to a named file or to standard output, with samples gathered in ring_ and
 * written in one run. Every direct write first empties the ring so bytes keep their order. failed_
 * is sticky: once it is set, nothing more is written and each call returns false.
 */
#include "console/audio_output.h"

#include "platform/files.h"

namespace console {

AudioOutput::AudioOutput() : ring_(2 * static_cast<std::size_t>(block_samples), 0) {}

AudioOutput::~AudioOutput() {
    if (file_ && owned_) std::fclose(file_);
}

bool AudioOutput::open(const std::string& name, std::FILE* standard_output) {
    if (name == "-") {
        file_ = standard_output;
        owned_ = false;
    } else {
        file_ = std::fopen(name.c_str(), "wb");
        owned_ = file_ != nullptr;
    }
    // Only a rewritable file lets overwrite seek back and patch bytes already written.
    is_file_ = platform::is_rewritable_file(file_);
    return file_ != nullptr;
}

void AudioOutput::write_bytes(const unsigned char* bytes, std::size_t count) {
    // A missing file also counts as a failure.
    if (failed_ || !file_) {
        failed_ = true;
        return;
    }
    if (std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
    written_ += static_cast<std::int64_t>(count);
}

void AudioOutput::write_ring(int samples) { write_bytes(ring_.data(), 2 * static_cast<std::size_t>(samples)); }

bool AudioOutput::put_bytes(const unsigned char* bytes, std::size_t count) {
    if (position_ > 0) {
        write_ring(position_);
        position_ = 0;
    }
    write_bytes(bytes, count);
    return !failed_;
}

bool AudioOutput::flush() {
    if (position_ > 0) {
        write_ring(position_);
        position_ = 0;
    }
    if (!failed_ && file_ && std::fflush(file_) != 0) failed_ = true;
    return !failed_;
}

bool AudioOutput::overwrite(std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    if (!is_file_) return false;
    if (position_ > 0) {
        write_ring(position_);
        position_ = 0;
    }
    // The flush comes before the seek so buffered bytes land first, and the final seek to the end
    // lets later writes append.
    if (failed_ || std::fflush(file_) != 0 || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, file_) != count || std::fseek(file_, 0, SEEK_END) != 0) {
        failed_ = true;
    }
    return !failed_;
}

bool AudioOutput::finish() {
    if (position_ > 0) {
        write_ring(position_);
        position_ = 0;
    }
    if (!file_) return !failed_;
    // ferror also reports errors left by earlier writes.
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (owned_) {
        if (std::fclose(file_) != 0) failed_ = true;
        owned_ = false;
    }
    // Standard output stays open but is dropped, so any later write fails.
    file_ = nullptr;
    return !failed_;
}

}  // namespace console
