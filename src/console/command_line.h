// The command line: one pass over the arguments into RunOptions, with the
// usage errors, help and preset listings as texts and an exit code, so the
// caller decides where they go.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "presets/preset_catalogue.h"
#include "presets/preset_lookup.h"

namespace console {

struct RunOptions {
    std::string input_name;   // "-" means standard input
    std::string output_name;  // "-" means standard output
    int file_name_count = 0;  // 0 (export only) or 2 after a successful scan
    // The settings file to load; the per-user default when no -s was given,
    // empty when -s "" asks for none.
    std::string settings_path;
    std::optional<std::string> export_path;  // the last -x/-X value
    bool export_configuration = false;       // the last export option was -X/--EXPORT
    bool verbose = false;                    // -v or -V: print the settings summary
    bool full_verbose = false;               // -V
    bool quiet = false;                      // -q, --quiet, --silent
    presets::PresetSelection preset;         // set by -p when a preset matched
    std::vector<std::string> unmatched_presets;  // -p values that matched no preset
};

struct CommandLine {
    RunOptions options;
    // Set when the run ends during the scan: 0 for help, 1 for a usage
    // error, a preset listing or an ambiguity.
    std::optional<int> exit_code;
    // Text for standard error, in order; may be non-empty when the run goes on.
    std::string messages;
};

// Reads argv[1..argc-1]; argv[0] is the program name used in the usage texts.
CommandLine parse_command_line(int argc, const char* const* argv, const presets::PresetCatalogue& catalogue);

// The per-user settings file: "dsp_aurivox.ini" in the profile folder, or in
// the current folder when there is none.
std::string default_settings_path();

}  // namespace console
