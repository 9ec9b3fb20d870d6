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
    // `count` calls of process_sample on `samples` (channels alternating from
    // `first_channel`; `refresh` for the first call, and with a
    // `refresh_period` for every call k > 0 that is a multiple of it), each
    // call k from `dither_from` on followed by a draw_dither into `dither[k]`.
    // Backends may do it faster, with the same results.
    virtual void process_samples(float* samples, int count, int first_channel, bool refresh, int* dither,
                                 int dither_from, int refresh_period = 0) {
        for (int k = 0; k < count; ++k) {
            const bool refresh_k = k == 0 ? refresh : refresh_period > 0 && k % refresh_period == 0;
            process_sample(samples[k], refresh_k, (first_channel + k) % 2);
            if (k >= dither_from) dither[k] = draw_dither();
        }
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
    // The band gains and the peaks since the last call; resets the peaks.
    virtual LevelReadings take_level_readings() = 0;
};

}  // namespace console
