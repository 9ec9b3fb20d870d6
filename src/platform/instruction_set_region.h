// A region of a source compiled for an instruction set beyond the x86-64
// baseline: every function defined between the opening and the closing
// macro may use it, and runs only where cpu_features.h says the processor
// has it. Includes that must stay baseline go before the opening macro.
// Each compiler names such a region its own way; the program is built by
// g++, the fuzz targets by clang.
#pragma once

#if defined(__clang__)
#define AURIVOX_TARGET_AVX_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define AURIVOX_TARGET_AVX512F_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f\"))), apply_to = function)")
#define AURIVOX_TARGET_END _Pragma("clang attribute pop")
#else
#define AURIVOX_TARGET_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define AURIVOX_TARGET_AVX512F_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define AURIVOX_TARGET_END _Pragma("GCC pop_options")
#endif
