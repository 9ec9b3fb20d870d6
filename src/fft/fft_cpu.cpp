// Code-path selection. Detection computes the path the processor qualifies
// for; the selection runs the highest built path at or below it.
#include <atomic>

#include "fft/fft_plan.h"
#include "platform/cpu_features.h"

namespace {
// 0 until fft_cpu_init runs, so every operation is portable before detection.
std::atomic<int> cpu_path_index{0};
constexpr int kHighestBuiltPath = 5;
}  // namespace

int fft_path_for_features(uint64_t mask) {
    if ((mask & CpuAvx) && (mask & CpuOsSavesYmm)) return 5;
    if (mask & CpuSse41) return 4;
    if (mask & CpuSsse3) return 3;
    if (mask & CpuSse3) return 2;
    if (mask & CpuSse2) return 1;
    return 0;
}

int fft_highest_built_path() { return kHighestBuiltPath; }

int fft_select_path(int qualifying) {
    if (qualifying < 0) return 0;
    return qualifying < kHighestBuiltPath ? qualifying : kHighestBuiltPath;
}

int fft_cpu_init() {
    uint64_t mask = 0;
    if (fft_cpu_features_query(&mask, nullptr) != 0)
        cpu_path_index.store(0, std::memory_order_relaxed);
    else
        cpu_path_index.store(fft_select_path(fft_path_for_features(mask)), std::memory_order_relaxed);
    return cpuid_available() && cpu_is_genuine_intel() ? 0 : 20;
}

int fft_cpu_path() { return cpu_path_index.load(std::memory_order_relaxed); }

void fft_force_path(int path) { cpu_path_index.store(fft_select_path(path), std::memory_order_relaxed); }
