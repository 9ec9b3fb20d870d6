// The calls of one segment of a run (see engine_sample.cpp).
#pragma once

#include "engine/engine.h"

// The calls of a run from where the last segment ended to the end of a hop
// (or of the run): the input side takes them all in, the output side gives
// them all out, each step over all the calls before the next, so every state
// sees the same values in the same order as one call at a time. Call j is
// channel (first_channel + j) % 2 and entry j / 2 of that channel's rows.
struct Engine::Segment {
    // A hop of the largest block at the lowest quality: 2 x (4096 - 408).
    static constexpr int max_calls = 8192;
    int first = 0;           // the run's index of the first call
    int calls = 0;
    int first_channel = 0;
    bool hop_end = false;    // the block chain runs after the last call
    // The run's level readings [reading_from, reading_to) fall on calls of
    // this segment.
    int reading_from = 0;
    int reading_to = 0;
    // A refresh while the settings stand changes nothing that the input
    // side or the first groups of a block read: it runs where the chain's
    // second thread is idle, before the output side, on channel 0 when any
    // of the segment's refreshes is a channel-0 call.
    bool refresh_due = false;
    int refresh_channel = 1;
    // With the chain's second thread, the audio path's history rings are
    // filled after the meeting, off the thread that holds the hops up: only
    // the meter tick reads them, and the meter histories then see the levels
    // a hop late (`traces_left`: they are still to be filled).
    bool traces_later = false;
    bool traces_left = false;
    float gained[max_calls];                    // each call's input after the input gain
    int ring_position[max_calls];               // the dry ring's position after the call's write
    float processed[max_calls];                 // the output synthesis' samples
    float deemphasized[max_calls];
    float raw_rows[2][max_calls / 2];           // per channel: input_trace_raw
    float gained_rows[2][max_calls / 2];        // input_trace
    float processed_rows[2][max_calls / 2];     // output_trace_a
    float deemphasized_rows[2][max_calls / 2];  // output_trace_b
    int channel(int j) const { return (first_channel + j) & 1; }
    // Calls of channel c in [from, to), and the row entry of the first.
    int count(int c, int from, int to) const {
        const int first_of_c = from + (channel(from) == c ? 0 : 1);
        return first_of_c < to ? (to - first_of_c + 1) / 2 : 0;
    }
    int row_index(int c, int from) const { return (from + (channel(from) == c ? 0 : 1)) >> 1; }
};
