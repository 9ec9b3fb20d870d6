// The composite worker: can run the per-sample composite stage off the audio
// thread on queued records. The console program never gives it work, so it
// waits from the end of construction until the first step of teardown.
#include <algorithm>

#include "composite/composite_encoder.h"
#include "engine/engine.h"
#include "stage/memory.h"

int Engine::composite_worker_main(Engine* engine) {
    engine->composite_worker_loop();
    return 0;
}

void Engine::composite_worker_loop() {
    composite_done_count.store(0);
    if (composite_worker_stop.load()) return;
    for (;;) {
        composite_job_semaphore->wait();
        if (composite_worker_stop.load()) return;
        // Records are written before the count is raised and the semaphore
        // released, so everything below the count is complete.
        const int queued = std::min(composite_queue_count.load(std::memory_order_acquire), composite_queue_capacity);
        int done = composite_done_count.load();
        while (done < queued) {
            CompositeRecord& record = composite_queue[done];
            const float sample = composite_encoder.encode_sample(*this, record);
            if (record.result) *record.result = sample;
            composite_done_count.store(++done);
        }
        const int expected = composite_batch_unscaled ? composite_batch_size : composite_factor * composite_batch_size;
        if (expected <= done) {
            composite_done_count.store(0);
            composite_queue_count.store(0);
            composite_batches_completed.fetch_add(1);
            composite_batch_event->set();
        }
        if (composite_worker_stop.load()) return;
    }
}

void Engine::wake_composite_worker() {
    if (composite_job_semaphore) composite_job_semaphore->release(1);
}

void Engine::stop_composite_worker() {
    composite_worker_stop.store(true);
    wake_composite_worker();
    composite_worker_thread.join();
    delete composite_job_semaphore;
    composite_job_semaphore = nullptr;
    delete composite_batch_event;
    composite_batch_event = nullptr;
    composite_queue_count.store(0);
    composite_batch_size = 0;
    release_array(composite_queue);
    composite_queue_capacity = 0;
    stream_format.reset();
}
