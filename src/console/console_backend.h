// What the console front end needs of the processing engine and its
// settings, in the order it needs it. The program implements it over the
// real engine; tests implement it over a plain delay.
#pragma once

#include <string>
#include <vector>

#include "console/level_line.h"
#include "console/settings_summary.h"

namespace console {

// What starting the web settings interface came to.
struct WebInterfaceStart {
    bool requested = false;  // its switch is on
    bool running = false;    // it listens
    int port = 0;            // the port it listens on, or the one it could not use
    std::vector<std::string> addresses;  // the addresses it listens on
    std::string error;       // why it does not listen
};

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // Creates the FFT plans, the engine (composite stage inline) and the
    // parameter registry, then applies the console defaults.
    virtual void build() = 0;
    // Applies a factory preset chosen on the command line.
    virtual void apply_preset(int category, int entry) = 0;
    // Loads a settings file into the items and the engine; `echo` echoes what
    // it reads. A file that does not open is reported by the loader and
    // changes nothing. True when a file was read.
    virtual bool load_settings(const std::string& path, bool echo) = 0;
    // Copies the engine's values into the items and settles enabled states.
    virtual void copy_engine_to_items() = 0;
    // The values the settings summary shows.
    virtual SettingsSummary settings_summary() = 0;
    // Writes the current settings as a settings file; false when the file
    // could not be put in place.
    virtual bool export_settings(const std::string& path) = 0;

    // One sample of one channel in, one out, in place; channels alternate
    // 0, 1, 0, 1; `refresh` asks for a reconfiguration first.
    virtual void process_sample(float& sample, bool refresh, int channel) = 0;
    // The engine's delay from input to output in interleaved samples.
    virtual int delay() const = 0;
    // One draw of the engine's 15-bit random generator, 0 to 32767.
    virtual int draw_dither() = 0;
    // The calls of `run` (see engine/sample_run.h), with its dither draws
    // and level readings; returns how many it made (those it leaves, with
    // `run.whole` clear, come again at the start of the next run). Here one
    // call at a time, all of them; backends may do it faster, with the same
    // results.
    virtual int process_samples(const SampleRun& run) {
        int reading = 0;
        for (int k = 0; k < run.count; ++k) {
            process_sample(run.samples[k], run.refreshes(k), (run.first_channel + k) % 2);
            if (run.dither && k >= run.dither_from) run.dither[k] = draw_dither();
            if (reading < run.reading_count && run.reading_calls[reading] == k)
                run.readings[reading++] = take_level_reading();
        }
        return run.count;
    }

    // Starts the web settings interface when its switch ("Enable web
    // interface") is on, at the port setting, on `address` (empty: this
    // computer only); from then on requests and processing take turns at
    // the engine. Backends without one start nothing.
    virtual WebInterfaceStart start_web_interface(const std::string& /*address*/) { return {}; }
    // Stops it (nothing when it does not run).
    virtual void stop_web_interface() {}

    // The level line's refresh accumulator and its step (the display refresh).
    virtual float& meter_accumulator() = 0;
    virtual float display_refresh() const = 0;
    // The band gains and the peaks since the last reading; resets the peaks.
    virtual LevelReading take_level_reading() = 0;
};

}  // namespace console
