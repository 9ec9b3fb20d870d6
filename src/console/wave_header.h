// Recognises a RIFF/WAVE header at the start of the input and copies it, with
// every chunk before "data", to the output byte for byte. No header field is
// interpreted: the audio after the "data" chunk header is taken as it comes.
#pragma once

#include <cstdio>

#include "console/audio_input.h"
#include "console/audio_output.h"

namespace console {

enum class HeaderOutcome {
    raw,            // no RIFF/WAVE header: the first samples read are audio (rewind once)
    wave,           // header copied; the next sample read is the first of the audio
    input_ended,    // the input ended inside the header: what was read is copied, no audio follows
    write_failed,   // writing the copied header failed
};

// Reads the first 12 bytes and, for RIFF/WAVE, walks the chunks up to "data".
// `messages` receives the header messages; null when quiet.
HeaderOutcome pass_wave_header(AudioInput& input, AudioOutput& output, std::FILE* messages);

}  // namespace console
