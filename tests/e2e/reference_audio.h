// The audio the program should write, computed in this process: the same
// engine backend and processing loop over the same samples. Two runs differ
// only by their dither (at most one step), so the program's output can be
// held to it sample by sample whatever the stages in force do.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/audio_input.h"
#include "console/audio_output.h"
#include "console/engine_backend.h"
#include "console/processing_loop.h"
#include "engine/engine.h"
#include "support/audio_files.h"

namespace e2e {

// `audio`: raw 16-bit stereo samples (no header). `settings` runs on the
// built backend (console defaults) as the program's settings source would,
// for example a settings file's load. `folder` takes two scratch files.
inline test_support::Bytes reference_audio(const test_support::Bytes& audio, const std::string& folder,
                                           const std::function<void(console::EngineBackend&)>& settings = {}) {
    const std::string in_path = folder + "reference_in.raw", out_path = folder + "reference_out.raw";
    test_support::write_file(in_path, audio);
    std::FILE* notices = std::tmpfile();
    {
        console::EngineBackend backend(notices);
        backend.build();
        if (settings) {
            settings(backend);
            backend.copy_engine_to_items();
        }
        console::AudioInput in;
        console::AudioOutput out;
        if (in.open(in_path, nullptr) && out.open(out_path, nullptr)) {
            console::LoopOptions options;
            options.quiet = true;
            options.console = notices;
            console::run_processing_loop(in, out, backend, options);
        }
    }
    if (notices) std::fclose(notices);
    return test_support::read_file(out_path);
}

// Samples of `out` from byte `from` against the samples of `reference`: the
// count of samples further off than one step.
inline int samples_off_reference(const test_support::Bytes& reference, const test_support::Bytes& out,
                                 std::size_t from) {
    const auto x = test_support::samples_of(reference), y = test_support::samples_of(out, from);
    int off = x.size() == y.size() ? 0 : 1;
    for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) off += std::abs(y[k] - x[k]) > 1;
    return off;
}

}  // namespace e2e
