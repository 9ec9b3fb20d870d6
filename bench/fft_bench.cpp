// Forward plus inverse real transform, orders 1 to 16, on every code path
// of our FFT (paths 3 and 4 run the four-lane code that path 5 runs on eight
// lanes where the processor has AVX), next to FFTW's single-precision real
// transform (planned with FFTW_MEASURE). Prints the ratio of our time to FFTW's at the end; on
// a busy machine run with --benchmark_repetitions=9 and
// --benchmark_enable_random_interleaving=true to compare medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_plan.h"

#ifdef AURIVOX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Orders 1 to 16 give transforms of n = 1 << order points, from 2 to 65536.
constexpr int kMinOrder = 1, kMaxOrder = 16;

// The generator is re-seeded with 42 on each call, so every benchmark of the same order transforms
// identical input, whichever path or library runs it.
void fill_random(float* p, int n) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) p[i] = dist(gen);
}

// Times one forward plus inverse real transform of 2^order points on the forced `path`, and skips
// the benchmark when no plan can be made.
void ours(benchmark::State& state, int path, int order) {
    const int n = 1 << order;
    // The path choice outlives this call, so it is set back to 0 at the end before the next
    // benchmark runs.
    fft_force_path(path);
    FftPlan* plan = nullptr;
    if (fft_plan_create(&plan, order, ScaleInverse, 1) != FftOk) {
        state.SkipWithError("plan");
        return;
    }
    int work_bytes = 0;
    fft_work_size(plan, &work_bytes);
    // Work memory is allocated only when the plan asks for some; with a work size of 0 the
    // transforms get a null pointer.
    void* work = work_bytes ? fft_aligned_alloc(work_bytes) : nullptr;
    // Each buffer holds n + 2 floats, enough for the n/2 + 1 complex bins of a real spectrum: n =
    // 8 needs 10 floats.
    auto* in = static_cast<float*>(fft_aligned_alloc(4 * (n + 2)));
    auto* spectrum = static_cast<float*>(fft_aligned_alloc(4 * (n + 2)));
    auto* out = static_cast<float*>(fft_aligned_alloc(4 * (n + 2)));
    fill_random(in, n);
    for (auto _ : state) {
        fft_forward_real(in, spectrum, plan, work);
        fft_inverse_real(spectrum, out, plan, work);
        // These two calls stop the compiler from dropping the transforms, whose results are
        // otherwise never read.
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
    fft_aligned_free(in);
    fft_aligned_free(spectrum);
    fft_aligned_free(out);
    fft_aligned_free(work);
    fft_plan_free(plan);
    fft_force_path(0);
}

#ifdef AURIVOX_HAVE_FFTW
// The buffers are filled only after planning because FFTW_MEASURE planning runs trial transforms
// that overwrite the arrays.
void fftw(benchmark::State& state, int order) {
    const int n = 1 << order;
    auto* in = fftwf_alloc_real(n);
    // A real transform of n points yields n/2 + 1 complex outputs.
    auto* spectrum = fftwf_alloc_complex(n / 2 + 1);
    auto* out = fftwf_alloc_real(n);
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, spectrum, out, FFTW_MEASURE);
    fill_random(in, n);
    for (auto _ : state) {
        fftwf_execute(fwd);
        fftwf_execute(inv);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    fftwf_free(in);
    fftwf_free(spectrum);
    fftwf_free(out);
}
#endif

// Keeps each benchmark's time for the ratio table: the median over
// repetitions when --benchmark_repetitions is given, else the single run.
class Collector : public benchmark::ConsoleReporter {
public:
    // Times are in the run's time unit, which is nanoseconds here because no unit is set.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                ns[name] = r.GetAdjustedRealTime();
        }
        // Medians are copied over the single-run entries, so with 9 repetitions each name ends up
        // holding the median and not the last repetition.
        for (const auto& [name, t] : median) ns[name] = t;
        // The runs are still printed as the plain console reporter would print them.
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> median;
};

// The same text names the benchmark at registration and finds its time in the table, so both must
// come from this function.
std::string ours_name(int path, int order) {
    return "ours/path:" + std::to_string(path) + "/order:" + std::to_string(order);
}

}  // namespace

int main(int argc, char** argv) {
    fft_cpu_init();
    const int paths = fft_highest_built_path() + 1;
    for (int order = kMinOrder; order <= kMaxOrder; ++order) {
#ifdef AURIVOX_HAVE_FFTW
        benchmark::RegisterBenchmark(("fftw/order:" + std::to_string(order)).c_str(),
                                     [order](benchmark::State& s) { fftw(s, order); });
#endif
        for (int path = 0; path < paths; ++path)
            benchmark::RegisterBenchmark(ours_name(path, order).c_str(),
                                         [path, order](benchmark::State& s) { ours(s, path, order); });
    }
    // Benchmarks left out by --benchmark_filter never report, so they have no entry in the
    // collector's table.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
#ifdef AURIVOX_HAVE_FFTW
    std::printf("\nforward+inverse time relative to FFTW (1.00 = as fast)\norder      fftw ns");
    for (int path = 0; path < paths; ++path) std::printf("   path %d", path);
    std::printf("\n");
    for (int order = kMinOrder; order <= kMaxOrder; ++order) {
        const auto f = collector.ns.find("fftw/order:" + std::to_string(order));
        // A row is printed only when FFTW ran at that order, because FFTW's time is the divisor.
        if (f == collector.ns.end()) continue;
        std::printf("%5d %12.0f", order, f->second);
        for (int path = 0; path < paths; ++path) {
            const auto o = collector.ns.find(ours_name(path, order));
            if (o == collector.ns.end())
                std::printf("        -");
            else
                std::printf("   %6.2f", o->second / f->second);
        }
        std::printf("\n");
    }
#endif
    benchmark::Shutdown();
    return 0;
}
