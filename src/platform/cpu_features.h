// Processor identification: CPUID and XGETBV behind plain functions, so the
// FFT can choose its code path without touching the instructions itself.
#pragma once

#include <cstdint>

// Bits of the feature mask (upper 32 bits always 0).
enum CpuFeatureBit : uint64_t {
    CpuMmx = 1u << 0,
    CpuSse = 1u << 1,
    CpuSse2 = 1u << 2,
    CpuSse3 = 1u << 3,
    CpuSsse3 = 1u << 4,
    CpuMovbe = 1u << 5,
    CpuSse41 = 1u << 6,
    CpuSse42 = 1u << 7,
    CpuAvx = 1u << 8,
    CpuOsSavesYmm = 1u << 9,  // OSXSAVE and AVX reported, XCR0 bits 1 and 2 set
    CpuAes = 1u << 10,
    CpuPclmulqdq = 1u << 11,
};

// 1 when the processor has CPUID (always so on x86-64).
int cpuid_available();

// Runs CPUID with EAX = leaf, ECX = subleaf; stores EAX, EBX, ECX, EDX.
void cpuid_query(int out[4], int leaf, int subleaf);

// 1 when CPUID leaf 0 names the vendor "GenuineIntel".
int cpu_is_genuine_intel();

// 1 when CPUID reports OSXSAVE and AVX and XCR0 has bits 1 and 2 set
// (XGETBV runs only when both CPUID bits are set).
int os_saves_ymm();

// The feature mask assembled from CPUID leaf 1 registers; `xcr0_saves_ymm`
// stands for the XCR0 test, which only counts when OSXSAVE and AVX are set.
uint64_t cpu_feature_mask_from(uint32_t edx, uint32_t ecx, bool xcr0_saves_ymm);

// Status 36 without CPUID (nothing written), -8 for a null mask, else 0 with
// *mask set and, when regs is not null, the leaf-1 registers EAX..EDX.
int fft_cpu_features_query(uint64_t* mask, int regs[4]);

// 1 with *mask set from the stored mask (computed on first use), 0 without
// CPUID.
int fft_cpu_features(uint64_t* mask);

// True when AVX instructions may run: the processor has them and the system
// saves their registers. Every AVX form is chosen by it at run time.
bool avx_usable();

// True when AVX-512 Foundation instructions may run: AVX is usable, CPUID
// leaf 7 reports AVX512F, and the system saves the mask and the upper
// vector registers (XCR0 bits 5, 6, 7). Every 16-lane form is chosen by it.
bool avx512_usable();
