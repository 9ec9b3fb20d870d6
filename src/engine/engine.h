// The processing engine: every stage of the processing chain, of the
// composite side and of a second chain that is configured but never run, the
// buffers they share, the engine-wide settings and run state, and the worker
// threads.
//
// Settings are plain fields named by the keys of their parameter items; the
// parameter table and the presets write them, and every change sets
// `settings_changed`. Fields come in groups: settings (with their defaults),
// values that only the constructor sets, derived values and activity flags
// (recomputed on reconfiguration), run state, worker bookkeeping, storage and
// stage objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "composite/composite_encoder.h"
#include "stage/block_context.h"
#include "stage/bus_buffer.h"
#include "engine/chain_observer.h"
#include "engine/sample_run.h"
#include "engine/thread_plan.h"
#include "stage/composite_record.h"
#include "stage/meter_history.h"
#include "stage/random15.h"
#include "stage/stream_format.h"
#include "platform/threads.h"

class ProcessingStage;
class SpectralBandStage;
class ScratchPool;
class WindowMasks;
class InputRing;
class HistoryRing16;
class ChannelDelay;
class DiffMonitor;
class HighpassCascade;
class FftBlockFilter;
class FftEmphasisFilter;
class FirstOrderFilterPair;
class PhaseRotatorConvolver;
class PhaseRotatorFir;
class PhaseEqualizer;
class FftEqualizer;
class StereoImage;
class FmHissReducer;
class StereoBoost;
class NoiseGate;
class NaturalDynamics;
class ClassicMultiband;
class DualBandAgc;
class AgcBassBand;
class SinglebandCompressor;
class SinglebandRmsCompressor;
class HighsDeEsser;
class EmphasisLimiterPair;
class FinalLimiter;
class BassBoost;
class BassProtection;
class OutputPeakLimiter;
class Bs412Limiter;
class FftBandCompressor;
class FftMultiband;
class Clip;
class DeclipperLaneContainer;
class DeclipperWrapper;
class PeakLookahead;
class TestToneGenerator;
class RdsEncoder;
class OutputSynth;
class CompositeBlockGenerator;
class SpectrumAnalyser;
class ChainPipeline;

class Engine {
public:
    // Builds everything in its fixed order and starts the composite worker.
    // `random_seed` 0 seeds the random generator from the clock.
    explicit Engine(uint32_t random_seed = 0);
    // Stops the composite worker, destroys every object (lane owners join
    // their threads), then frees the buses.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine settings' reset: bit 0 of `flags` selects the full reset
    // (the FM transmitter's levels, subcarriers, output pre-emphasis,
    // composite clipper and Pellarmask level too). Does not set
    // `settings_changed`.
    static constexpr int partial_engine_defaults = 0;
    static constexpr int full_engine_defaults = 1;
    void set_engine_defaults(int flags);
    // The console program's own defaults: pre-amplifier x4 (+12 dB), azimuth
    // correction, AGC and classic multiband on.
    void apply_console_defaults();
    // The gain both AGCs start from: the AGC target over the start-up input
    // level (times the pre-amplifier), as a follower value in hundredths,
    // 0 to 0.01 (unity). Runs after every preset application and settings
    // load.
    void update_agc_start_gain();
    // The only way audio enters and leaves the engine: `*sample` (16-bit
    // scale) is the input of `channel` (0 left, 1 right; calls alternate
    // 0, 1, 0, 1) and receives the output sample of the same channel,
    // `engine_delay` interleaved samples later. `refresh` asks for a
    // reconfiguration first; `rate` is not read (the engine runs at 44100 Hz).
    // Runs the block chain at the end of every hop.
    void process_sample(float* sample, float rate, bool refresh, int channel);
    // A run of process_sample calls (see sample_run.h); returns how many of
    // them it made: all of them, unless the run lets the engine leave the
    // calls after its last block for the next run.
    int process_samples(const SampleRun& run);
    // What the level line shows now (the chain's threads settled first);
    // the peaks start again.
    LevelReading take_level_reading();
    // Turns the settings into the block geometry, the rates, the delay, the
    // window tables and every stage's derived values; the activity flags too
    // on a channel-0 call. Clears `settings_changed`.
    void reconfigure(float rate, int channel);
    // The stage activity flags from the settings.
    void update_stage_flags();
    // One block of the chain: gathers the newest block from the input ring,
    // runs every active stage and hands the result to the output synthesis.
    void run_block_chain();

    // Set by a caller that lets nothing read or change the engine between
    // its runs without settle_pipeline (the console: the web interface
    // settles when it takes the engine): the chain's later groups may then
    // run on the chain's second thread, beside the next hop's input and front
    // half, and a run may return with the last block's still running there.
    uint8_t pipelining_allowed = 0;
    // The processors the thread plan is sized for: NUMBER_OF_PROCESSORS, else
    // those this process may use (set at construction; tests may change it
    // before the next reconfiguration).
    int processors = 1;
    // Tests: -1 takes the plan's placement; 0, 1 or 2 runs that many groups
    // between the halves (the planar stages, then those that feed the
    // clipper, where they may go) with the front half and the rest on the
    // chain's second thread.
    int8_t chain_split = -1;
    // Tests: -1 takes the plan's; otherwise the first group (ChainGroup) that
    // comes back to this thread after the second thread's, chain_groups for
    // none. With chain_split set and this -1, none come back.
    int8_t chain_rejoin = -1;
    // Fixed at each reconfiguration from the stages switched on and the
    // processors (see thread_plan.h).
    ThreadPlan thread_plan;
    // Waits until the block on the chain's second thread, if any, is
    // finished. Whatever reads or changes the engine outside process_samples
    // calls this first.
    void settle_pipeline();
    // Blocks handed to the chain's second thread so far.
    long pipeline_launches() const;

    // The composite worker: wakes it once (a release of its semaphore).
    void wake_composite_worker();
    // Ends and joins the composite worker and frees its queue.
    void stop_composite_worker();

    // Threads this engine started and has not joined: the composite worker
    // and the worker lanes of its lane owners.
    int worker_thread_count() const;

    // Calls `visit(name, pointer)` for every object the engine builds, in
    // teardown order; `pointer` is a reference to the engine's pointer.
    template <class Visitor>
    void visit_objects(Visitor&& visit);

    // ---- Settings with a parameter item (keys as field names) ----
    uint8_t GlobByps = 0;      // bypass processing
    int GlobLate = 12;         // latency: FFT frame order 9..12
    float GlobQual = 1.0f;     // quality (CPU load)
    uint8_t GlobMCor = 1;      // allow multicore processing
    float MainPreA = 1.0f;     // pre amplifier (linear)
    float MainPosA = 1.0f;     // post amplifier (linear)
    uint8_t MainPosL = 1;      // limit the post amplifier at 0 dB
    uint8_t HaEnab = 0;        // hard limit output
    uint8_t OvEnab = 0;        // oversampled limiting and clipping
    uint8_t LdEnab = 0;        // advanced clipper
    uint8_t LdBsDc = 0;        // forcibly remove DC caused by the advanced clipper
    uint8_t LdBsPrEn = 0;      // bass protection
    uint8_t LdPellar = 0;      // Pellarmask
    float LdPlarLv = 0.91f;    // Pellarmask output level (if no MPX output)
    uint8_t LoEnab = 0;        // pre-emphasised clipping for lossy compression
    float LoTime = 15.0f;      // spike protection pre-emphasis time, microseconds
    float noise_gate_band_level[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // entries 1..7: "NoisLvl%d"

    // Stage switches.
    uint8_t DcEnable = 0;
    uint8_t NoisEnab = 0, NoisDiff = 0;
    float NoisLevl = 1.0f;
    uint8_t FmHiEnab = 0, FmHiDiff = 0;
    uint8_t NdEnable = 0, NdDiff = 0, NdAftAgc = 1;
    uint8_t AgEnable = 0, AgDiff = 0;
    uint8_t AbEnab = 0;
    uint8_t PACEnab = 0, PACDiff = 0;
    uint8_t StEnable = 1;
    uint8_t StAzimEn = 0;
    uint8_t StImagEn = 0, StBoosEn = 0, StImDiff = 0;
    uint8_t StAzFake = 0;
    uint8_t EqOn = 0, PhEqOn = 0;
    uint8_t MbEnable = 0, MbDiff = 0;
    uint8_t MbLinkAt = 0, MbLinkDc = 0;
    uint8_t Mb3Enab = 0;
    uint8_t SiEnab = 0, SiDiff = 0, SiAgc = 0;
    uint8_t Si2Enab = 0, Si2Diff = 0;
    uint8_t BpEnable = 0;
    int BpPlMode = 0;          // high-pass linearity: 0 auto, 1 yes, 2 no
    int BpPlOrd = 6;           // order of the non-linear-phase high-pass: 2, 4, 6, 8
    uint8_t BpPost = 1;        // high-pass post filter to avoid DC offset
    uint8_t BpPostReduce = 1;  // reduce post filter artifacts (a second item keyed "BpPost")
    uint8_t BbLowPre = 1;      // low-pass filter before processing
    uint8_t BbEnable = 0;
    uint8_t PrEnable = 0;

    // FM, composite, BS412 and AM.
    uint8_t FmEnab = 0;
    uint8_t FmPreOn = 0;
    uint8_t FmPreOut = 0;
    uint8_t FmEncSte = 0;
    uint8_t FmEncRds = 0;
    float FmPilVol = 9.0f;     // percent
    float FmRdsVol = 4.5f;     // percent
    float FmOverdr = 1.0f;
    int FmMpxOv = 2;           // 0 never, 1 follow quality, 2 always
    uint8_t VwRf = 0;
    uint8_t B412On = 0;
    uint8_t COMPOS = 0;
    float LdValCom = 1.0f;
    uint8_t AmAsymOn = 0;
    int AmAsymDr = 0;          // bigger peaks to: 0 top, 1 bottom
    float AmAsymSt = 1.25f;

    // Interface, edition and web settings: carried through settings files.
    int GlobWPX = -1000, GlobWPY = -1000, GlobWPWi = -1000, GlobWPHi = -1000;
    uint8_t GlobWPMx = 0;
    uint8_t GlobIcon = 0;
    float GlobRefr = 1.0f;     // display refresh; also the level line's refresh step
    uint8_t GlobWinE = 0;
    float GlobWinT = 1.0f;
    float GlobDSyT = 0.0f;
    uint8_t GlobDSyF = 1;
    uint8_t GlobPolE = 0;
    uint8_t GlobDWav = 0, GlobDGho = 1;
    uint8_t GlobWMul = 0, GlobWLoL = 0, GlobW412 = 0, GlobWFmQ = 0, GlobWFmS = 0, GlobMBRS = 0, GlobWCom = 0;
    int MODE = 1;
    int PresAct = -1;
    uint8_t HACK_Dua = 0, OVER_ND = 0;
    uint8_t WebEnab = 0;
    int WebPort = 8080;
    uint8_t WebSmall = 0;
    int ScSync = 1;

    // ---- Settings without a parameter item ----
    uint8_t calibration_tone_on = 0;
    int calibration_tone_kind = 0;
    float calibration_tone_frequency = 30.0f;
    float calibration_tone_phase = 0.0f;
    uint8_t sca1_on = 0;
    float sca1_level = 10.0f;
    uint8_t sca2_on = 0;
    float sca2_level = 10.0f;
    float sca_bandwidth = 7000.0f;
    uint8_t composite_frame_processing = 0;
    uint8_t composite_display_trace = 0;
    float clip_drive_extra = 0.0f;  // "LdVal" - 1

    // Edition flags (stand-alone, media-player plug-in, VST plug-in): all 0 in
    // the console program.
    uint8_t edition_standalone = 0, edition_player_plugin = 0, edition_vst_plugin = 0;
    char recent_preset_files[20][256] = {};
    char GlobPolF[257] = {};   // settings file the poller watches
    char host_name[256] = {};  // plug-in host; part of one settings-file name

    // ---- Derived values (reconfiguration) ----
    int block_order = 0;
    uint8_t low_latency = 0;
    int block_frames = 0;
    int overlap_length = 0;
    int hop_length = 0;
    int block_samples = 0;
    int composite_factor = 1;
    float composite_rate = 44100.0f;
    int output_factor = 1;
    int output_factor_per_sample = 1;
    int composite_steps = 1;
    float output_rate = 44100.0f;
    float composite_period = 0.0f;
    float base_period = 0.0f;
    float base_rate = 44100.0f;
    int limiter_oversampling = 1;
    int input_oversampling = 1;
    uint8_t hard_limit_on = 0;
    uint8_t multicore_enabled = 0;
    uint8_t composite_on_worker = 0;
    float audio_share = 1.0f;
    float audio_share_inverse = 1.0f;
    int composite_delay = 0;
    uint8_t clean_reference_active = 0;
    int output_selection = 1;
    uint8_t deemphasized_output = 0, fm_output = 0, rds_injected = 0, overdrive_oversampled = 0;
    uint8_t audio_output = 0, mpx_selected = 0, preemphasized_output = 0, audio_selected = 0;
    uint8_t mpx_preemphasized_output = 0;
    float applied_quality = -1.0f;
    int applied_order = -1;
    int applied_channels = -1;
    int applied_delay = -1;
    uint8_t applied_low_latency = 0;
    int applied_output_factor = 1;
    float quality = 1.0f;          // `GlobQual` as used: kept within 0.2..1.0

    // ---- Stage activity flags ----
    uint8_t lossy_preemphasis = 0;
    float effective_clip_drive = 0.0f;
    uint8_t stereo_image_difference = 0, stereo_image_active = 0, stereo_image_after_boost = 0;
    uint8_t stereo_image_first_on = 0;
    uint8_t agc_on = 0, post_agc_compressor_on = 0, equalizer_on = 0, phase_equalizer_on = 0;
    uint8_t classic_multiband_on = 0, fft_multiband_on = 0, stereo_boost_on = 0, emphasis_on = 0;
    uint8_t phase_rotator_on = 0, singleband_on = 0, singleband_2_on = 0, fake_stereo_on = 0;
    uint8_t band_filter_on = 0, pre_lowpass_on = 0, lowpass_above_10k = 0, highpass_on = 0;
    uint8_t composite_clip_allowed = 0, composite_clipping_on = 0, highpass_phase_linear = 0;
    uint8_t highpass_post_on = 0, output_filter_on = 0;
    float pre_amp_gain = 0.0f;
    uint8_t mpx_oversampling_on = 0, oversampled_limiting_on = 0, bs412_on = 0, clipper_on = 0;
    uint8_t bass_protection_on = 0, rf_spectrum_on = 0, fm_preemphasis_only = 0;
    uint8_t output_limiter_ran = 0, block_composite_ran = 0;

    // ---- Run state of the per-sample entry and the block chain ----
    int channel_count = 2;
    int engine_delay = 2;
    int delay_ring_pos = 0;
    // The dry-signal ring, engine_delay + 2 floats: each call's input, read
    // back engine_delay calls later.
    float* delay_ring = nullptr;
    int hop_counter = 0;
    float denormal_offset = 0.0f;
    int composite_wake_count = 0;
    float input_gain = 1.0f;
    float input_peak[2] = {};
    float output_peak[2] = {};
    float meter_accumulator = 0.0f;
    Random15 random;
    // Told of every block and chain step when set (tests and diagnostics).
    ChainObserver* chain_observer = nullptr;

    // ---- Worker and FFT bookkeeping ----
    int fft_work_max = 0;
    uint8_t multicore_available = 0;
    uint8_t composite_worker_allowed = 1;
    uint8_t settings_changed = 1;
    std::atomic<bool> composite_worker_stop{false};
    platform::CountingSemaphore* composite_job_semaphore = nullptr;
    platform::AutoResetEvent* composite_batch_event = nullptr;
    platform::Thread composite_worker_thread;
    CompositeRecord* composite_queue = nullptr;
    int composite_queue_capacity = 0;
    std::atomic<int> composite_queue_count{0};
    std::atomic<int> composite_done_count{0};
    int composite_batch_size = 0;
    uint8_t composite_batch_unscaled = 0;
    std::atomic<int> composite_batches_completed{0};

    // ---- Storage the engine hands to its stages ----
    StreamFormat stream_format;
    // 0 main, 1 composite side, 2 second chain, 3 back half, 4 second declipper, 5 displays, 6 middle,
    // 7 the clipper's feed (the singleband compressors and the bass protection): each group of the
    // chain has its own, since the groups on either side of a thread plan's split run side by side
    BusBuffer buses[8];
    LaneBusArray lane_buses;       // 8 buses
    LaneBusArray back_lane_buses;  // 8 buses for the stages of the chain's back half
    LaneBusArray middle_lane_buses;  // 8 buses for its middle stages (the planar ones)
    LaneBusArray second_lane_buses;  // 2 buses
    static constexpr int stage_result_floats = 65600;
    // Main chain, composite side, second chain, back half, middle, the clipper's feed.
    float* stage_result_buffer[6] = {};
    ScratchPool* scratch_pool = nullptr;
    ScratchPool* second_scratch_pool = nullptr;
    WindowMasks* window_masks[3] = {};   // main chain, composite rate, second chain
    float* block_rows = nullptr;         // 8 rows of 4128 floats
    float* stage_scratch = nullptr;      // 8 x 4128 floats
    float* second_block_rows = nullptr;
    float* second_stage_scratch = nullptr;
    // The pool, context, scratch and planar rows of the chain's second
    // thread.
    ScratchPool* back_scratch_pool = nullptr;
    BlockContext* back_block_context = nullptr;
    float* back_block_rows = nullptr;
    float* back_stage_scratch = nullptr;
    DiffMonitor* back_diff_monitor = nullptr;
    InputRing* input_ring = nullptr;
    InputRing* second_input_ring = nullptr;
    MeterHistories* meters = nullptr;
    CompositeEncoder composite_encoder;
    // Meter ticks while the chain's second thread runs some groups (bit g:
    // ChainGroup g): the parts of a tick that read those groups' stages
    // wait until it is idle, and are then caught up in one (see
    // meter_tick.cpp).
    unsigned meter_groups_busy = 0;
    unsigned meter_groups_pending = 0;
    int meter_ticks_pending = 0;

    // ---- Objects, in construction order ----
    BlockContext* block_context = nullptr;
    BlockContext* block_context_composite = nullptr;
    HighpassCascade* highpass_cascade = nullptr;
    NoiseGate* noise_gate = nullptr;
    DualBandAgc* agc = nullptr;
    StereoImage* stereo_image = nullptr;
    FftEmphasisFilter* preemphasis_filter = nullptr;
    StereoImage* stereo_image_2 = nullptr;
    ClassicMultiband* classic_multiband = nullptr;
    FftBlockFilter* output_filter = nullptr;
    FftBlockFilter* post_highpass_filter = nullptr;
    FftBlockFilter* early_post_highpass_filter = nullptr;  // its twin among the middle stages
    PhaseRotatorConvolver* phase_rotator_convolver = nullptr;
    SinglebandCompressor* singleband_compressor = nullptr;
    ChannelDelay* channel_delay = nullptr;
    ChannelDelay* channel_delay_2 = nullptr;
    FftBlockFilter* gather_filter = nullptr;
    FftBlockFilter* spare_block_filter = nullptr;
    PeakLookahead* composite_lookahead = nullptr;
    FftBlockFilter* lowpass_filter = nullptr;
    FftBlockFilter* pre_lowpass_filter = nullptr;  // the front half's twin of lowpass_filter
    FftEmphasisFilter* emphasis_split_filter = nullptr;
    FftBlockFilter* composite_filter_1 = nullptr;
    FftBlockFilter* composite_filter_2 = nullptr;
    TestToneGenerator* test_tone_generator = nullptr;
    RdsEncoder* rds_encoder = nullptr;
    SinglebandRmsCompressor* singleband_rms_compressor = nullptr;
    FmHissReducer* fm_hiss_reducer = nullptr;
    HighsDeEsser* highs_deesser = nullptr;
    EmphasisLimiterPair* emphasis_limiters = nullptr;
    FftBlockFilter* composite_filter_3 = nullptr;
    FftBlockFilter* composite_filter_4 = nullptr;
    FftBlockFilter* composite_filter_5 = nullptr;
    AgcBassBand* agc_bass_band = nullptr;
    PhaseRotatorFir* phase_rotator_fir = nullptr;
    DeclipperLaneContainer* declipper_lanes = nullptr;
    DeclipperWrapper* declipper = nullptr;
    Clip* clipper = nullptr;
    FinalLimiter* final_limiter = nullptr;
    BassBoost* bass_boost = nullptr;
    OutputPeakLimiter* output_peak_limiter = nullptr;
    OutputSynth* output_synth = nullptr;
    OutputSynth* output_synth_2 = nullptr;
    OutputSynth* output_synth_3 = nullptr;
    Bs412Limiter* bs412_limiter = nullptr;
    NaturalDynamics* natural_dynamics = nullptr;
    BassProtection* bass_protection = nullptr;
    CompositeBlockGenerator* composite_block_generator = nullptr;
    DiffMonitor* diff_monitor = nullptr;
    StereoBoost* stereo_boost = nullptr;
    FirstOrderFilterPair* input_filter_pair = nullptr;
    FirstOrderFilterPair* composite_filter_pair = nullptr;
    FftBandCompressor* post_agc_compressor = nullptr;
    FftBandCompressor* singleband_compressor_2 = nullptr;
    FftMultiband* fft_multiband = nullptr;
    FftEqualizer* equalizer = nullptr;
    PhaseEqualizer* phase_equalizer = nullptr;
    SpectrumAnalyser* spectrum_analyser = nullptr;
    HistoryRing16* mpx_trace = nullptr;
    HistoryRing16* input_trace_raw[2] = {};
    HistoryRing16* input_trace[2] = {};
    HistoryRing16* filter_pair_trace[2] = {};
    HistoryRing16* output_trace_a[2] = {};
    HistoryRing16* output_trace_b[2] = {};
    HistoryRing16* composite_trace_a = nullptr;
    HistoryRing16* composite_trace_b = nullptr;
    HistoryRing16* declipper_trace = nullptr;
    DeclipperLaneContainer* second_declipper_lanes = nullptr;
    DeclipperWrapper* second_declipper = nullptr;
    FftBlockFilter* second_block_filter_a = nullptr;
    BlockContext* second_block_context = nullptr;
    HighpassCascade* second_highpass_cascade = nullptr;
    NoiseGate* second_noise_gate = nullptr;
    DualBandAgc* second_agc = nullptr;
    StereoImage* second_stereo_image = nullptr;
    FftBlockFilter* second_block_filter_b = nullptr;
    ClassicMultiband* second_classic_multiband = nullptr;
    StereoBoost* second_stereo_boost = nullptr;
    SinglebandRmsCompressor* second_singleband_rms_compressor = nullptr;
    SinglebandCompressor* second_singleband_compressor = nullptr;
    FftEmphasisFilter* second_preemphasis_filter = nullptr;
    HighsDeEsser* second_highs_deesser = nullptr;
    EmphasisLimiterPair* second_emphasis_limiters = nullptr;
    FftEmphasisFilter* second_emphasis_split_filter = nullptr;
    FftBandCompressor* second_singleband_compressor_2 = nullptr;
    FftMultiband* second_fft_multiband = nullptr;
    FftEqualizer* second_equalizer = nullptr;
    PhaseEqualizer* second_phase_equalizer = nullptr;
    FftBandCompressor* second_post_agc_compressor = nullptr;

private:
    // From this block order up (2048 frames) the phase rotator runs as a
    // block convolver and the clean reference pays off; below it the short
    // time-domain filters serve.
    static constexpr int large_block_order = 11;
    // The composite factor of block composite mode: the multiplex at 4 x 44.1 kHz.
    static constexpr int block_composite_factor = 4;

    void construct_objects();

    // The per-sample entry (engine_sample.cpp): a run goes in segments, each
    // the calls up to the end of a hop (or of the run). The input side takes
    // the segment's calls in; at the end of a hop the groups of the chain
    // this thread leads with run; the output side gives the calls their
    // samples once the block before is finished; then the block's remaining
    // groups run, here or on the chain's second thread.
    struct Segment;
    struct ChainBlock;
    Segment* segment = nullptr;
    // `overlap`: the block's later groups may go to the chain's second
    // thread. Returns the calls made.
    int process_run(const SampleRun& run, bool overlap);
    bool overlap_ready() const;
    // Calls until the end of the hop, where the block chain runs.
    int calls_to_block() const;
    // `reconfigured`: the first call's reconfiguration has run.
    void take_inputs(const SampleRun& run, Segment& s, bool reconfigured);
    void pass_delay_ring(const SampleRun& run, Segment& s);
    void give_outputs(const SampleRun& run, Segment& s);
    // The parts of the run's level readings in segment `s`: the peaks (each
    // where its side reaches the reading's call; they start again there)
    // and the band gains, which the classic multiband's last block left.
    void record_output_peaks(const SampleRun& run, int reading);
    void record_band_gains(const SampleRun& run, const Segment& s);
    void read_band_gains(LevelReading& r) const;
    // Whether the chain's second thread may be running the classic
    // multiband (the middle group) of a block.
    bool middle_in_flight() const;
    bool audio_output_path(int first_channel) const;
    void encode_audio(const SampleRun& run, Segment& s, int from, int to);
    void encode_calls(const SampleRun& run, Segment& s);
    void push_traces(const Segment& s, int from, int to);
    void draw_dither(const SampleRun& run, int k);

    // The chain's second thread (engine_pipeline.cpp).
    ChainPipeline* pipeline = nullptr;
    ChainBlock* back_block = nullptr;  // the block it works on
    // Where the last groups come back to this thread: the block they run
    // on, in resources of its own (made when a plan first needs them).
    struct TailSide;
    TailSide* tail = nullptr;
    ChainBlock* tail_block = nullptr;
    void release_tail();
    // The groups [job_from, job_to) the second thread runs on back_block.
    int job_from = chain_groups;
    int job_to = chain_groups;
    // What the next meeting with it does, written by this thread before it
    // meets it: the segment's output side for `run`, the segment's refresh,
    // the block to pass over (null: none); where the last groups come back,
    // the block the second thread finished comes back and the output side
    // waits for them.
    struct MeetingAgenda {
        const SampleRun* run = nullptr;
        // The segment's readings take the band gains here, where the block
        // before has left the middle group and the next has not entered it.
        bool band_gains = false;
        bool refresh = false;
        int refresh_channel = 1;
        const ChainBlock* block = nullptr;
        // The second thread's block comes back: its last groups and the
        // output side follow the meeting here (in tail_block when a new
        // block goes over, else in back_block).
        bool take_back = false;
    };
    MeetingAgenda agenda;
    static void run_meeting(void* engine);
    // Where the block `from` left its live buffers, into `to`, which works
    // in `side` (with its pool and difference monitor): they are copied,
    // since `from`'s pool empties at its next block start.
    struct ChainSide;
    void hand_block_over(const ChainBlock& from, ChainBlock& to, const ChainSide& side);
    static void run_back_half(void* engine);
    // The thread plan from the settings, and the second thread when it
    // takes groups.
    void configure_pipeline();
    ThreadPlanInput thread_plan_input() const;
    // The first group the second thread takes (chain_groups: none), and the
    // first that comes back to this thread after its groups (chain_groups:
    // none).
    int apart_from() const;
    int back_from() const;
    // Blocks run since the settings last changed: the first blocks after a
    // change run whole, so that every stage has taken the new settings in
    // before the halves overlap.
    int blocks_since_change = 0;

    // The steps of the reconfiguration, in their order.
    void configure_input_filter();
    void configure_block_order();
    bool restart_on_new_geometry();
    void configure_emphasis_time();
    void configure_threads();
    void configure_composite_rate();
    void configure_composite_blocks();
    void configure_output_rate();
    void configure_composite_filters();
    void configure_sample_rates();
    void configure_history_rings();
    void configure_stereo_links();
    void configure_block_geometry();
    void configure_stage_orders(bool geometry_changed);
    void configure_output_filters();
    void configure_stereo_boost_bands();
    void configure_stereo_image_passes();
    void configure_rds_and_composite_limiter();
    void configure_audio_share();
    void configure_delay(bool geometry_changed);
    void configure_clean_reference();
    void configure_output_selection();
    void configure_block_contexts();
    void configure_input_ring();

    // What the groups of the block chain work in: a block context with its
    // pool, the stage scratch, the planar rows and the difference monitor.
    // The chain's second thread has a set of its own.
    struct ChainSide {
        BlockContext* context = nullptr;
        float* scratch = nullptr;
        float* rows = nullptr;
        DiffMonitor* diff = nullptr;
    };
    ChainSide front_side, back_side;

    // The groups of the block chain, in their order (ChainGroup): the front
    // half up to the AGC's output, the middle (the planar stages), the feed
    // (the stages that feed the clipper, when no BS.412 limiter runs ahead of
    // them) and the back half up to the output synthesis.
    bool run_chain_front(ChainBlock& b);
    // Groups [from, to) after the front half.
    void run_chain_groups(ChainBlock& b, int from, int to);
    void run_chain_middle(ChainBlock& b);
    void run_chain_feed(ChainBlock& b);
    void chain_clipper_feed(ChainBlock& b);
    void run_chain_back(ChainBlock& b);
    bool chain_start_block(ChainBlock& b);
    void chain_declipper(int rows, uint8_t short_filter);
    void chain_short_filters(ChainBlock& b);
    void chain_hiss_and_noise(ChainBlock& b);
    void chain_pre_amplifier(float* block);
    void chain_pre_lowpass(float* block);
    void chain_stereo_stages(ChainBlock& b);
    void chain_natural_dynamics(ChainBlock& b);
    void chain_agc(ChainBlock& b);
    void chain_phase_equalizer(ChainBlock& b);
    void chain_clean_reference(ChainBlock& b);
    void chain_continue_from_agc(ChainBlock& b);
    void chain_planar_stages(ChainBlock& b);
    void chain_bass_boost(ChainBlock& b);
    void chain_post_highpass_early(ChainBlock& b);
    void chain_bs412_limiter(ChainBlock& b);
    void chain_singleband_compressors(ChainBlock& b);
    void chain_bass_protection(ChainBlock& b);
    void chain_clipper_prepare(ChainBlock& b);
    void chain_late_filters(ChainBlock& b);
    void chain_emphasis(ChainBlock& b);
    void chain_final_limiter(ChainBlock& b);
    void chain_mpx_power_control(ChainBlock& b);
    void chain_am_asymmetry(ChainBlock& b);
    void chain_output_limiter(ChainBlock& b);
    void chain_deemphasis_copy(ChainBlock& b);
    void chain_output_synthesis(ChainBlock& b);
    void chain_end_block(ChainBlock& b);
    // Helpers of the steps.
    void chain_highpass_time_domain(float* block);
    void chain_band_stage(const ChainSide& side, SpectralBandStage* stage, ChainStep step, float* source,
                          float* destination, bool subtract);
    void chain_stereo_image(StereoImage* stage, ChainStep step, float** block, bool non_neutral,
                            bool difference);
    float clean_reference_gain() const;
    void chain_fm_preemphasis(ChainBlock& b);
    void chain_emphasis_limiter(ChainBlock& b);
    void set_emphasis_limiter_levels();
    void blend_emphasis_limited(float* out, const float* normal, const float* limited_normal,
                                const float* limited_preemp);
    float chain_clipper_staging(ChainBlock& b);
    void chain_clipper(ChainBlock& b);
    void notify_step(ChainStep step, float* block) {
        if (chain_observer) chain_observer->step(step, block);
    }
    // A random value from 0 to below 5e-10 (15 random bits over 65536, times
    // 1e-9): added to the signal far below hearing, it keeps the filters out
    // of denormals.
    float denormal_noise() { return static_cast<float>(random.next()) / 65536.0f * 1e-9f; }
    void engine_start();
    void allocate_bus_buffers();
    void free_bus_buffers();
    void composite_worker_loop();
    static int composite_worker_main(Engine* engine);
};

template <class Visitor>
void Engine::visit_objects(Visitor&& visit) {
    visit("stereo_image", stereo_image);
    visit("second_stereo_image", second_stereo_image);
    visit("stereo_image_2", stereo_image_2);
    visit("classic_multiband", classic_multiband);
    visit("phase_rotator_convolver", phase_rotator_convolver);
    visit("singleband_compressor", singleband_compressor);
    visit("second_singleband_compressor", second_singleband_compressor);
    visit("agc", agc);
    visit("second_agc", second_agc);
    visit("singleband_rms_compressor", singleband_rms_compressor);
    visit("second_singleband_rms_compressor", second_singleband_rms_compressor);
    visit("highs_deesser", highs_deesser);
    visit("emphasis_limiters", emphasis_limiters);
    visit("second_highs_deesser", second_highs_deesser);
    visit("second_emphasis_limiters", second_emphasis_limiters);
    visit("channel_delay", channel_delay);
    visit("channel_delay_2", channel_delay_2);
    visit("highpass_cascade", highpass_cascade);
    visit("second_highpass_cascade", second_highpass_cascade);
    visit("output_filter", output_filter);
    visit("second_block_filter_b", second_block_filter_b);
    visit("post_highpass_filter", post_highpass_filter);
    visit("early_post_highpass_filter", early_post_highpass_filter);
    visit("gather_filter", gather_filter);
    visit("second_block_filter_a", second_block_filter_a);
    visit("lowpass_filter", lowpass_filter);
    visit("pre_lowpass_filter", pre_lowpass_filter);
    visit("noise_gate", noise_gate);
    visit("second_noise_gate", second_noise_gate);
    visit("preemphasis_filter", preemphasis_filter);
    visit("second_preemphasis_filter", second_preemphasis_filter);
    visit("emphasis_split_filter", emphasis_split_filter);
    visit("second_emphasis_split_filter", second_emphasis_split_filter);
    visit("composite_filter_1", composite_filter_1);
    visit("spare_block_filter", spare_block_filter);
    visit("composite_lookahead", composite_lookahead);
    visit("composite_filter_2", composite_filter_2);
    visit("test_tone_generator", test_tone_generator);
    visit("second_classic_multiband", second_classic_multiband);
    visit("rds_encoder", rds_encoder);
    visit("fm_hiss_reducer", fm_hiss_reducer);
    visit("composite_filter_3", composite_filter_3);
    visit("composite_filter_4", composite_filter_4);
    visit("composite_filter_5", composite_filter_5);
    visit("agc_bass_band", agc_bass_band);
    visit("phase_rotator_fir", phase_rotator_fir);
    visit("declipper_lanes", declipper_lanes);
    visit("second_declipper_lanes", second_declipper_lanes);
    visit("declipper", declipper);
    visit("second_declipper", second_declipper);
    visit("final_limiter", final_limiter);
    visit("bass_boost", bass_boost);
    visit("output_peak_limiter", output_peak_limiter);
    visit("clipper", clipper);
    visit("output_synth", output_synth);
    visit("output_synth_2", output_synth_2);
    visit("output_synth_3", output_synth_3);
    visit("natural_dynamics", natural_dynamics);
    visit("bs412_limiter", bs412_limiter);
    visit("bass_protection", bass_protection);
    visit("composite_block_generator", composite_block_generator);
    visit("diff_monitor", diff_monitor);
    visit("back_diff_monitor", back_diff_monitor);
    visit("stereo_boost", stereo_boost);
    visit("second_stereo_boost", second_stereo_boost);
    visit("input_filter_pair", input_filter_pair);
    visit("composite_filter_pair", composite_filter_pair);
    visit("post_agc_compressor", post_agc_compressor);
    visit("singleband_compressor_2", singleband_compressor_2);
    visit("fft_multiband", fft_multiband);
    visit("equalizer", equalizer);
    visit("phase_equalizer", phase_equalizer);
    visit("spectrum_analyser", spectrum_analyser);
    visit("mpx_trace", mpx_trace);
    visit("input_trace_raw[0]", input_trace_raw[0]);
    visit("input_trace_raw[1]", input_trace_raw[1]);
    visit("input_trace[0]", input_trace[0]);
    visit("input_trace[1]", input_trace[1]);
    visit("filter_pair_trace[0]", filter_pair_trace[0]);
    visit("filter_pair_trace[1]", filter_pair_trace[1]);
    visit("output_trace_a[0]", output_trace_a[0]);
    visit("output_trace_a[1]", output_trace_a[1]);
    visit("output_trace_b[0]", output_trace_b[0]);
    visit("output_trace_b[1]", output_trace_b[1]);
    visit("composite_trace_a", composite_trace_a);
    visit("composite_trace_b", composite_trace_b);
    visit("declipper_trace", declipper_trace);
    visit("block_context", block_context);
    visit("back_block_context", back_block_context);
    visit("block_context_composite", block_context_composite);
    visit("second_block_context", second_block_context);
    visit("second_singleband_compressor_2", second_singleband_compressor_2);
    visit("second_fft_multiband", second_fft_multiband);
    visit("second_equalizer", second_equalizer);
    visit("second_phase_equalizer", second_phase_equalizer);
    visit("second_post_agc_compressor", second_post_agc_compressor);
}
