#include "console/console_run.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "console/audio_input.h"
#include "console/audio_output.h"
#include "console/command_line.h"
#include "console/processing_loop.h"
#include "console/settings_summary.h"
#include "console/usage_text.h"
#include "console/wave_header.h"
#include "platform/environment.h"
#include "platform/stop_requests.h"
#include "platform/terminal_text.h"
#include "platform/write_signals.h"
#include "presets/preset_catalogue.h"

namespace console {

namespace {

// A name from outside as the messages quote it (see terminal_text).
std::string shown(const std::string& name) { return platform::terminal_text(name); }
std::string shown_name(const std::string& name, const char* standard) { return name == "-" ? standard : shown(name); }

// The rate every stage is tuned for.
constexpr int processing_rate = 44100;
// "data" sizes that say nothing of the length: streams written into a pipe
// before their length is known carry one of these.
constexpr std::uint32_t unknown_data_size = 0xFFFFFFFF;

// An input that ended before the length its header gives has been processed
// as far as it went; the output is as short as the input. Say so.
void report_short_input(const WaveHeader& header, HeaderOutcome passed, const LoopTotals& totals, std::FILE* err) {
    if (passed == HeaderOutcome::input_ended) {
        std::fputs("Warning: the input ended inside its RIFF/WAVE header; there was no audio to process\n", err);
        return;
    }
    if (passed != HeaderOutcome::wave || !header.data_size()) return;
    const std::uint32_t expected = *header.data_size();
    if (expected == 0 || expected == unknown_data_size) return;
    const auto bytes = static_cast<unsigned long long>(2 * totals.samples + totals.bytes_after);
    if (bytes >= expected) return;
    std::fprintf(err, "Warning: the input ended after %llu of the %lu audio bytes its header gives\n", bytes,
                 static_cast<unsigned long>(expected));
}

// A little-endian 32-bit field, limited to what it can hold.
void put_size(unsigned char* b, std::int64_t size) {
    const auto v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 0, 0xFFFFFFFF));
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
}

// The RIFF size at byte 4 counts the file from byte 8.
constexpr platform::StopRequests::SizeField riff_size_field = {.offset = 4, .less = 8};

// A run stopped on request: a WAVE file's header is made to give the length
// that was written (the RIFF size at byte 4, the "data" size in the last
// field of the `header_bytes` header, at most `audio_at_most` once chunks
// after the audio are being copied), so the file is whole as far as it
// goes; then the output is closed and the stop named. A write that fails on
// the way leaves the sizes to count what the file holds. Returns the exit
// code.
int end_stopped_run(AudioOutput& output, platform::StopRequests& stops, const std::string& name, bool wave,
                    std::int64_t header_bytes, std::uint32_t audio_at_most, bool quiet, std::FILE* err) {
    const std::int64_t audio_bytes = std::min<std::int64_t>(output.size() - header_bytes, audio_at_most);
    bool written = true;
    if (wave) {
        unsigned char riff_size[4], data_size[4];
        put_size(riff_size, output.size() - 8);
        put_size(data_size, audio_bytes);
        written = output.overwrite(4, riff_size, 4) && output.overwrite(header_bytes - 4, data_size, 4);
    }
    written = output.finish() && written;
    if (!written) {
        stops.write_kept_size_fields();
        std::fprintf(err, "Error writing file %s\n", shown(name).c_str());
        return 2;
    }
    const int signal = platform::StopRequests::received();
    if (!quiet) std::fputs(erase_text(0, 77).c_str(), err);
    std::fprintf(err, "Stopped by %s: %s holds the first %lld bytes of audio%s\n",
                 signal == SIGINT ? "SIGINT" : "SIGTERM", shown_name(name, "<stdout>").c_str(),
                 static_cast<long long>(audio_bytes),
                 wave ? ", and its header says so" : "");
    return platform::StopRequests::exit_code(signal);
}

// An address as a browser writes it in a URL.
std::string url_host(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The line that says where the web interface listens; printed whatever -q
// says, so that an open port is never silent.
std::string web_interface_line(const WebInterfaceStart& start) {
    const std::string port = std::to_string(start.port);
    std::string listening;
    for (const std::string& a : start.addresses) listening += (listening.empty() ? "" : " and ") + shown(a);
    const std::string first = shown(start.addresses.front());
    if (first == "0.0.0.0" || first == "::") {
        // No login guards the pages: whoever reaches the port can change settings.
        return "Web interface: listening on " + listening + " (every interface), port " + port +
               "; open http://<this computer's address>:" + port + "/ (no login)\n";
    }
    return "Web interface: http://" + url_host(first) + ":" + port + "/ (listening on " + listening + ", port " +
           port + ")\n";
}

// Runs the web settings interface, when its switch is on, until the run ends.
class WebInterfaceScope {
public:
    WebInterfaceScope(ConsoleBackend& engine, std::FILE* err) : engine_(engine) {
        const WebInterfaceStart start = engine.start_web_interface(platform::web_interface_address());
        if (!start.requested) return;
        if (!start.running) {
            std::fprintf(err, "Error: the web interface cannot listen on port %d (%s); processing goes on without it\n",
                         start.port, shown(start.error).c_str());
            return;
        }
        std::fputs(web_interface_line(start).c_str(), err);
    }
    ~WebInterfaceScope() { engine_.stop_web_interface(); }
    WebInterfaceScope(const WebInterfaceScope&) = delete;
    WebInterfaceScope& operator=(const WebInterfaceScope&) = delete;

private:
    ConsoleBackend& engine_;
};

}  // namespace

int run_console(int argc, const char* const* argv, ConsoleBackend& engine, const ConsoleStreams& streams) {
    // A reader that goes away, or a file that reaches the file-size limit,
    // must show up as a write error, not end the process.
    platform::ignore_broken_pipe();
    platform::ignore_file_size_limit();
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
            std::fprintf(err, "\nusing settings from %s", shown(o.settings_path).c_str());
        } else {
            std::fputs("\nno preset or VXS file specified, using default settings", err);
        }
        std::fputs("\n\n", err);
    }

    const std::string rule(76, '=');
    if (o.full_verbose) std::fprintf(err, "VERBOSE INFO:\n%s\n", rule.c_str());
    bool settings_read = false;
    if (o.preset.chosen()) {
        engine.apply_preset(o.preset.category, o.preset.entry);
    } else if (!o.settings_path.empty()) {
        settings_read = engine.load_settings(o.settings_path, o.full_verbose);
    }
    // A preset value that matched nothing changes nothing: say what stands.
    for (const std::string& value : o.unmatched_presets) {
        if (o.preset.chosen()) {
            std::fprintf(err, "Warning: no preset matches %s; it is ignored\n", shown(value).c_str());
        } else if (settings_read) {
            std::fprintf(err, "Warning: no preset matches %s; the settings from %s are used\n", shown(value).c_str(),
                         shown(o.settings_path).c_str());
        } else {
            std::fprintf(err, "Warning: no preset matches %s; the console defaults stay in force\n",
                         shown(value).c_str());
        }
    }
    engine.copy_engine_to_items();
    if (o.full_verbose) std::fprintf(err, "%s\n\n", rule.c_str());
    if (o.verbose) std::fputs(format_settings_summary(engine.settings_summary()).c_str(), err);

    if (o.export_path) {
        if (!o.quiet) {
            std::fprintf(err, "Saving current settings%s to %s\n", o.export_configuration ? "+configuration" : "",
                         shown(*o.export_path).c_str());
        }
        engine.copy_engine_to_items();
        // A settings file that was not written must not pass for a saved one.
        if (!engine.export_settings(*o.export_path)) {
            std::fprintf(err, "Error writing file %s\n", shown(*o.export_path).c_str());
            return 2;
        }
    }
    if (o.file_name_count == 0) return 0;

    // Pages and changes are served from here on, also while the input has
    // no audio yet: the engine is held only while it processes.
    const WebInterfaceScope web(engine, err);

    // An input that cannot be opened or fails to read (standard input that
    // is a folder, a device error) must not pass for an empty or a short one.
    const auto input_failed = [&] {
        std::fprintf(err, "Error reading file %s\n", shown(o.input_name).c_str());
        return 1;
    };
    // The input is opened first, so a failing input leaves no output file.
    AudioInput input;
    if (!input.open(o.input_name, streams.input)) return input_failed();
    // Audio in another format would come out as full-scale noise: it is
    // refused before an output file exists.
    std::FILE* messages = o.quiet ? nullptr : err;
    WaveHeader header;
    const HeaderOutcome examined = header.examine(input, messages);
    if (examined == HeaderOutcome::read_failed) return input_failed();
    if (examined == HeaderOutcome::unsupported) {
        std::fprintf(err, "Error: unsupported WAVE format (%s); Aurivox processes 16-bit stereo PCM\n",
                     header.problem().c_str());
        return 1;
    }
    if (header.format() && header.format()->sample_rate != processing_rate) {
        std::fprintf(err, "Warning: the input's sample rate is %lu Hz; the processing assumes %d Hz\n",
                     static_cast<unsigned long>(header.format()->sample_rate), processing_rate);
    }

    // Writing over the file being read would destroy the input and leave
    // an empty output: refuse it like any output that cannot be opened.
    AudioOutput output;
    if (o.output_name != "-" && input.reads_file(o.output_name)) {
        std::fprintf(err, "Error writing file %s: it is the input file\n", shown(o.output_name).c_str());
        return 2;
    }
    if (!output.open(o.output_name, streams.output)) {
        std::fprintf(err, "Error writing file %s\n", shown(o.output_name).c_str());
        return 2;
    }

    // A run that ends before its output holds what the copied header gives
    // (a write error, a read error of the input) makes the header's sizes
    // count what the file holds, where they can be written in place.
    const auto output_failed = [&] {
        std::fprintf(err, "Error writing file %s\n", shown(o.output_name).c_str());
        return 2;
    };
    const HeaderOutcome passed = header.pass(input, output, messages);
    if (passed == HeaderOutcome::read_failed || passed == HeaderOutcome::write_failed) {
        // The file ends inside the header, with what was read of it.
        output.flush();
        if (output.is_file()) platform::StopRequests::write_size_fields(output.stream(), {&riff_size_field, 1});
        output.finish();
        return passed == HeaderOutcome::read_failed ? input_failed() : output_failed();
    }
    // Chunks stored after the audio are copied, not processed.
    if (const std::optional<std::uint32_t> size = header.audio_bytes_before_chunks()) input.end_audio_after(*size / 2);
    const std::int64_t header_bytes = output.size();
    bool written = false;
    LoopTotals totals;
    {
        // Into a file, a stop request ends the run between blocks with a
        // file that is whole as far as it goes; into a pipe, the process
        // just ends as usual.
        std::optional<platform::StopRequests> stops;
        if (output.is_file()) stops.emplace();
        // A second request, a signal that ends the process, or a failed
        // write or read, ends the run wherever it has got to: the header is
        // then made to give what the file holds, as a stop makes it (with
        // chunks after the audio, the "data" size stays the audio's once
        // they are being copied). A raw output has no header: its first
        // bytes are audio.
        const std::uint32_t audio_at_most = header.audio_bytes_before_chunks().value_or(unknown_data_size);
        if (stops && passed == HeaderOutcome::wave) {
            const platform::StopRequests::SizeField sizes[] = {
                riff_size_field,
                {.offset = header_bytes - 4, .less = header_bytes, .at_most = audio_at_most},
            };
            stops->keep_size_fields(output.stream(), sizes);
        }
        LoopOptions loop;
        loop.raw_input = passed == HeaderOutcome::raw;
        loop.quiet = o.quiet;
        loop.console = err;
        if (stops) loop.stop_requested = &platform::StopRequests::any;
        written = run_processing_loop(input, output, engine, loop, &totals);
        if (written && totals.stopped) {
            return end_stopped_run(output, *stops, o.output_name, passed == HeaderOutcome::wave, header_bytes,
                                   audio_at_most, o.quiet, err);
        }
        if (!written || input.read_failed()) {
            output.finish();
            if (stops) stops->write_kept_size_fields();
        } else if (stops) {
            // A run that went to its end has the header it was copied with.
            stops->drop_size_fields();
        }
    }
    if (!written) return output_failed();
    if (input.read_failed()) return input_failed();
    report_short_input(header, passed, totals, err);
    return 0;
}

}  // namespace console
