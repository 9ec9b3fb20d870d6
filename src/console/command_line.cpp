/*
 * Turns argv into RunOptions in one pass, stopping at the first usage error, help request or
 * preset lookup that asks to stop; each of those leaves its text in messages and sets exit_code.
 * Words not starting with '-' fill the input name, then the output name, and options that take a
 * value consume the argument after them. After the loop, a run must name both files or be
 * export-only, and the settings path falls back to the per-user default.
 */
#include "console/command_line.h"

#include "console/usage_text.h"
#include "platform/environment.h"
#include "platform/terminal_text.h"

namespace console {

namespace {

// A lone "-" is not an option: it stays a file name, standing for standard input or output.
bool is_option(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

// Ends the scan with a usage error: banner, blank line, the error text and
// the short usage.
void usage_error(CommandLine& line, const std::string& program, const std::string& text) {
    line.messages += banner_line();
    line.messages += "\n";
    line.messages += text;
    line.messages += short_usage(program);
    line.exit_code = 1;
}

}  // namespace

std::string default_settings_path() {
    return platform::join_path(platform::profile_folder(), "dsp_aurivox.ini");
}

CommandLine parse_command_line(int argc, const char* const* argv, const presets::PresetCatalogue& catalogue) {
    CommandLine line;
    RunOptions& o = line.options;
    // The program's name and the arguments are quoted in the messages as
    // outside text.
    const std::string program = platform::terminal_text(argc > 0 && argv[0] ? argv[0] : "aurivox");
    std::optional<std::string> settings_path;

    // Messages from preset lookups build up across the loop and are kept even when the run goes
    // on.
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (!is_option(arg)) {
            // The first name is the input and the second the output; a third ends the scan with a
            // message quoting all three.
            if (o.file_name_count == 0) {
                o.input_name = arg;
            } else if (o.file_name_count == 1) {
                o.output_name = arg;
            } else {
                usage_error(line, program,
                            "Error: Aurivox takes only 2 file names as arguments.\n"
                            "Input file name:  " + platform::terminal_text(o.input_name) + "\n" +
                            "Output file name: " + platform::terminal_text(o.output_name) + "\n" +
                            "Don't know what to do with 3rd file name: " + platform::terminal_text(arg) + "\n\n");
                return line;
            }
            ++o.file_name_count;
            continue;
        }

        // An option's value is the next argument unless that is missing or
        // begins with '-'.
        std::optional<std::string> value;
        // An empty next argument has '\0' as its first character, so it is taken as a value: -s ""
        // gives an empty settings path, which means no settings file. A lone "-" is never taken as
        // a value.
        if (k + 1 < argc && argv[k + 1][0] != '-') value = argv[k + 1];

        if (arg == "-s" || arg == "--vxs") {
            if (!value) {
                usage_error(line, program, "Error: " + arg + ": Missing VXS file name\n\n");
                return line;
            }
            // A repeated -s replaces the earlier one; only the last is kept.
            settings_path = *value;
            ++k;
        } else if (arg == "-x" || arg == "--export" || arg == "-X" || arg == "--EXPORT") {
            if (!value) {
                usage_error(line, program, "Error: " + arg + ": Missing VXS output file name\n\n");
                return line;
            }
            o.export_path = *value;
            o.export_configuration = arg == "-X" || arg == "--EXPORT";
            ++k;
        } else if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "-V" || arg == "--VERBOSE") {
            o.verbose = true;
            o.full_verbose = true;
        } else if (arg == "-q" || arg == "--quiet" || arg == "--silent") {
            o.quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            line.messages += banner_line();
            line.messages += "\n";
            line.messages += full_usage(program);
            line.exit_code = 0;
            return line;
        } else if (arg == "-p" || arg == "--preset") {
            const presets::PresetSelection before = o.preset;
            presets::PresetLookupResult found = presets::look_up_preset(catalogue, arg, value, banner_line(), o.preset);
            line.messages += found.messages;
            if (found.stop) {
                line.exit_code = 1;
                return line;
            }
            // A run that goes on after a value has chosen nothing new (any
            // further category match would have stopped it).
            const bool chose = o.preset.entry != -1 &&
                               (o.preset.category != before.category || o.preset.entry != before.entry);
            // The unmatched value is recorded for a later warning, and it is consumed below
            // whether or not it matched.
            if (value && !chose) o.unmatched_presets.push_back(*value);
            if (value) ++k;
        } else {
            usage_error(line, program, "Error: Unknown option " + platform::terminal_text(arg) + " specified\n\n");
            return line;
        }
    }

    // For example, "aurivox -x out.vxs" has a count of 0 and an export path, so it passes;
    // "aurivox in.wav" has a count of 1 and fails even with -x.
    const bool export_only = o.file_name_count == 0 && o.export_path;
    if (o.file_name_count != 2 && !export_only) {
        usage_error(line, program,
                    "Error: Missing file name(s)\n"
                    "Aurivox needs an input and an output file name. Use - for stdin or stdout.\n"
                    "\n");
        return line;
    }
    o.settings_path = settings_path ? *settings_path : default_settings_path();
    return line;
}

}  // namespace console
