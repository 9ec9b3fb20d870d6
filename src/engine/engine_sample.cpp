// The per-sample entry: one input sample in, one output sample out, and the
// block chain at the end of every hop.
#include <algorithm>
#include <cmath>

#include "composite/output_synth.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"

void Engine::process_sample(float* sample, float, bool refresh, int channel) {
    // The right sample of a pair reuses the left one's offset.
    if (channel == 0) denormal_offset = denormal_noise();
    float x = *sample + denormal_offset;
    const bool stereo_channel = channel == 0 || channel == 1;
    if (stereo_channel && input_trace_raw[channel]) input_trace_raw[channel]->push(x);

    if (settings_changed || refresh) reconfigure(44100.0f, channel);

    x *= std::max(input_gain, 1.0f);
    if (stereo_channel) {
        if (input_trace[channel]) input_trace[channel]->push(x);
        // The entry written engine_delay calls ago: the input meter follows
        // the input in step with the output.
        input_peak[channel] = std::max(input_peak[channel], std::fabs(delay_ring[delay_ring_pos]));
    }

    float processed = output_synth->take_sample(channel == 0);
    float deemphasized = output_synth_2->take_sample(channel == 0);
    if (fake_stereo_on && channel_count == 2) {
        channel_delay->process(processed);
        processed = channel_delay->delay_output;
        channel_delay_2->process(deemphasized);
        deemphasized = channel_delay_2->delay_output;
    }

    delay_ring[delay_ring_pos] = x;
    if (++delay_ring_pos >= engine_delay) delay_ring_pos = 0;

    CompositeRecord record;
    record.input = x;
    record.processed = processed;
    record.deemphasized = deemphasized;
    record.ring_position = delay_ring_pos;
    record.first = 1;
    record.aux = 0.0f;
    // The worker path needs queue storage, which this program never
    // allocates; without room the composite stage runs inline, so no sample
    // waits for a result that is written after its caller has moved on. The
    // queue's count is read only when there is a queue: the inline path, the
    // usual one, pays for no atomic access.
    int queued = 0;
    if (composite_on_worker && composite_queue &&
        (queued = composite_queue_count.load()) < composite_queue_capacity) {
        *sample = 0.0f;
        record.result = sample;
        composite_queue[queued] = record;
        composite_queue_count.store(queued + 1, std::memory_order_release);
        if (channel == 0 && ++composite_wake_count > 31) {
            composite_wake_count = 0;
            wake_composite_worker();
        }
    } else {
        const float out = composite_encoder.encode_sample(*this, record);
        // No NaN leaves the engine, whatever a setting held.
        *sample = out == out ? out : 0.0f;
    }

    input_ring->write(x, channel);

    if (++hop_counter < hop_length * channel_count) return;
    hop_counter = 0;
    // Only queued records give the worker something to do; without queue
    // storage it stays asleep.
    if (composite_on_worker && composite_queue) wake_composite_worker();
    run_block_chain();
}
