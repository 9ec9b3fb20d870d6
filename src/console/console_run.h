// The program's whole run: options, the settings source, the optional summary
// and export, then the audio from input to output through the engine.
#pragma once

#include <cstdio>

#include "console/console_backend.h"

namespace console {

// The streams of the process; tests put their own in place.
struct ConsoleStreams {
    std::FILE* input = stdin;     // audio in for "-"
    std::FILE* output = stdout;   // audio out for "-"
    std::FILE* console = stderr;  // every text
};

// Runs the program and returns its exit code: 0 after a complete run, help
// or an export-only run; 1 for a usage error, a preset listing or ambiguity,
// or an input that cannot be opened; 2 when the output cannot be opened or
// written, or the settings export fails.
int run_console(int argc, const char* const* argv, ConsoleBackend& engine, const ConsoleStreams& streams = {});

}  // namespace console
