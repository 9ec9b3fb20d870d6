/*
 * Reads CPUID leaves 0, 1 and 7 and the XCR0 register to tell which vector instruction sets the
 * processor has and whether the system saves their registers. fft_cpu_features builds the leaf-1
 * feature mask once and publishes it through a flag with acquire and release ordering, so later
 * callers take the stored value. avx_usable and avx512_usable each compute their answer once, in a
 * function-local static built on that mask.
 */
#include "platform/cpu_features.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<uint64_t> stored_mask{0};
// The mask is stored before this flag is set with release order, so a reader that sees the flag
// true with acquire also sees the mask.
std::atomic<bool> mask_known{false};

// XGETBV needs the xsave target only for this one function; the caller has
// already checked that the processor and the OS support it.
__attribute__((target("xsave"))) uint64_t read_xcr0() { return _xgetbv(0); }
}  // namespace

int cpuid_available() { return 1; }

void cpuid_query(int out[4], int leaf, int subleaf) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), a, b, c, d);
    out[0] = static_cast<int>(a);
    out[1] = static_cast<int>(b);
    out[2] = static_cast<int>(c);
    out[3] = static_cast<int>(d);
}

int cpu_is_genuine_intel() {
    if (!cpuid_available()) return 0;
    int r[4];
    cpuid_query(r, 0, 0);
    char vendor[12];
    // The vendor string lies in EBX, EDX, ECX in that order, not in register order.
    std::memcpy(vendor, &r[1], 4);      // EBX
    std::memcpy(vendor + 4, &r[3], 4);  // EDX
    std::memcpy(vendor + 8, &r[2], 4);  // ECX
    return std::memcmp(vendor, "GenuineIntel", 12) == 0 ? 1 : 0;
}

int os_saves_ymm() {
    if (!cpuid_available()) return 0;
    int r[4];
    cpuid_query(r, 1, 0);
    const uint32_t ecx = static_cast<uint32_t>(r[2]);
    // ECX bit 27 is OSXSAVE and bit 28 is AVX; XGETBV runs only when both are set.
    const uint32_t need = (1u << 27) | (1u << 28);
    if ((ecx & need) != need) return 0;
    return (read_xcr0() & 6u) == 6u ? 1 : 0;
}

uint64_t cpu_feature_mask_from(uint32_t edx, uint32_t ecx, bool xcr0_saves_ymm) {
    auto bit = [](uint32_t reg, int b) { return (reg >> b) & 1u; };
    uint64_t m = 0;
    if (bit(edx, 23)) m |= CpuMmx;
    if (bit(edx, 25)) m |= CpuSse;
    if (bit(edx, 26)) m |= CpuSse2;
    if (bit(ecx, 0)) m |= CpuSse3;
    if (bit(ecx, 9)) m |= CpuSsse3;
    if (bit(ecx, 22)) m |= CpuMovbe;
    if (bit(ecx, 19)) m |= CpuSse41;
    if (bit(ecx, 20)) m |= CpuSse42;
    if (bit(ecx, 28)) m |= CpuAvx;
    if (bit(ecx, 27) && bit(ecx, 28) && xcr0_saves_ymm) m |= CpuOsSavesYmm;
    if (bit(ecx, 25)) m |= CpuAes;
    if (bit(ecx, 1)) m |= CpuPclmulqdq;
    return m;
}

int fft_cpu_features(uint64_t* mask) {
    if (mask_known.load(std::memory_order_acquire)) {
        *mask = stored_mask.load(std::memory_order_relaxed);
        return 1;
    }
    if (!cpuid_available()) return 0;
    int r[4];
    cpuid_query(r, 1, 0);
    // Two threads racing here both compute the same mask and store it, so either store leaves the
    // same value.
    const uint64_t m = cpu_feature_mask_from(static_cast<uint32_t>(r[3]), static_cast<uint32_t>(r[2]), os_saves_ymm());
    stored_mask.store(m, std::memory_order_relaxed);
    mask_known.store(true, std::memory_order_release);
    *mask = m;
    return 1;
}

bool avx_usable() {
    static const bool usable = [] {
        uint64_t mask = 0;
        return fft_cpu_features(&mask) == 1 && (mask & CpuAvx) && (mask & CpuOsSavesYmm);
    }();
    return usable;
}

bool avx512_usable() {
    static const bool usable = [] {
        if (!avx_usable()) return false;
        int r[4];
        cpuid_query(r, 0, 0);
        // Leaf 7 is queried only when leaf 0's EAX, the highest standard leaf, reaches 7.
        if (r[0] < 7) return false;
        cpuid_query(r, 7, 0);
        constexpr uint32_t avx512f = 1u << 16;  // leaf 7, EBX
        if (!(static_cast<uint32_t>(r[1]) & avx512f)) return false;
        // XCR0: SSE and AVX state (bits 1, 2), opmask, upper halves of
        // ZMM0-15 and ZMM16-31 (bits 5, 6, 7).
        constexpr uint64_t zmm_state = 0xe6;
        return (read_xcr0() & zmm_state) == zmm_state;
    }();
    return usable;
}

int fft_cpu_features_query(uint64_t* mask, int regs[4]) {
    // The checks run in order, so a processor without CPUID gives 36 even for a null mask.
    if (!cpuid_available()) return 36;
    if (!mask) return -8;
    if (!fft_cpu_features(mask)) return 36;
    if (regs) cpuid_query(regs, 1, 0);
    return 0;
}
