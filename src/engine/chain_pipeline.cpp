#include "engine/chain_pipeline.h"

ChainPipeline::~ChainPipeline() { stop(); }

bool ChainPipeline::start(void* owner, Job job) {
    if (thread_.started()) return true;
    owner_ = owner;
    job_ = job;
    stop_requested_.store(false);
    // The worker takes the starting thread's priority, as the stages' lanes do.
    const int priority = platform::current_thread_priority();
    thread_.set_priority(priority);
    return thread_.start([this, priority] {
        platform::set_current_thread_priority(priority);
        worker_loop();
    });
}

void ChainPipeline::launch() {
    in_flight_ = true;
    ++launches_;
    start_event_.set();
}

void ChainPipeline::settle() {
    if (!in_flight_) return;
    done_event_.wait();
    in_flight_ = false;
}

void ChainPipeline::stop() {
    if (!thread_.started()) return;
    settle();
    stop_requested_.store(true);
    start_event_.set();
    thread_.join();
}

void ChainPipeline::worker_loop() {
    for (;;) {
        start_event_.wait();
        if (stop_requested_.load()) return;
        job_(owner_);
        done_event_.set();
    }
}
