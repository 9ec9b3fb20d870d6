#include "console/wave_header.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace console {

namespace {

void to_bytes(std::int16_t sample, unsigned char* b) {
    const auto u = static_cast<std::uint16_t>(sample);
    b[0] = static_cast<unsigned char>(u & 0xFF);
    b[1] = static_cast<unsigned char>(u >> 8);
}

// The chunk identifier as text; a zero byte ends it early.
std::string identifier_text(const unsigned char* id) {
    std::string text;
    for (int k = 0; k < 4 && id[k] != 0; ++k) text += static_cast<char>(id[k]);
    return text;
}

}  // namespace

HeaderOutcome pass_wave_header(AudioInput& input, AudioOutput& output, std::FILE* messages) {
    std::int16_t first[6];
    int delivered = 0;
    for (std::int16_t& s : first) {
        if (input.read_sample(s, false)) ++delivered;
    }
    unsigned char bytes[12];
    for (int k = 0; k < 6; ++k) to_bytes(first[k], &bytes[2 * k]);

    if (delivered < 6 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        if (messages) std::fputs("No RIFF/WAVE header found, assuming raw PCM data.\n", messages);
        return HeaderOutcome::raw;
    }

    for (std::int16_t s : first) {
        if (!output.put_sample(s)) return HeaderOutcome::write_failed;
    }
    // Each chunk header is copied as it is read; the walk ends at "data" or
    // at the end of the input, never beyond it.
    for (;;) {
        std::int16_t head[4];
        for (std::int16_t& s : head) {
            if (!input.read_sample(s, false)) return HeaderOutcome::input_ended;
            if (!output.put_sample(s)) return HeaderOutcome::write_failed;
        }
        unsigned char id[4];
        to_bytes(head[0], id);
        to_bytes(head[1], id + 2);
        const std::uint32_t size = static_cast<std::uint16_t>(head[2]) |
                                   (static_cast<std::uint32_t>(static_cast<std::uint16_t>(head[3])) << 16);
        const std::string name = identifier_text(id);
        if (std::memcmp(id, "data", 4) == 0) {
            if (messages) {
                std::fprintf(messages, "Encountered RIFF/WAVE header \"%s\", processing %lu bytes\n", name.c_str(),
                             static_cast<unsigned long>(size));
            }
            return HeaderOutcome::wave;
        }
        if (messages) {
            std::fprintf(messages, "Encountered RIFF/WAVE header \"%s\", copying %lu bytes\n", name.c_str(),
                         static_cast<unsigned long>(size));
        }
        // A chunk of odd size is copied with its pad byte, as RIFF stores it.
        for (std::uint64_t k = 0; k < size; k += 2) {
            std::int16_t s;
            if (!input.read_sample(s, false)) return HeaderOutcome::input_ended;
            if (!output.put_sample(s)) return HeaderOutcome::write_failed;
        }
    }
}

}  // namespace console
