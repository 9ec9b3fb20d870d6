// Building and tearing down the engine, in their fixed orders.
#include <ctime>
#include <string>

#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "composite/composite_block_generator.h"
#include "composite/output_synth.h"
#include "composite/peak_lookahead.h"
#include "composite/rds_encoder.h"
#include "composite/spectrum_analyser.h"
#include "composite/test_tone_generator.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/bass_boost.h"
#include "dynamics/bass_protection.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/final_limiter.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/noise_gate.h"
#include "dynamics/output_peak_limiter.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "stage/channel_delay.h"
#include "stage/diff_monitor.h"
#include "engine/chain_block.h"
#include "engine/chain_pipeline.h"
#include "engine/sample_segment.h"
#include "engine/engine.h"
#include "stage/fft_plans.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"
#include "stage/memory.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/fft_equalizer.h"
#include "filters/first_order_filter_pair.h"
#include "filters/fm_hiss_reducer.h"
#include "filters/highpass_cascade.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"
#include "platform/environment.h"

namespace {

constexpr int upsampled_trace_length = 3840000;
constexpr int input_trace_length = 960000;
constexpr int short_trace_length = 96000;
constexpr int declipper_trace_length = 240000;
constexpr int second_chain_order = 8;
// The second chain never runs a block, so its declipper starts no workers.
constexpr int second_chain_worker_channels = 0;
// The history rings keep four points per sample where they trace the
// oversampled signals, else one.
constexpr int trace_upsampled = 4;
constexpr int trace_plain = 1;
// The frame orders for which block filters allocate their STFT buffers at
// once: the gather filter, the composite low-passes, the SCA low-pass, the
// two subcarrier band-passes and the second chain's filter.
constexpr int gather_stft_order = 14;
constexpr int composite_stft_order = 12;
constexpr int sca_stft_order = 13;
constexpr int subcarrier_stft_order = 14;
constexpr int second_chain_stft_order = 12;
// Window stores marked as built for no size, so that their first build
// runs; the second chain's is never built.
constexpr int window_masks_unbuilt = -1;
constexpr int window_masks_never_built = 0;
constexpr auto no_stft = FftBlockFilter::no_stft;
constexpr auto no_stash = FftBlockFilter::without_stash;

HistoryRing16* history_ring(const BusBuffer& bus, int length, int upsample_factor) {
    auto* ring = new HistoryRing16(bus, length);
    ring->upsample_factor = upsample_factor;
    return ring;
}

}  // namespace

Engine::Engine(uint32_t random_seed) {
    // The storage that lives as long as the engine: pools, window stores (the
    // first two marked as built for no size, so their first build runs),
    // input rings and meters.
    scratch_pool = new ScratchPool();
    window_masks[0] = new WindowMasks(window_masks_unbuilt);
    window_masks[1] = new WindowMasks(window_masks_unbuilt);
    input_ring = new InputRing();
    second_scratch_pool = new ScratchPool();
    window_masks[2] = new WindowMasks(window_masks_never_built);
    second_input_ring = new InputRing();
    meters = new MeterHistories;
    for (auto& area : stage_result_buffer) area = aligned_array<float>(stage_result_floats);
    block_rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    stage_scratch = aligned_array<float>(max_planar_rows * planar_row_stride);
    second_block_rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    second_stage_scratch = aligned_array<float>(max_planar_rows * planar_row_stride);
    back_scratch_pool = new ScratchPool();
    back_block_rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    back_stage_scratch = aligned_array<float>(max_planar_rows * planar_row_stride);
    segment = new Segment();

    setup_fft_plans();
    fft_work_max = ::fft_work_max();
    allocate_bus_buffers();
    set_engine_defaults(full_engine_defaults);
    // The values only the constructor sets are the fields' own initial
    // values; the dry-signal ring starts as `engine_delay` zeroed floats.
    delay_ring = aligned_array<float>(static_cast<size_t>(engine_delay));

    construct_objects();
    front_side = {block_context, stage_scratch, block_rows, diff_monitor};
    back_side = {back_block_context, back_stage_scratch, back_block_rows, back_diff_monitor};

    random.seed(random_seed != 0 ? random_seed : static_cast<uint32_t>(std::time(nullptr)));
    engine_start();
}

void Engine::construct_objects() {
    const BusBuffer& bus0 = buses[0];
    const BusBuffer& bus1 = buses[1];
    const BusBuffer& bus2 = buses[2];
    const BusBuffer& bus4 = buses[4];
    const BusBuffer& bus5 = buses[5];
    float* result = stage_result_buffer[0];
    float* composite_result = stage_result_buffer[1];
    float* second_result = stage_result_buffer[2];
    // The stages of the chain's back half work on a bus, a result area and
    // lane buses of their own: they may run beside the front half's.
    const BusBuffer& back_bus = buses[3];
    float* back_result = stage_result_buffer[3];
    // The middle stages (the planar ones) run with the front half or with the
    // back half, as the thread plan has it: they have their own too.
    const BusBuffer& middle_bus = buses[6];
    float* middle_result = stage_result_buffer[4];
    // The stages that feed the clipper join the middle ones when no BS.412
    // limiter runs ahead of them, else the back half: a bus of their own.
    const BusBuffer& feed_bus = buses[7];
    float* feed_result = stage_result_buffer[5];

    block_context = new BlockContext(window_masks[0], scratch_pool);
    block_context_composite = new BlockContext(window_masks[1], scratch_pool);
    back_block_context = new BlockContext(window_masks[0], back_scratch_pool);
    highpass_cascade = new HighpassCascade();
    noise_gate = new NoiseGate(bus0, result, result + 4096);
    agc = new DualBandAgc(bus0, result);
    stereo_image = new StereoImage(bus0, result);
    preemphasis_filter = new FftEmphasisFilter(back_bus, FftEmphasisFilter::pre_emphasis, back_result);
    stereo_image_2 = new StereoImage(bus0, result);
    classic_multiband = new ClassicMultiband(middle_bus, middle_result);
    classic_multiband->start_lanes();
    output_filter = new FftBlockFilter(middle_bus, no_stft, middle_result, no_stash);
    post_highpass_filter = new FftBlockFilter(back_bus, no_stft, back_result, no_stash);
    // Where the high-pass post filter runs among the middle stages, a twin
    // on their bus does the work: the middle may run beside the back half.
    early_post_highpass_filter = new FftBlockFilter(middle_bus, no_stft, middle_result, no_stash);
    phase_rotator_convolver = new PhaseRotatorConvolver(back_bus);
    singleband_compressor = new SinglebandCompressor();
    channel_delay = new ChannelDelay();
    channel_delay_2 = new ChannelDelay();
    gather_filter = new FftBlockFilter(back_bus, gather_stft_order, back_result, no_stash);
    spare_block_filter = new FftBlockFilter(bus0, no_stft, result, no_stash);
    composite_lookahead = new PeakLookahead();
    lowpass_filter = new FftBlockFilter(back_bus, no_stft, back_result, no_stash);
    pre_lowpass_filter = new FftBlockFilter(bus0, no_stft, result, no_stash);
    emphasis_split_filter = new FftEmphasisFilter(back_bus, FftEmphasisFilter::de_emphasis, back_result);
    composite_filter_1 = new FftBlockFilter(bus1, composite_stft_order, composite_result, no_stash);
    composite_filter_2 = new FftBlockFilter(bus1, composite_stft_order, composite_result, no_stash);
    test_tone_generator = new TestToneGenerator(bus1);
    rds_encoder = new RdsEncoder();
    singleband_rms_compressor = new SinglebandRmsCompressor(feed_bus);
    singleband_rms_compressor->rms_up_speed = 7.0e-6f;
    singleband_rms_compressor->rms_down_speed = 0.000241506f;
    fm_hiss_reducer = new FmHissReducer(bus0, result);
    highs_deesser = new HighsDeEsser(back_bus, back_result);
    emphasis_limiters = new EmphasisLimiterPair(back_bus);
    composite_filter_3 = new FftBlockFilter(bus1, sca_stft_order, composite_result, no_stash);
    composite_filter_4 = new FftBlockFilter(bus1, subcarrier_stft_order, composite_result, no_stash);
    composite_filter_5 = new FftBlockFilter(bus1, subcarrier_stft_order, composite_result, no_stash);
    agc_bass_band = new AgcBassBand(bus0, result);
    phase_rotator_fir = new PhaseRotatorFir();
    // Worker threads only for the channels the chain runs; a reconfiguration
    // to more channels starts the others.
    declipper_lanes = new DeclipperLaneContainer(lane_buses, channel_count);
    declipper = new DeclipperWrapper(bus0);
    clipper = new Clip(back_lane_buses);
    final_limiter = new FinalLimiter(back_bus, back_result);
    bass_boost = new BassBoost(middle_bus, middle_result);
    output_peak_limiter = new OutputPeakLimiter(back_bus);
    output_synth = new OutputSynth();
    output_synth_2 = new OutputSynth();
    output_synth_3 = new OutputSynth();
    bs412_limiter = new Bs412Limiter(back_bus, back_result);
    natural_dynamics = new NaturalDynamics(bus0, result);
    bass_protection = new BassProtection(feed_bus, feed_result);
    composite_block_generator = new CompositeBlockGenerator(bus1, composite_result, bus0);
    diff_monitor = new DiffMonitor();
    back_diff_monitor = new DiffMonitor();
    stereo_boost = new StereoBoost(bus0, result);
    input_filter_pair = new FirstOrderFilterPair();
    composite_filter_pair = new FirstOrderFilterPair();
    post_agc_compressor = new FftBandCompressor(middle_bus, FftBandCompressor::post_agc);
    singleband_compressor_2 = new FftBandCompressor(feed_bus, FftBandCompressor::singleband);
    fft_multiband = new FftMultiband(middle_lane_buses);
    equalizer = new FftEqualizer(middle_lane_buses);
    phase_equalizer = new PhaseEqualizer(lane_buses);
    spectrum_analyser = new SpectrumAnalyser(bus5, bus5.fft_work);
    mpx_trace = history_ring(bus5, upsampled_trace_length, trace_upsampled);
    input_trace_raw[0] = history_ring(bus5, input_trace_length, trace_plain);
    input_trace_raw[1] = history_ring(bus5, input_trace_length, trace_plain);
    input_trace[0] = history_ring(bus5, input_trace_length, trace_plain);
    input_trace[1] = history_ring(bus5, input_trace_length, trace_plain);
    filter_pair_trace[0] = history_ring(bus5, short_trace_length, trace_plain);
    filter_pair_trace[1] = history_ring(bus5, short_trace_length, trace_plain);
    output_trace_a[0] = history_ring(bus5, upsampled_trace_length, trace_upsampled);
    output_trace_a[1] = history_ring(bus5, input_trace_length, trace_plain);
    output_trace_b[0] = history_ring(bus5, input_trace_length, trace_plain);
    output_trace_b[1] = history_ring(bus5, input_trace_length, trace_plain);
    composite_trace_a = history_ring(bus5, short_trace_length, trace_plain);
    composite_trace_b = history_ring(bus5, short_trace_length, trace_plain);
    declipper_trace = history_ring(bus5, declipper_trace_length, trace_plain);

    // The second chain: configured on every reconfiguration, never run; its
    // frame-based stages start at order 8.
    second_declipper_lanes = new DeclipperLaneContainer(bus2, bus4, second_chain_worker_channels);
    second_declipper_lanes->set_lane_order(second_chain_order);
    second_declipper = new DeclipperWrapper(bus2);
    second_declipper->set_frame_size(second_chain_order);
    second_block_filter_a = new FftBlockFilter(bus2, second_chain_stft_order, second_result, no_stash);
    second_block_context = new BlockContext(window_masks[2], second_scratch_pool);
    second_highpass_cascade = new HighpassCascade();
    second_noise_gate = new NoiseGate(bus2, second_result, second_result + 4096);
    second_noise_gate->set_order(second_chain_order);
    second_agc = new DualBandAgc(bus2, second_result);
    second_agc->set_order(second_chain_order);
    second_stereo_image = new StereoImage(bus2, second_result);
    second_stereo_image->set_order(second_chain_order);
    second_block_filter_b = new FftBlockFilter(bus2, no_stft, second_result, no_stash);
    second_block_filter_b->set_order(second_chain_order);
    second_classic_multiband = new ClassicMultiband(bus2, second_result);
    second_classic_multiband->set_order(second_chain_order);
    second_stereo_boost = new StereoBoost(bus2, second_result);
    second_singleband_rms_compressor = new SinglebandRmsCompressor(bus2);
    second_singleband_compressor = new SinglebandCompressor();
    second_preemphasis_filter = new FftEmphasisFilter(bus2, FftEmphasisFilter::pre_emphasis, second_result);
    second_preemphasis_filter->set_order(second_chain_order);
    second_highs_deesser = new HighsDeEsser(bus2, second_result);
    second_emphasis_limiters = new EmphasisLimiterPair(bus2);
    second_emphasis_split_filter = new FftEmphasisFilter(bus2, FftEmphasisFilter::de_emphasis, second_result);
    second_emphasis_split_filter->set_order(second_chain_order);
    second_singleband_compressor_2 = new FftBandCompressor(bus2, FftBandCompressor::singleband);
    // The second chain's lane array has two buses, and its multiband
    // compressor takes only the lanes (and work areas) that exist.
    second_fft_multiband = new FftMultiband(second_lane_buses);
    second_equalizer = new FftEqualizer(second_lane_buses);
    second_phase_equalizer = new PhaseEqualizer(second_lane_buses);
    second_post_agc_compressor = new FftBandCompressor(bus2, FftBandCompressor::post_agc);
}

void Engine::engine_start() {
    // NUMBER_OF_PROCESSORS decides when set ("1" turns multicore off, any
    // other value on); otherwise the processor count of the system does.
    bool was_set = false;
    const std::string count_text = platform::processor_count_text(&was_set);
    multicore_available = was_set ? (count_text != "1") : (platform::os_processor_count() > 1);
    processors = platform::processor_count();

    rds_encoder->set_ps_text(default_rds_ps_text, 0);
    rds_encoder->set_radiotext(default_rds_radiotext, 0);
    settings_changed = 1;

    composite_worker_stop.store(false);
    composite_job_semaphore = new platform::CountingSemaphore(0, 100);
    composite_batch_event = new platform::AutoResetEvent();
    composite_worker_thread.start([this] { composite_worker_main(this); });
}

Engine::~Engine() {
    // The chain's second thread ends first: its jobs use the stages below.
    if (pipeline) pipeline->stop();
    delete pipeline;
    pipeline = nullptr;
    delete back_block;
    back_block = nullptr;
    release_tail();
    delete segment;
    segment = nullptr;
    stop_composite_worker();
    // The objects that own worker threads go first: once this thread is the
    // only one left, returning pages to the system needs no cross-processor
    // TLB flush, which on a virtual machine costs more than the unmapping.
    destroy_stage(declipper_lanes);
    destroy_stage(second_declipper_lanes);
    destroy_stage(clipper);
    destroy_stage(fft_multiband);
    destroy_stage(second_fft_multiband);
    destroy_stage(classic_multiband);
    visit_objects([](const char*, auto*& object) {
        delete object;
        object = nullptr;
    });
    release_array(delay_ring);
    free_bus_buffers();

    delete meters;
    meters = nullptr;
    destroy_stage(second_input_ring);
    destroy_stage(input_ring);
    for (auto*& store : window_masks) {
        delete store;
        store = nullptr;
    }
    delete second_scratch_pool;
    second_scratch_pool = nullptr;
    delete back_scratch_pool;
    back_scratch_pool = nullptr;
    delete scratch_pool;
    scratch_pool = nullptr;
    for (auto& area : stage_result_buffer) release_array(area);
    release_array(block_rows);
    release_array(stage_scratch);
    release_array(second_block_rows);
    release_array(second_stage_scratch);
    release_array(back_block_rows);
    release_array(back_stage_scratch);
}

void Engine::allocate_bus_buffers() {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7}) buses[i].allocate(fft_work_max);
    lane_buses.count = LaneBusArray::max_buses;
    for (int i = 0; i < lane_buses.count; ++i) lane_buses.bus[i].allocate(fft_work_max);
    back_lane_buses.count = LaneBusArray::max_buses;
    for (int i = 0; i < back_lane_buses.count; ++i) back_lane_buses.bus[i].allocate(fft_work_max);
    middle_lane_buses.count = LaneBusArray::max_buses;
    for (int i = 0; i < middle_lane_buses.count; ++i) middle_lane_buses.bus[i].allocate(fft_work_max);
    second_lane_buses.count = 2;
    for (int i = 0; i < second_lane_buses.count; ++i) second_lane_buses.bus[i].allocate(fft_work_max);
}

void Engine::free_bus_buffers() {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7}) buses[i].free_work();
    for (int i = 0; i < lane_buses.count; ++i) lane_buses.bus[i].free_work();
    for (int i = 0; i < back_lane_buses.count; ++i) back_lane_buses.bus[i].free_work();
    for (int i = 0; i < middle_lane_buses.count; ++i) middle_lane_buses.bus[i].free_work();
    for (int i = 0; i < second_lane_buses.count; ++i) second_lane_buses.bus[i].free_work();
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7}) buses[i].free_buffer();
    for (int i = 0; i < lane_buses.count; ++i) lane_buses.bus[i].free_buffer();
    for (int i = 0; i < back_lane_buses.count; ++i) back_lane_buses.bus[i].free_buffer();
    for (int i = 0; i < middle_lane_buses.count; ++i) middle_lane_buses.bus[i].free_buffer();
    for (int i = 0; i < second_lane_buses.count; ++i) second_lane_buses.bus[i].free_buffer();
}

int Engine::worker_thread_count() const {
    int n = composite_worker_thread.started() ? 1 : 0;
    if (declipper_lanes) n += declipper_lanes->worker_thread_count();
    if (second_declipper_lanes) n += second_declipper_lanes->worker_thread_count();
    if (clipper) n += clipper->worker_thread_count();
    if (classic_multiband) n += classic_multiband->worker_thread_count();
    if (fft_multiband) n += fft_multiband->worker_thread_count();
    if (second_fft_multiband) n += second_fft_multiband->worker_thread_count();
    return n;
}
