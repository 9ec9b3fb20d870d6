#include "console/console_run.h"

#include <string>

#include "console/audio_input.h"
#include "console/audio_output.h"
#include "console/command_line.h"
#include "console/processing_loop.h"
#include "console/settings_summary.h"
#include "console/usage_text.h"
#include "console/wave_header.h"
#include "platform/broken_pipe.h"
#include "presets/preset_catalogue.h"

namespace console {

namespace {

std::string shown_name(const std::string& name, const char* standard) { return name == "-" ? standard : name; }

}  // namespace

int run_console(int argc, const char* const* argv, ConsoleBackend& engine, const ConsoleStreams& streams) {
    // A reader that goes away must show up as a write error, not end the process.
    platform::ignore_broken_pipe();
    std::FILE* err = streams.console;

    const presets::PresetCatalogue catalogue;
    const CommandLine line = parse_command_line(argc, argv, catalogue);
    std::fputs(line.messages.c_str(), err);
    if (line.exit_code) return *line.exit_code;
    const RunOptions& o = line.options;

    if (!o.quiet) {
        std::fputs(banner_line().c_str(), err);
        std::fputs("Creating processing objects...", err);
    }
    engine.build();
    if (!o.quiet) {
        std::fputs((erase_text(30, 31) + "\n").c_str(), err);
        if (o.file_name_count == 0) {
            std::fputs("Skipping processing;\n", err);
        } else {
            std::fprintf(err, "Converting %s to %s", shown_name(o.input_name, "<stdin>").c_str(),
                         shown_name(o.output_name, "<stdout>").c_str());
        }
        if (o.preset.chosen()) {
            const presets::PresetCategory& category = catalogue.categories[o.preset.category];
            std::fprintf(err, "\nusing preset %s/%s", category.title.c_str(), category.entries[o.preset.entry].c_str());
        } else if (!o.settings_path.empty()) {
            std::fprintf(err, "\nusing settings from %s", o.settings_path.c_str());
        } else {
            std::fputs("\nno preset or VXS file specified, using default settings", err);
        }
        std::fputs("\n\n", err);
    }

    const std::string rule(76, '=');
    if (o.full_verbose) std::fprintf(err, "VERBOSE INFO:\n%s\n", rule.c_str());
    if (o.preset.chosen()) {
        engine.apply_preset(o.preset.category, o.preset.entry);
    } else if (!o.settings_path.empty()) {
        engine.load_settings(o.settings_path, o.full_verbose);
    }
    engine.copy_engine_to_items();
    if (o.full_verbose) std::fprintf(err, "%s\n\n", rule.c_str());
    if (o.verbose) std::fputs(format_settings_summary(engine.settings_summary()).c_str(), err);

    if (o.export_path) {
        if (!o.quiet) {
            std::fprintf(err, "Saving current settings%s to %s\n", o.export_configuration ? "+configuration" : "",
                         o.export_path->c_str());
        }
        engine.copy_engine_to_items();
        // A settings file that was not written must not pass for a saved one.
        if (!engine.export_settings(*o.export_path)) {
            std::fprintf(err, "Error writing file %s\n", o.export_path->c_str());
            return 2;
        }
    }
    if (o.file_name_count == 0) return 0;

    // The input is opened first, so a failing input leaves no output file.
    AudioInput input;
    if (!input.open(o.input_name, streams.input)) {
        std::fprintf(err, "Error reading file %s\n", o.input_name.c_str());
        return 1;
    }
    // Writing over the file being read would destroy the input and leave
    // an empty output: refuse it like any output that cannot be opened.
    AudioOutput output;
    if (o.output_name != "-" && input.reads_file(o.output_name)) {
        std::fprintf(err, "Error writing file %s: it is the input file\n", o.output_name.c_str());
        return 2;
    }
    if (!output.open(o.output_name, streams.output)) {
        std::fprintf(err, "Error writing file %s\n", o.output_name.c_str());
        return 2;
    }

    const HeaderOutcome header = pass_wave_header(input, output, o.quiet ? nullptr : err);
    bool written = header != HeaderOutcome::write_failed;
    if (written) {
        LoopOptions loop;
        loop.raw_input = header == HeaderOutcome::raw;
        loop.quiet = o.quiet;
        loop.console = err;
        written = run_processing_loop(input, output, engine, loop);
    }
    if (!written) {
        std::fprintf(err, "Error writing file %s\n", o.output_name.c_str());
        return 2;
    }
    return 0;
}

}  // namespace console
