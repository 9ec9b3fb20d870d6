#include "engine/thread_plan.h"

#include <algorithm>

namespace {

// ---- The cost table ----
// What each step takes on one processor, in microseconds per block of 4096
// frames: the median over the factory presets that run it, measured on a
// 10 s music clip on one core of an AMD EPYC (the per-step times of a
// ChainObserver, one preset after the other). Steps that take a few
// microseconds are left out. A block of N frames takes N / 4096 of it.
struct StepCost {
    ChainStep step;
    ChainGroup group;
    double microseconds;
};
constexpr StepCost step_costs[] = {
    {ChainStep::declipper, ChainGroup::front, 1365},
    {ChainStep::highpass_time_domain, ChainGroup::front, 90},
    {ChainStep::fm_hiss_reducer, ChainGroup::front, 150},
    {ChainStep::noise_gate, ChainGroup::front, 300},
    {ChainStep::stereo_image, ChainGroup::front, 105},
    {ChainStep::stereo_boost, ChainGroup::front, 220},
    {ChainStep::stereo_image_2, ChainGroup::front, 190},
    {ChainStep::natural_dynamics, ChainGroup::front, 300},
    {ChainStep::agc, ChainGroup::front, 210},
    {ChainStep::phase_equalizer, ChainGroup::front, 225},
    {ChainStep::agc_bass_band, ChainGroup::front, 55},
    {ChainStep::post_agc_compressor, ChainGroup::middle, 410},
    {ChainStep::classic_multiband, ChainGroup::middle, 600},
    {ChainStep::fft_multiband, ChainGroup::middle, 2300},
    {ChainStep::bass_boost, ChainGroup::middle, 80},
    {ChainStep::singleband_compressor_2, ChainGroup::feed, 395},
    {ChainStep::bass_protection, ChainGroup::feed, 190},
    {ChainStep::bs412_limiter, ChainGroup::back, 355},
    {ChainStep::clipper_prepare, ChainGroup::back, 120},
    {ChainStep::emphasis_limiters, ChainGroup::back, 125},
    {ChainStep::final_limiter, ChainGroup::back, 70},
    {ChainStep::mpx_power_control, ChainGroup::back, 60},
    {ChainStep::clipper, ChainGroup::back, 3800},
    {ChainStep::output_limiter, ChainGroup::back, 100},
};
// What runs in every block besides: the block start with the gather, the
// pre-amplifier and the conversions (front), the output low-pass (middle),
// the late filters and both output syntheses (back).
constexpr double front_base_microseconds = 40;
constexpr double middle_base_microseconds = 35;
constexpr double back_base_microseconds = 90;
// The per-sample entry per hop: the input side, the history rings of the
// output side, and the rest of the output side (the composite stage, the
// meter tick), with FM off and call by call with FM on.
constexpr double input_side_microseconds = 30;
constexpr double traces_microseconds = 30;
constexpr double output_side_microseconds = 50;
constexpr double output_calls_microseconds = 400;
// With the chain's second thread, the meeting once a hop (passing the block
// over, waking the thread that came first).
constexpr double meeting_microseconds = 30;
// Where the last groups come back to the caller's thread, the meeting also
// passes the block before back.
constexpr double return_microseconds = 10;

// Stages with lanes: their lanes and the share of the stage's time that is
// left with them (measured like the step costs, on two to six processors,
// the workers asleep between blocks as they are with the short watch). The
// classic multiband's channel lane gained nothing there; the clipper's
// pre-pass, which once borrowed that lane awake, took three times as long on
// lanes of its own and runs on one. The FFT multiband (on eight processors)
// took 0.72 of its time on two lanes and 0.90 on four: its workers wake once
// for each of its phases, and the transforms and the sum have only the two
// channels to share.
struct LaneCost {
    LanedStage stage;
    ChainStep step;
    int lanes;     // 0: the channels
    double time;   // of the stage's time on one lane
};
constexpr LaneCost lane_costs[] = {
    {LanedStage::declipper, ChainStep::declipper, 0, 0.82},
    {LanedStage::classic_multiband, ChainStep::classic_multiband, 0, 1.0},
    {LanedStage::fft_multiband, ChainStep::fft_multiband, 2, 0.72},
    {LanedStage::clipper, ChainStep::clipper, 0, 0.70},
};
// A plan with more threads or lanes must gain this much over a simpler one.
constexpr double worthwhile = 0.97;

const char* group_names[chain_groups] = {"front", "middle", "feed", "back"};
const char* laned_names[laned_stages] = {"declipper", "classic multiband", "fft multiband", "clipper"};

const LaneCost* lane_cost_of(ChainStep step) {
    for (const LaneCost& l : lane_costs)
        if (l.step == step) return &l;
    return nullptr;
}

ChainGroup group_of(const StepCost& c, const ThreadPlanInput& in) {
    // With a BS.412 limiter the feed runs behind it, in the back half.
    return c.group == ChainGroup::feed && in.bs412 ? ChainGroup::back : c.group;
}

// One thread's part of a block with `processors` for it: its time and the
// lanes its stages get.
struct Share {
    double time = 0.0;
    int lanes[laned_stages] = {1, 1, 1, 1};
};

Share share_of(const ThreadPlanInput& in, int first_group, int end_group, int processors) {
    const double scale = in.frames / 4096.0;
    const double bases[chain_groups] = {front_base_microseconds, middle_base_microseconds, 0.0,
                                        back_base_microseconds};
    Share s;
    for (int g = first_group; g < end_group; ++g) s.time += bases[g] * scale;
    for (const StepCost& c : step_costs) {
        const int g = static_cast<int>(group_of(c, in));
        if (g < first_group || g >= end_group || !in.on(c.step)) continue;
        double t = c.microseconds * scale;
        if (const LaneCost* l = lane_cost_of(c.step)) {
            const int lanes = l->lanes > 0 ? l->lanes : std::min(in.channels, 8);
            if (lanes > 1 && processors >= lanes && l->time < worthwhile) {
                s.lanes[static_cast<int>(l->stage)] = lanes;
                t *= l->time;
            }
        }
        s.time += t;
    }
    return s;
}

}  // namespace

ThreadPlan plan_threads(const ThreadPlanInput& in) {
    ThreadPlan plan;
    plan.processors = std::max(in.processors, 1);
    const int p = in.multicore ? plan.processors : 1;
    const double scale = in.frames / 4096.0;
    const double input_side = input_side_microseconds * scale;
    const double output_side =
        (in.fm_calls ? output_calls_microseconds : output_side_microseconds + traces_microseconds) * scale;
    // The output side but the history rings waits for both threads: the
    // thread that comes last to the meeting gives it.
    const double meeting = (in.fm_calls ? output_calls_microseconds : output_side_microseconds) * scale +
                           meeting_microseconds;
    const double traces = in.fm_calls ? 0.0 : traces_microseconds * scale;
    // Where the last groups come back, the output side follows them on the
    // caller's thread and the meeting only passes the blocks.
    const double return_meeting = meeting_microseconds + return_microseconds;
    bool have = false;
    auto consider = [&](int apart_from, int back_from, int caller, int second) {
        const Share a = share_of(in, 0, apart_from, caller);
        const Share b = apart_from < chain_groups ? share_of(in, apart_from, back_from, second) : Share{};
        const Share z = back_from < chain_groups ? share_of(in, back_from, chain_groups, caller) : Share{};
        double hop = input_side + a.time + output_side;
        if (back_from < chain_groups)
            hop = std::max(input_side + a.time + z.time + output_side, b.time) + return_meeting;
        else if (apart_from < chain_groups)
            hop = std::max(input_side + a.time + traces, b.time) + meeting;
        if (have && hop >= worthwhile * plan.hop_microseconds) return;
        have = true;
        plan.apart_from = apart_from;
        plan.back_from = back_from;
        plan.hop_microseconds = hop;
        for (int i = 0; i < laned_stages; ++i) plan.lanes[i] = std::max({a.lanes[i], b.lanes[i], z.lanes[i]});
    };
    // Every group on this thread, then the chain split after the front half,
    // after the middle and after the feed (which leads only as a group of
    // its own, without a BS.412 limiter), the processors shared between the
    // two threads; then the same with the back half (or the feed and the
    // back half) coming back to this thread.
    for (int caller = 1; caller <= p; ++caller) consider(chain_groups, chain_groups, caller, 0);
    const int last_split = in.bs412 ? static_cast<int>(ChainGroup::feed) : static_cast<int>(ChainGroup::back);
    for (int apart_from = 1; apart_from <= last_split && p > 1; ++apart_from)
        for (int caller = 1; caller < p; ++caller) consider(apart_from, chain_groups, caller, p - caller);
    for (int apart_from = 1; apart_from < last_split && p > 1; ++apart_from)
        for (int back_from = apart_from + 1; back_from <= last_split; ++back_from)
            for (int caller = 1; caller < p; ++caller) consider(apart_from, back_from, caller, p - caller);
    return plan;
}

std::string ThreadPlan::describe() const {
    std::string text = std::to_string(processors) + (processors == 1 ? " processor: " : " processors: ");
    for (int g = 0; g < chain_groups; ++g) {
        if (g > 0) text += g == apart_from || g == back_from ? " | " : "+";
        text += group_names[g];
    }
    text += "; lanes:";
    bool any = false;
    for (int i = 0; i < laned_stages; ++i) {
        if (lanes[i] <= 1) continue;
        text += std::string(any ? ", " : " ") + laned_names[i] + " " + std::to_string(lanes[i]);
        any = true;
    }
    if (!any) text += " none";
    return text;
}
