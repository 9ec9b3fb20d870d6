// Construction and teardown of one engine: time, threads, and the memory it
// holds. Large buffers come from zeroed pages the system hands out on first
// touch, so the resident size right after construction is far below the
// address space the engine reserves; both are reported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include "engine/engine.h"
#include "stage/fft_plans.h"

namespace {

// The process's address space and resident size in MB, read together.
struct Footprint {
    double address_space_mb = 0;
    double resident_mb = 0;
};

Footprint footprint() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) pages = resident = 0;
        std::fclose(f);
    }
    const double page_mb = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    return {double(pages) * page_mb, double(resident) * page_mb};
}

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_EngineFootprint(benchmark::State& state) {
    setup_fft_plans();
    double resident = 0, reserved = 0, threads = 0;
    for (auto _ : state) {
        const Footprint before = footprint();
        auto engine = std::make_unique<Engine>(1);
        const Footprint after = footprint();
        resident = after.resident_mb - before.resident_mb;
        // Thread stacks count into the address space too; they are reported
        // separately through the thread count.
        reserved = after.address_space_mb - before.address_space_mb;
        threads = engine->worker_thread_count();
    }
    state.counters["resident_MB"] = resident;
    state.counters["address_space_MB"] = reserved;
    state.counters["threads"] = threads;
}
// First, while the process is fresh: later constructions reuse freed memory.
BENCHMARK(BM_EngineFootprint)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EngineConstructAndDestroy(benchmark::State& state) {
    setup_fft_plans();
    for (auto _ : state) {
        auto engine = std::make_unique<Engine>(1);
        benchmark::DoNotOptimize(engine.get());
    }
    state.counters["peak_resident_MB"] = peak_resident_mb();
}
BENCHMARK(BM_EngineConstructAndDestroy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
