// The thread plan: which groups of the chain's steps run on which thread and
// how many worker lanes each stage with lanes gets. It is fixed whenever the
// chain is configured, from the stages switched on and the processors the
// process may use, by the cost table in thread_plan.cpp; nothing is measured
// or moved while the audio runs. The plan never has more threads running at
// once than there are processors, so a waiting thread may watch its signal
// for a few microseconds before it sleeps.
//
// The chain runs in four groups, in this order; the caller's thread runs the
// per-sample entry and the first groups, and where the plan splits the chain
// a second thread runs the groups from the split on beside the next hop.
// Where the last groups are light, they may come back to the caller's thread:
// the second thread runs the groups in between for block h while the
// caller's thread runs block h - 1's last groups and the output side that
// needs them, then hop h + 1's input and block h + 1's first groups.
#pragma once

#include <string>

#include "engine/chain_observer.h"

enum class ChainGroup {
    front,   // from the block start to the AGC's output
    middle,  // the planar stages, the bass boost, the early post high-pass
    feed,    // the singleband compressors and the bass protection, without a BS.412 limiter
    back,    // from the BS.412 limiter (or the clipper's preparation) to the output synthesis
};
constexpr int chain_groups = 4;
// Groups [from, to) as bits (bit g: ChainGroup g).
constexpr unsigned chain_group_bits(int from, int to) {
    unsigned bits = 0;
    for (int g = from; g < to; ++g) bits |= 1u << g;
    return bits;
}

// The stages whose work splits over worker lanes.
enum class LanedStage { declipper, classic_multiband, fft_multiband, clipper };
constexpr int laned_stages = 4;

// Which of the costed steps run, and the rest the plan depends on.
struct ThreadPlanInput {
    int processors = 1;
    bool multicore = false;      // multicore processing allowed
    int frames = 4096;           // block size
    int channels = 2;
    bool bs412 = false;          // the feed follows the BS.412 limiter in the back half
    bool fm_calls = false;       // the composite stage runs call by call (FM)
    bool runs[static_cast<int>(ChainStep::output_synth_2) + 1] = {};
    void set(ChainStep step, bool on) { runs[static_cast<int>(step)] = on; }
    bool on(ChainStep step) const { return runs[static_cast<int>(step)]; }
};

struct ThreadPlan {
    int processors = 1;
    // The first group the chain's second thread runs; chain_groups: every
    // group runs on the caller's thread.
    int apart_from = chain_groups;
    // The first group that comes back to the caller's thread after the
    // second thread's (chain_groups: none do).
    int back_from = chain_groups;
    // Lanes of each laned stage (1: it runs alone on its thread). The
    // clipper's are its channels' lanes.
    int lanes[laned_stages] = {1, 1, 1, 1};
    // The hop it is estimated to take, microseconds.
    double hop_microseconds = 0.0;

    int lanes_of(LanedStage s) const { return lanes[static_cast<int>(s)]; }
    // One line: the caller's first groups, " | ", the second thread's, and
    // after another " | " those that come back to the caller's thread; then
    // the lanes.
    std::string describe() const;
};

ThreadPlan plan_threads(const ThreadPlanInput& in);
