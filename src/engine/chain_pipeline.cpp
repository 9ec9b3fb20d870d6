#include "engine/chain_pipeline.h"

ChainPipeline::~ChainPipeline() { stop(); }

bool ChainPipeline::start(void* owner, Work meeting, Work job) {
    if (thread_.started()) return true;
    owner_ = owner;
    meeting_ = meeting;
    job_ = job;
    stop_requested_ = false;
    // The thread takes the starting thread's priority, as the stages' lanes do.
    const int priority = platform::current_thread_priority();
    thread_.set_priority(priority);
    return thread_.start([this, priority] {
        platform::set_current_thread_priority(priority);
        worker_loop();
    });
}

// The arrival count orders the two sides: what the first wrote before it
// arrived is there for the last, and what the last did before it released
// the first is there for the first.
void ChainPipeline::arrive(Side side) {
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == 0) {
        released_[side].wait();
        return;
    }
    arrived_.store(0, std::memory_order_relaxed);
    if (with_work_) meeting_(owner_);
    next_ = stop_requested_ ? Next::end : hand_job_ ? Next::job : Next::wait;
    released_[side == owner_side ? second_side : owner_side].set();
}

void ChainPipeline::meet(bool hand_job) {
    if (!thread_.started()) return;
    // The job handed over at the last meeting ends at this one.
    in_flight_ = false;
    with_work_ = true;
    hand_job_ = hand_job;
    arrive(owner_side);
    in_flight_ = hand_job;
    if (hand_job) ++launches_;
}

void ChainPipeline::settle() {
    if (!in_flight_) return;
    in_flight_ = false;
    with_work_ = false;
    hand_job_ = false;
    arrive(owner_side);
}

void ChainPipeline::stop() {
    if (!thread_.started()) return;
    settle();
    stop_requested_ = true;
    with_work_ = false;
    hand_job_ = false;
    arrive(owner_side);
    thread_.join();
}

void ChainPipeline::worker_loop() {
    for (;;) {
        arrive(second_side);
        const Next next = next_;
        if (next == Next::end) return;
        if (next == Next::job) job_(owner_);
    }
}
