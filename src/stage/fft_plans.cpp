/*
 * Keeps the process-wide FFT plans in atomic pointers. Set-up and release take the mutex, while
 * fft_plan and fft_work_max only do acquire loads that pair with the release stores, so a reader
 * that sees a plan sees it fully created. work_max is the largest work size among the plans that
 * were actually created.
 */
#include "stage/fft_plans.h"

#include <atomic>
#include <mutex>

#include "fft/fft.h"

namespace {

constexpr int first_order = 1;
constexpr int last_order = 16;

// Set-up and release take the mutex; the readers that stages call while
// processing only load the published pointers.
std::mutex plans_mutex;
bool fft_cpu_initialised = false;
bool fft_plans_created = false;
std::atomic<FftPlan*> fft_plans[last_order + 1] = {};
std::atomic<int> work_max{0};

}  // namespace

void setup_fft_plans() {
    std::lock_guard<std::mutex> lock(plans_mutex);
    if (!fft_cpu_initialised) {
        fft_cpu_init();
        fft_cpu_initialised = true;
    }
    if (fft_plans_created) return;
    // The flag is set before the loop, so a plan that failed to create is not retried by later
    // calls; its slot stays null.
    fft_plans_created = true;
    int max = 0;
    for (int k = first_order; k <= last_order; ++k) {
        FftPlan* plan = nullptr;
        if (fft_plan_create(&plan, k, ScaleInverse, 1) != FftOk) plan = nullptr;
        fft_plans[k].store(plan, std::memory_order_release);
        int bytes = 0;
        if (plan && fft_work_size(plan, &bytes) == FftOk && bytes > max) max = bytes;
    }
    work_max.store(max, std::memory_order_release);
}

const FftPlan* fft_plan(int order) {
    if (order < first_order || order > last_order) return nullptr;
    return fft_plans[order].load(std::memory_order_acquire);
}

int fft_work_max() { return work_max.load(std::memory_order_acquire); }

void free_fft_plans() {
    std::lock_guard<std::mutex> lock(plans_mutex);
    for (int k = first_order; k <= last_order; ++k) {
        if (FftPlan* plan = fft_plans[k].exchange(nullptr)) fft_plan_free(plan);
    }
    // Clearing the flag lets setup_fft_plans build the plans again; the CPU path choice is not
    // made a second time.
    fft_plans_created = false;
    work_max.store(0);
}
