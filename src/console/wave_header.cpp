/*
 * Parses the start of a stream of 16-bit samples as a RIFF/WAVE header. examine reads the first
 * twelve bytes, then walks chunks while holding every sample in memory until the first "fmt "
 * chunk has been judged. pass writes the held samples and keeps copying chunks up to the "data"
 * chunk header. Samples are turned back into little-endian byte pairs to match identifiers and
 * read sizes. The held samples, format, walk state and examine's outcome are shared between the
 * two calls, so pass must follow examine on the same object and input.
 */
#include "console/wave_header.h"

#include <cstring>

#include "platform/terminal_text.h"

namespace console {

namespace {

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_extensible = 0xFFFE;
// Bytes of the fields the check reads: the 16 of every format chunk, and the
// 40 of the extensible one (its size extension and sub-format).
constexpr std::uint32_t basic_format_bytes = 16;
constexpr std::uint32_t extensible_format_bytes = 40;
constexpr std::uint16_t extensible_extension_bytes = 22;
// A standard sub-format identifier is the format tag followed by these bytes.
constexpr unsigned char sub_format_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Low byte first, as RIFF stores integers: 0x1234 gives 0x34, then 0x12.
void to_bytes(std::int16_t sample, unsigned char* b) {
    const auto u = static_cast<std::uint16_t>(sample);
    b[0] = static_cast<unsigned char>(u & 0xFF);
    b[1] = static_cast<unsigned char>(u >> 8);
}

std::uint16_t u16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }

// Two little-endian halves: bytes 10 00 00 00 give 16.
std::uint32_t u32(const unsigned char* b) { return u16(b) | (static_cast<std::uint32_t>(u16(b + 2)) << 16); }

// The chunk identifier as the messages quote it; a zero byte ends it early.
std::string identifier_text(const unsigned char* id) {
    std::string text;
    for (int k = 0; k < 4 && id[k] != 0; ++k) text += static_cast<char>(id[k]);
    return platform::terminal_text(text);
}

std::string tag_name(std::uint16_t tag) {
    switch (tag) {
        case 0x0001: return "PCM";
        case 0x0002: return "ADPCM";
        case 0x0003: return "IEEE float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG layer 3";
        default: break;
    }
    char text[32];
    // Unknown tags print in hex, for example 0x0161 gives "format tag 0x0161"; the 32-byte buffer
    // has room to spare.
    std::snprintf(text, sizeof text, "format tag 0x%04X", static_cast<unsigned>(tag));
    return text;
}

}  // namespace

WaveFormat read_wave_format(const unsigned char* body, std::uint32_t size) {
    WaveFormat f;
    f.chunk_size = size;
    // A chunk shorter than the 16 basic bytes leaves every field except chunk_size at zero, so
    // is_supported fails it and describe reports only its size.
    if (size < basic_format_bytes) return f;
    f.tag = u16(body);
    f.channels = u16(body + 2);
    f.sample_rate = u32(body + 4);
    f.bits = u16(body + 14);
    // sub_tag is set only when the chunk is extensible, holds 40 bytes, declares at least 22
    // extension bytes, and the 14 bytes after the sub-format's tag (offsets 26 to 39) match the
    // standard tail. Otherwise it stays 0, which describe reports as an unknown sub-format.
    if (f.tag == tag_extensible && size >= extensible_format_bytes && u16(body + 16) >= extensible_extension_bytes &&
        std::memcmp(body + 26, sub_format_tail, sizeof sub_format_tail) == 0) {
        f.sub_tag = u16(body + 24);
    }
    return f;
}

bool is_supported(const WaveFormat& format) {
    // An extensible chunk counts as PCM only through a recognised sub-format; the sample rate is
    // not checked.
    const bool pcm = format.tag == tag_pcm || (format.tag == tag_extensible && format.sub_tag == tag_pcm);
    return format.chunk_size >= basic_format_bytes && pcm && format.channels == 2 && format.bits == 16;
}

std::string describe(const WaveFormat& format) {
    if (format.chunk_size < basic_format_bytes) {
        return "a fmt chunk of " + std::to_string(format.chunk_size) + " bytes";
    }
    std::string name;
    if (format.tag != tag_extensible) {
        name = tag_name(format.tag);
    } else if (format.sub_tag != 0) {
        name = "extensible " + tag_name(format.sub_tag);
    } else {
        name = "extensible, unknown sub-format";
    }
    return name + ", " + std::to_string(format.channels) + (format.channels == 1 ? " channel, " : " channels, ") +
           std::to_string(format.bits) + " bits";
}

HeaderOutcome WaveHeader::examine(AudioInput& input, std::FILE* messages) {
    // Every field is reset, so one WaveHeader can examine a new input.
    held_.clear();
    problem_.clear();
    format_.reset();
    data_size_.reset();
    riff_size_ = 0;
    header_bytes_ = 0;
    state_ = Walk::chunks;

    std::int16_t first[6];
    int delivered = 0;
    for (std::int16_t& s : first) {
        // `delivered` counts the samples actually read; fewer than 6 means an input shorter than
        // 12 bytes, which is treated as raw below.
        if (input.read_sample(s, false)) ++delivered;
    }
    // A read error takes precedence over any outcome that depends on the bytes.
    if (input.read_failed()) {
        examined_ = HeaderOutcome::read_failed;
        return examined_;
    }
    unsigned char bytes[12];
    for (int k = 0; k < 6; ++k) to_bytes(first[k], &bytes[2 * k]);

    // WAVE with 64-bit sizes or big-endian samples: taken as raw, its header
    // would be processed as audio and the output would be no file at all.
    if (delivered == 6 && std::memcmp(bytes + 8, "WAVE", 4) == 0) {
        if (std::memcmp(bytes, "RF64", 4) == 0) problem_ = "RF64, 64-bit sizes";
        if (std::memcmp(bytes, "RIFX", 4) == 0) problem_ = "RIFX, big-endian";
        if (!problem_.empty()) {
            examined_ = HeaderOutcome::unsupported;
            return examined_;
        }
    }
    // Anything else, including a short input, is raw; the six samples are not held.
    if (delivered < 6 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        if (messages) std::fputs("No RIFF/WAVE header found, assuming raw PCM data.\n", messages);
        examined_ = HeaderOutcome::raw;
        return examined_;
    }
    // The 12 bytes are held so that pass writes them first; header_bytes_ starts at 12 and grows
    // by 2 with each sample put.
    held_.assign(first, first + 6);
    header_bytes_ = sizeof bytes;
    riff_size_ = u32(bytes + 4);
    // A null output makes the walk hold its samples, and until_format stops it after the format
    // chunk.
    examined_ = walk(input, nullptr, messages, true);
    return examined_;
}

HeaderOutcome WaveHeader::pass(AudioInput& input, AudioOutput& output, std::FILE* messages) {
    // Nothing was held for these outcomes, so pass writes nothing.
    if (examined_ == HeaderOutcome::raw || examined_ == HeaderOutcome::unsupported ||
        examined_ == HeaderOutcome::read_failed)
        return examined_;
    for (std::int16_t s : held_) {
        if (!output.put_sample(s)) return HeaderOutcome::write_failed;
    }
    held_.clear();
    // Releases the held memory, which may be as large as held_limit.
    held_.shrink_to_fit();
    if (examined_ == HeaderOutcome::input_ended) return examined_;
    if (state_ == Walk::done) return HeaderOutcome::wave;
    // The walk resumes at the chunk header after the format chunk, now writing straight to the
    // output, and runs to "data".
    return walk(input, &output, messages, false);
}

bool WaveHeader::put(AudioOutput* output, std::int16_t sample) {
    header_bytes_ += 2;
    if (output) return output->put_sample(sample);
    // The limit is 16 MiB, that is 8,388,608 samples; a put that would take the held bytes past it
    // fails.
    if (2 * (held_.size() + 1) > held_limit) return false;
    held_.push_back(sample);
    return true;
}

HeaderOutcome WaveHeader::walk(AudioInput& input, AudioOutput* output, std::FILE* messages, bool until_format) {
    // Held bytes fail only by their limit, output bytes by a write error.
    auto put_failed = [&] {
        if (output) return HeaderOutcome::write_failed;
        problem_ = "no audio format within the first " + std::to_string(held_limit) + " bytes";
        return HeaderOutcome::unsupported;
    };
    // Separates a read error from a clean end of input; either one stops the walk in the middle of
    // a header.
    auto ended = [&] { return input.read_failed() ? HeaderOutcome::read_failed : HeaderOutcome::input_ended; };
    // Each chunk header is copied as it is read; the walk ends at "data" or
    // at the end of the input, never beyond it.
    for (;;) {
        std::int16_t head[4];
        for (std::int16_t& s : head) {
            if (!input.read_sample(s, false)) return ended();
            if (!put(output, s)) return put_failed();
        }
        unsigned char id[4];
        to_bytes(head[0], id);
        to_bytes(head[1], id + 2);
        // Each half is cast through uint16 so that a negative sample does not sign-extend into the
        // upper bits; halves 0x0010 and 0x0000 give 16.
        const std::uint32_t size = static_cast<std::uint16_t>(head[2]) |
                                   (static_cast<std::uint32_t>(static_cast<std::uint16_t>(head[3])) << 16);
        const std::string name = identifier_text(id);
        if (std::memcmp(id, "data", 4) == 0) {
            if (messages) {
                std::fprintf(messages, "Encountered RIFF/WAVE header \"%s\", processing %lu bytes\n", name.c_str(),
                             static_cast<unsigned long>(size));
            }
            data_size_ = size;
            state_ = Walk::done;
            if (!format_) {
                problem_ = "no fmt chunk before the data";
                return HeaderOutcome::unsupported;
            }
            // The "data" body is not read, so the next sample read is the first sample of audio.
            return HeaderOutcome::wave;
        }
        if (messages) {
            std::fprintf(messages, "Encountered RIFF/WAVE header \"%s\", copying %lu bytes\n", name.c_str(),
                         static_cast<unsigned long>(size));
        }
        // The first "fmt " chunk decides; its first bytes are kept for the check.
        const bool is_format = !format_ && std::memcmp(id, "fmt ", 4) == 0;
        unsigned char body[extensible_format_bytes] = {};
        // A chunk of odd size is copied with its pad byte, as RIFF stores it.
        for (std::uint64_t k = 0; k < size; k += 2) {
            std::int16_t s;
            if (!input.read_sample(s, false)) return ended();
            // Only the first 40 bytes are kept; since k is even, each two-byte write stays inside
            // `body`.
            if (is_format && k < extensible_format_bytes) to_bytes(s, &body[k]);
            if (!put(output, s)) return put_failed();
        }
        if (is_format) {
            // The declared size is passed, and read_wave_format reads at most the 40 bytes kept.
            format_ = read_wave_format(body, size);
            if (!is_supported(*format_)) {
                problem_ = describe(*format_);
                return HeaderOutcome::unsupported;
            }
            // examine stops here; in pass, format_ is already set, so this branch does not run
            // again.
            if (until_format) return HeaderOutcome::wave;
        }
    }
}

std::optional<std::uint32_t> WaveHeader::audio_bytes_before_chunks() const {
    constexpr std::uint32_t unknown_size = 0xFFFFFFFF;
    constexpr std::int64_t chunk_header_bytes = 8;
    // The RIFF size counts from the end of its own field.
    constexpr std::int64_t riff_start = 8;
    if (!data_size_ || *data_size_ == 0 || *data_size_ == unknown_size || riff_size_ == unknown_size)
        return std::nullopt;
    // Worked example: header_bytes_ is 44 (12 bytes, plus 8 + 16 for the fmt chunk, plus 8 for the
    // data header) and the data size is 1001, so audio_end = 44 - 8 + 1001 + 1 = 1038. A RIFF size
    // of 1046 leaves 8 bytes, so 1001 is returned; a RIFF size of 1038 gives none.
    const std::int64_t audio_end = header_bytes_ - riff_start + *data_size_ + (*data_size_ & 1);
    if (static_cast<std::int64_t>(riff_size_) - audio_end < chunk_header_bytes) return std::nullopt;
    return data_size_;
}

HeaderOutcome pass_wave_header(AudioInput& input, AudioOutput& output, std::FILE* messages) {
    // The header object is local, so the caller gets only the outcome, not problem() or format().
    WaveHeader header;
    header.examine(input, messages);
    return header.pass(input, output, messages);
}

}  // namespace console
