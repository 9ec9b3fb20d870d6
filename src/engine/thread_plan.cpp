#include "engine/thread_plan.h"

#include <algorithm>
#include <cstdio>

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
// The per-sample entry per hop of 2048 frames: the input side; the output
// side with FM off, and call by call with FM on.
constexpr double input_side_microseconds = 45;
constexpr double output_side_microseconds = 130;
constexpr double output_calls_microseconds = 650;

// Laned stages: the share of a stage's time its lanes split, the most lanes
// that share splits over (the channels, or the FFT multiband's units of
// band and channel), and the hand-overs per block.
struct LaneCost {
    LanedStage stage;
    ChainStep step;
    double parallel_share;
    int units;  // 0: the channels
    int hand_overs;
};
constexpr LaneCost lane_costs[] = {
    {LanedStage::declipper, ChainStep::declipper, 0.95, 0, 1},
    {LanedStage::classic_multiband, ChainStep::classic_multiband, 0.85, 0, 1},
    {LanedStage::fft_multiband, ChainStep::fft_multiband, 0.85, 4, 5},
    {LanedStage::clipper_prepare, ChainStep::clipper_prepare, 0.9, 0, 1},
    {LanedStage::clipper, ChainStep::clipper, 0.95, 0, 1},
};
// A hand-over to a thread that is asleep costs about a wake-up through the
// kernel; to one that watches, little. Where the threads outnumber the
// processors nobody watches.
constexpr double wake_microseconds = 30;
constexpr double watched_hand_over_microseconds = 5;
// The chain's second thread costs a hand-over each way per hop.
constexpr double thread_hand_overs = 2;
// A plan with more threads must gain this much over a simpler one.
constexpr double worthwhile = 0.97;
constexpr int watch_microseconds = 20;

const char* group_names[chain_groups] = {"front", "middle", "feed", "back"};
const char* laned_names[laned_stages] = {"declipper", "classic multiband", "fft multiband", "clipper prepare",
                                         "clipper"};

const LaneCost* lane_cost_of(ChainStep step) {
    for (const LaneCost& l : lane_costs)
        if (l.step == step) return &l;
    return nullptr;
}

ChainGroup group_of(const StepCost& c, const ThreadPlanInput& in) {
    // With a BS.412 limiter the feed runs behind it, in the back half.
    return c.group == ChainGroup::feed && in.bs412 ? ChainGroup::back : c.group;
}

// The most lanes a laned stage can use.
int lane_limit(const LaneCost& l, const ThreadPlanInput& in) {
    if (l.stage == LanedStage::classic_multiband && !in.classic_channels_apart) return 1;
    return std::max(1, l.units > 0 ? l.units : std::min(in.channels, 8));
}

// One thread's part of a block: the time it takes with `processors` for its
// lanes, the processor time it takes, and the lanes its stages get.
struct Share {
    double time = 0.0;
    double work = 0.0;
    int lanes[laned_stages] = {1, 1, 1, 1, 1};
};

Share share_of(const ThreadPlanInput& in, int first_group, int end_group, int processors, bool watched) {
    const double scale = in.frames / 4096.0;
    const double hand_over = watched ? watched_hand_over_microseconds : wake_microseconds;
    Share s;
    auto add = [&](double t) {
        s.time += t;
        s.work += t;
    };
    const double bases[chain_groups] = {front_base_microseconds, middle_base_microseconds, 0.0,
                                        back_base_microseconds};
    for (int g = first_group; g < end_group; ++g) add(bases[g] * scale);
    for (const StepCost& c : step_costs) {
        const int g = static_cast<int>(group_of(c, in));
        if (g < first_group || g >= end_group || !in.on(c.step)) continue;
        const double t = c.microseconds * scale;
        const LaneCost* l = lane_cost_of(c.step);
        if (!l) {
            add(t);
            continue;
        }
        // The lane count that makes the stage shortest; the first hand-over
        // of a block finds the lanes asleep.
        const int most = std::min(processors, lane_limit(*l, in));
        const double overhead = wake_microseconds + (l->hand_overs - 1) * hand_over;
        int best = 1;
        double best_time = t;
        for (int n = 2; n <= most; ++n) {
            const double split = t * (1.0 - l->parallel_share + l->parallel_share / n) + overhead;
            if (split < worthwhile * best_time) {
                best = n;
                best_time = split;
            }
        }
        s.lanes[static_cast<int>(l->stage)] = best;
        s.time += best_time;
        s.work += best > 1 ? t + overhead : t;
    }
    return s;
}

}  // namespace

ThreadPlan plan_threads(const ThreadPlanInput& in) {
    ThreadPlan plan;
    plan.processors = std::max(in.processors, 1);
    const double scale = in.frames / 4096.0;
    const double sides =
        (input_side_microseconds + (in.fm_calls ? output_calls_microseconds : output_side_microseconds)) * scale;
    const int p = in.multicore ? plan.processors : 1;
    // Every group on this thread, with lanes where they pay.
    bool have = false;
    auto consider = [&](int apart_from, int caller, int second) {
        const bool watched = caller + (apart_from < chain_groups ? second : 0) <= p;
        const Share a = share_of(in, 0, apart_from, caller, watched);
        double hop = sides + a.time;
        Share b;
        if (apart_from < chain_groups) {
            b = share_of(in, apart_from, chain_groups, second, watched);
            // The output side waits for the second thread; its processors
            // are shared when the threads outnumber them.
            const double side_by_side =
                std::max({input_side_microseconds * scale + a.time, b.time,
                          (input_side_microseconds * scale + a.work + b.work) / p});
            hop = side_by_side + (sides - input_side_microseconds * scale) +
                  thread_hand_overs * (watched ? watched_hand_over_microseconds : wake_microseconds);
        }
        if (have && hop >= worthwhile * plan.hop_microseconds) return;
        have = true;
        plan.apart_from = apart_from;
        plan.hop_microseconds = hop;
        plan.watch_microseconds = p > 1 && watched ? watch_microseconds : 0;
        for (int i = 0; i < laned_stages; ++i) plan.lanes[i] = std::max(a.lanes[i], b.lanes[i]);
    };
    for (int caller = 1; caller <= p; ++caller) consider(chain_groups, caller, 0);
    if (p > 1) {
        // The split after the front half, after the middle, after the feed
        // (which leads only as a group of its own, without a BS.412 limiter).
        const int last_split = in.bs412 ? static_cast<int>(ChainGroup::feed) : static_cast<int>(ChainGroup::back);
        for (int apart_from = 1; apart_from <= last_split; ++apart_from)
            for (int caller = 1; caller <= p; ++caller)
                for (int second = 1; second <= p; ++second) consider(apart_from, caller, second);
    }
    return plan;
}

std::string ThreadPlan::describe() const {
    std::string text = std::to_string(processors) + (processors == 1 ? " processor: " : " processors: ");
    for (int g = 0; g < chain_groups; ++g) {
        if (g > 0) text += g == apart_from ? " | " : "+";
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
    text += "; watch " + std::to_string(watch_microseconds) + " us";
    return text;
}
