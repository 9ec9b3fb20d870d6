/*
 * Implements the console back end over the real Engine: build creates the FFT plans, the engine
 * and its parameter registry, and the destructor takes them down again after stopping the web
 * interface. Every call that reads or changes settings first settles the engine's pipeline,
 * because build lets the chain's later groups run beside the next hop. While the web interface
 * runs, a hand-over gate brackets each engine access from the processing side, so its requests and
 * the audio take turns; without it, calls go straight to the engine.
 */
#include "console/engine_backend.h"

#include "dynamics/bass_boost.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/final_limiter.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "engine/engine.h"
#include "stage/fft_plans.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"
#include "params/parameter_registry.h"
#include "platform/hand_over_gate.h"
#include "presets/preset_dispatch.h"
#include "web/web_server_thread.h"

namespace console {

// The seed is kept until build hands it to the new engine.
EngineBackend::EngineBackend(std::FILE* console, uint32_t random_seed)
    : console_(console), random_seed_(random_seed) {}

EngineBackend::~EngineBackend() {
    // The server holds raw pointers to the registry, the engine and the gate, so it is stopped
    // before any of them is released.
    stop_web_interface();
    engine_.reset();
    registry_.reset();
    // Plans are freed only when build created them, so a backend destroyed before build frees
    // nothing.
    if (plans_created_) free_fft_plans();
}

// Must run before every other method except stop_web_interface, since they all dereference
// engine_.
void EngineBackend::build() {
    setup_fft_plans();
    plans_created_ = true;
    engine_ = std::make_unique<Engine>(random_seed_);
    // The composite stage runs inline on this thread; the worker stays idle.
    engine_->composite_worker_allowed = 0;
    // The runs read nothing of the engine between them but what
    // take_level_reading settles first (the level lines come with the
    // runs): the chain's later groups may run beside the next hop.
    engine_->pipelining_allowed = 1;
    registry_ = std::make_unique<ParameterRegistry>(*engine_);
    engine_->apply_console_defaults();
}

void EngineBackend::apply_preset(int category, int entry) {
    engine_->settle_pipeline();
    // Every body the dispatch names is part of the data (a test holds them in
    // step); a fault in the data shows in the assertion log, not here.
    presets::apply_builtin_preset(*registry_, *engine_, static_cast<uint32_t>(category),
                                  static_cast<uint32_t>(entry));
}

bool EngineBackend::load_settings(const std::string& path, bool echo) {
    engine_->settle_pipeline();
    VxsLoadRequest request;
    // The loader takes the echo switch as 0 or 1.
    request.verbose = echo ? 1 : 0;
    return request.load(engine_.get(), *registry_, path.c_str());
}

void EngineBackend::copy_engine_to_items() {
    engine_->settle_pipeline();
    registry_->pull_engine_into_registry(engine_.get());
}

SettingsSummary EngineBackend::settings_summary() {
    engine_->settle_pipeline();
    const Engine& e = *engine_;
    SettingsSummary s;
    s.declipper = e.DcEnable;
    s.pre_amp = e.MainPreA;
    s.noise_gate = e.NoisEnab;
    s.noise_level = e.NoisLevl;
    // The summary's seven noise-gate bands are the engine's entries 1 to 7; entry 0 is not shown.
    for (int b = 0; b < 7; ++b) s.noise_band_level[b] = e.noise_gate_band_level[b + 1];
    s.azimuth = e.StAzimEn;
    s.azimuth_limit = e.stereo_image->azimuth_limit;
    s.azimuth_speed = e.stereo_image->azimuth_speed;
    s.stereo_boost = e.StBoosEn;
    s.boost_strength = e.classic_multiband->sb_strength;
    s.boost_max_input = e.classic_multiband->sb_max_amplification;
    s.reverb_protect = e.stereo_boost->reverb_protection;
    s.stereo_image = e.StImagEn;
    s.agc = e.AgEnable;
    s.agc_target = e.agc->agc_target;
    s.agc_clip = e.agc->remove_peaks_band1;
    s.agc_bands = e.agc->band_count;
    s.pre_emphasis = e.FmPreOn;
    s.pre_emphasis_time = e.preemphasis_filter->time_constant_choice;
    s.lossy_protection = e.LoEnab;
    s.lossy_time = e.LoTime;
    s.multiband = e.MbEnable;
    const ClassicMultiband& mb = *e.classic_multiband;
    // Ten bands of soft limit and equalizer position are copied from the classic multiband stage.
    for (int b = 0; b < 10; ++b) {
        s.band_limit[b] = mb.band_soft_limit[b];
        s.band_equalizer_position[b] = mb.band_eq[b];
    }
    s.band_equalizer = mb.eq_enabled;
    s.band_equalizer_shown = mb.eq_after;
    s.bandpass = e.BpEnable;
    s.highpass_frequency = e.output_filter->highpass_frequency;
    s.lowpass_frequency = e.output_filter->lowpass_frequency;
    s.bass_boost = e.BbEnable;
    s.bass_strength = e.bass_boost->BbStren;
    s.bass_frequency_1 = e.bass_boost->BbFrq1;
    s.bass_frequency_2 = e.bass_boost->BbFrq2;
    s.singleband = e.SiEnab;
    s.singleband_agc_style = e.SiAgc;
    s.singleband_max_rms = e.singleband_rms_compressor->rms_target;
    s.singleband_max_volume = e.singleband_compressor->max_volume;
    s.singleband_limit = e.singleband_compressor->peak_target;
    s.phase_rotator = e.PrEnable;
    s.final_limiter = e.final_limiter->FiLiEnab;
    s.final_limiter_amp = e.final_limiter->FiLiAmp;
    s.clip_drive_extra = e.clip_drive_extra;
    s.hard_limit = e.HaEnab;
    s.de_emphasis_output = e.FmPreOut;
    s.post_amp = e.MainPosA;
    return s;
}

bool EngineBackend::export_settings(const std::string& path) {
    engine_->settle_pipeline();
    return registry_->save_vxs_file(path.c_str(), vxs_format_version, false);
}

WebInterfaceStart EngineBackend::start_web_interface(const std::string& address) {
    engine_->settle_pipeline();
    WebInterfaceStart result;
    // A second start while the server runs returns an empty result, with requested false, and
    // starts nothing.
    if (!engine_ || web_) return result;
    result.requested = engine_->WebEnab != 0;
    // The configured port is reported even when the switch is off or the port is refused, so the
    // caller can name it in its error.
    result.port = engine_->WebPort;
    if (!result.requested) return result;
    // 0 lets the system pick a free port (the address printed tells which).
    if (engine_->WebPort < 0 || engine_->WebPort > 65535) {
        result.error = "not a TCP port";
        return result;
    }
    // The gate exists before the server starts, so the server is handed it; from here on,
    // processing calls take the gated path.
    gate_ = std::make_unique<platform::HandOverGate>();
    web_ = std::make_unique<web::WebServerThread>();
    web::WebServer& server = web_->server();
    server.registry = registry_.get();
    server.engine = engine_.get();
    server.gate = gate_.get();
    server.port = static_cast<uint16_t>(engine_->WebPort);
    server.bind_address = address;
    // Switched off from its own page, the interface goes away.
    server.serve_only_while_switched_on = true;
    if (!web_->start(result.error)) {
        // On failure both are released, so processing goes back to the ungated path, and
        // result.error holds what start wrote.
        web_.reset();
        gate_.reset();
        return result;
    }
    result.running = true;
    // This is the thread's port, not the setting: with a setting of 0, it is the port the system
    // picked.
    result.port = web_->port();
    result.addresses = server.listening_addresses;
    return result;
}

void EngineBackend::stop_web_interface() {
    if (!web_) return;
    // The thread is stopped before the gate is released, since the server holds a pointer to it.
    web_->stop();
    web_.reset();
    gate_.reset();
}

void EngineBackend::process_sample(float& sample, bool refresh, int channel) {
    // Without the web interface, each sample goes straight to the engine at the fixed 44100 Hz
    // rate.
    if (!gate_) {
        engine_->process_sample(&sample, 44100.0f, refresh, channel);
        return;
    }
    gate_->audio_enter();
    engine_->process_sample(&sample, 44100.0f, refresh, channel);
    gate_->audio_leave();
}

int EngineBackend::process_samples(const SampleRun& run) {
    // With the web interface on, its requests go in between the runs.
    if (gate_) gate_->audio_enter();
    const int made = engine_->process_samples(run);
    if (gate_) gate_->audio_leave();
    return made;
}

int EngineBackend::delay() const { return engine_->engine_delay; }

int EngineBackend::draw_dither() { return engine_->random.next(); }

// Returns a reference, so the level line advances the engine's accumulator in place.
float& EngineBackend::meter_accumulator() { return engine_->meter_accumulator; }

float EngineBackend::display_refresh() const {
    if (!gate_) return engine_->GlobRefr;
    // A setting the web interface may write.
    gate_->audio_enter();
    const float refresh = engine_->GlobRefr;
    gate_->audio_leave();
    return refresh;
}

LevelReading EngineBackend::take_level_reading() {
    // The web interface's requests settle the chain too.
    if (gate_) gate_->audio_enter();
    const LevelReading r = engine_->take_level_reading();
    if (gate_) gate_->audio_leave();
    return r;
}

}  // namespace console
