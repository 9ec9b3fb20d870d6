// Drives the engine one sample at a time: primes it with silence, feeds every
// input sample, drops the outputs that only carry the engine's delay,
// conditions the rest to 16 bits and, after the input, feeds silence until
// the output holds exactly as many samples as the input.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/audio_input.h"
#include "console/audio_output.h"
#include "console/console_backend.h"

namespace console {

struct LoopOptions {
    bool raw_input = false;          // no WAVE header: the first read rewinds
    bool quiet = false;              // no progress texts or level lines
    std::FILE* console = nullptr;    // where the texts go (standard error)
    // Asked between blocks: true stops the run there.
    bool (*stop_requested)() = nullptr;
};

// What the loop read of the audio.
struct LoopTotals {
    std::int64_t samples = 0;      // audio samples fed to the engine
    std::int64_t bytes_after = 0;  // bytes copied unchanged after them
    bool stopped = false;          // the run stopped on request
};

// Runs priming, the main loop and the tail, copies what follows the audio in
// the input (an odd last byte, chunks after the audio) and closes both
// streams. Stops at the first failed write; false when writing the output
// failed. A stop request ends the run at the next block, on a whole stereo
// frame, without the tail, or where the copy of what follows the audio
// waits for the input; the output is then left open for the caller to
// finish. `totals`, when given, receives what was read.
bool run_processing_loop(AudioInput& input, AudioOutput& output, ConsoleBackend& engine, const LoopOptions& options,
                         LoopTotals* totals = nullptr);

}  // namespace console
