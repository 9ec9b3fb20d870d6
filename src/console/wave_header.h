// Recognises a RIFF/WAVE header at the start of the input, checks from its
// "fmt " chunk that the audio is 16-bit stereo PCM, and copies the header,
// with every chunk before "data", to the output byte for byte. The audio
// after the "data" chunk header is taken as it comes.
//
// Two steps, so that audio the program cannot process is refused before an
// output file exists: `examine` reads up to the end of the "fmt " chunk and
// holds those bytes; `pass` writes them and copies the rest of the header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/audio_input.h"
#include "console/audio_output.h"

namespace console {

enum class HeaderOutcome {
    raw,            // no RIFF/WAVE header: the first samples read are audio (rewind once)
    wave,           // examine: the format is supported; pass: the next sample read is the first of the audio
    input_ended,    // the input ended inside the header: what was read is copied, no audio follows
    read_failed,    // reading the input failed inside the header
    unsupported,    // the audio is not 16-bit stereo PCM (or its format cannot be found): nothing is written
    write_failed,   // writing the copied header failed
};

// The fields of a "fmt " chunk that decide whether the audio can be processed.
struct WaveFormat {
    std::uint16_t tag = 0;         // 1 PCM, 3 IEEE float, 0xFFFE extensible, ...
    std::uint16_t sub_tag = 0;     // extensible: the sub-format's tag; 0 when it is no standard one
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;        // bits per sample
    std::uint32_t chunk_size = 0;  // the chunk's size (at least 16 for the fields above)
};

// Reads the fields from the first bytes of a "fmt " chunk's body (`size`
// bytes in the chunk, of which `body` holds the first min(size, 40)).
WaveFormat read_wave_format(const unsigned char* body, std::uint32_t size);
// 16-bit PCM with two channels: format tag 1, or the extensible tag with the
// PCM sub-format.
bool is_supported(const WaveFormat& format);
// What the format is, for the refusal: "IEEE float, 2 channels, 32 bits".
std::string describe(const WaveFormat& format);

class WaveHeader {
public:
    // Most header bytes held before the audio format is known.
    static constexpr std::size_t held_limit = std::size_t{16} << 20;

    // Reads the first 12 bytes and, for RIFF/WAVE, walks the chunks up to the
    // end of the "fmt " chunk (or "data", or the end of the input), holding
    // the bytes. `messages` receives the header messages; null when quiet.
    // Gives raw, wave (supported), input_ended, read_failed or unsupported.
    HeaderOutcome examine(AudioInput& input, std::FILE* messages);
    // After examine gave wave or input_ended: writes the held bytes and
    // copies the chunks up to and including the "data" chunk header. Gives
    // wave, input_ended, read_failed or write_failed.
    HeaderOutcome pass(AudioInput& input, AudioOutput& output, std::FILE* messages);

    // Why the audio was refused (unsupported): what was found.
    const std::string& problem() const { return problem_; }
    // The audio format, once its chunk has been read.
    const std::optional<WaveFormat>& format() const { return format_; }
    // The "data" chunk's size, once its header has been read.
    const std::optional<std::uint32_t>& data_size() const { return data_size_; }
    // Once the "data" chunk's header has been read: the audio's length in
    // bytes when the header says chunks are stored after it, that is when
    // the RIFF size leaves room for a chunk after the audio and its pad
    // byte. None otherwise: a length that is unknown (0 or 0xFFFFFFFF, or
    // the RIFF size is), or that the RIFF size gives as the stream's end,
    // which a writer that does not know the length yet may have guessed,
    // says nothing of where the audio ends.
    std::optional<std::uint32_t> audio_bytes_before_chunks() const;

private:
    enum class Walk { chunks, done };
    // Walks chunk headers and bodies; each sample read goes to `output`, or
    // into the held bytes when it is null. Stops after the format chunk when
    // `until_format`.
    HeaderOutcome walk(AudioInput& input, AudioOutput* output, std::FILE* messages, bool until_format);
    bool put(AudioOutput* output, std::int16_t sample);

    std::vector<std::int16_t> held_;
    std::string problem_;
    std::optional<WaveFormat> format_;
    std::optional<std::uint32_t> data_size_;
    std::uint32_t riff_size_ = 0;
    std::int64_t header_bytes_ = 0;  // read so far, up to the "data" chunk's header
    Walk state_ = Walk::chunks;
    HeaderOutcome examined_ = HeaderOutcome::raw;
};

// Both steps at once, for a caller that has its output open already: a
// refused format writes nothing.
HeaderOutcome pass_wave_header(AudioInput& input, AudioOutput& output, std::FILE* messages);

}  // namespace console
