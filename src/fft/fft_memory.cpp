/*
 * Zero fills and copies at three levels: a portable fill for path 0, SSE fills and a copy for
 * paths 1 and 2 (2 forwards to 1), and for paths 3 to 5 a choice by size between SSE stores and
 * non-temporal stores from kStreamingBytes. Checked entry points validate pointer and count before
 * filling; the float forms turn a count into count * 4 bytes. The unchecked p345 calls skip
 * validation, and a count of zero or below writes nothing.
 */
#include "fft/fft_memory.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "fft/fft.h"

namespace {

// Portable zero fill: bytes up to 4-byte alignment, blocks of eight words,
// then the tail.
void zero_p0(void* p, int n) {
    auto* d = static_cast<unsigned char*>(p);
    // Head bytes until the pointer is 4-aligned; at an address ≡ 2 mod 4 with n = 40 this writes 2
    // bytes, one 32-byte block, then 6 tail bytes.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3u)) {
        *d++ = 0;
        --n;
    }
    const uint32_t zero = 0;
    for (; n >= 32; n -= 32, d += 32)
        for (int i = 0; i < 8; ++i) std::memcpy(d + 4 * i, &zero, 4);
    for (; n > 0; --n) *d++ = 0;
}

// Vector zero fill: aligned 16-byte stores in 64-byte blocks, the ragged
// ends with small stores.
void zero_sse(void* p, int n) {
    auto* d = static_cast<unsigned char*>(p);
    // _mm_store_ps needs 16-byte alignment, so bytes are cleared first until d reaches it.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15u)) {
        *d++ = 0;
        --n;
    }
    const __m128 z = _mm_setzero_ps();
    for (; n >= 64; n -= 64, d += 64) {
        _mm_store_ps(reinterpret_cast<float*>(d), z);
        _mm_store_ps(reinterpret_cast<float*>(d + 16), z);
        _mm_store_ps(reinterpret_cast<float*>(d + 32), z);
        _mm_store_ps(reinterpret_cast<float*>(d + 48), z);
    }
    // After the 64-byte blocks fewer than 64 bytes remain: n = 88 after alignment gives one block,
    // one 16-byte store, then 8 single bytes.
    for (; n >= 16; n -= 16, d += 16) _mm_store_ps(reinterpret_cast<float*>(d), z);
    for (; n > 0; --n) *d++ = 0;
}

// Vector copy of non-overlapping areas: 64-byte blocks of unaligned loads
// and stores, then the tail.
void copy_sse(const void* s, void* dst, int n) {
    auto* src = static_cast<const unsigned char*>(s);
    auto* d = static_cast<unsigned char*>(dst);
    // Unaligned loads and stores need no head loop; areas must not overlap, since each block is
    // stored after it is loaded.
    for (; n >= 64; n -= 64, src += 64, d += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    if (n > 0) std::memcpy(d, src, static_cast<size_t>(n));
}

// 4 << 20 is 4 MiB; a fill or copy of this size or more takes the non-temporal path.
constexpr int kStreamingBytes = 4 << 20;

// Non-temporal 64-byte blocks once the destination is 16-byte aligned.
void zero_stream(unsigned char* d, int n) {
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15u)) {
        *d++ = 0;
        --n;
    }
    const __m128 z = _mm_setzero_ps();
    for (; n >= 64; n -= 64, d += 64) {
        // Non-temporal stores also need 16-byte alignment, which the head loop above provides.
        _mm_stream_ps(reinterpret_cast<float*>(d), z);
        _mm_stream_ps(reinterpret_cast<float*>(d + 16), z);
        _mm_stream_ps(reinterpret_cast<float*>(d + 32), z);
        _mm_stream_ps(reinterpret_cast<float*>(d + 48), z);
    }
    // The fence orders the streamed, weakly ordered stores before any later store, so the zeros
    // are visible before the caller goes on.
    _mm_sfence();
    for (; n > 0; --n) *d++ = 0;
}

void copy_stream(const unsigned char* s, unsigned char* d, int n) {
    // Only the destination is aligned here; the source is read with unaligned loads whatever its
    // offset.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15u)) {
        *d++ = *s++;
        --n;
    }
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    _mm_sfence();
    if (n > 0) std::memcpy(d, s, static_cast<size_t>(n));
}

// A null pointer gives FftNullPointer before the count is looked at; counts below 1 give
// FftBadSize.
int check(const void* p, int n) {
    if (!p) return FftNullPointer;
    if (n < 1) return FftBadSize;
    return FftOk;
}

}  // namespace

int fft_zero_bytes_checked_p0(void* p, int bytes) {
    if (int s = check(p, bytes)) return s;
    zero_p0(p, bytes);
    return FftOk;
}

int fft_zero_checked_p0(float* data, int count) {
    if (int s = check(data, count)) return s;
    // count is in floats, so the byte count is four times it.
    zero_p0(data, count * 4);
    return FftOk;
}

int fft_zero_bytes_checked_p1(void* p, int bytes) {
    if (int s = check(p, bytes)) return s;
    zero_sse(p, bytes);
    return FftOk;
}

int fft_zero_checked_p1(float* data, int count) {
    if (int s = check(data, count)) return s;
    zero_sse(data, count * 4);
    return FftOk;
}

int fft_copy_checked_p1(const void* src, void* dst, int bytes) {
    if (!src || !dst) return FftNullPointer;
    if (bytes < 1) return FftBadSize;
    copy_sse(src, dst, bytes);
    return FftOk;
}

int fft_zero_bytes_checked_p2(void* p, int bytes) { return fft_zero_bytes_checked_p1(p, bytes); }
int fft_zero_checked_p2(float* data, int count) { return fft_zero_checked_p1(data, count); }
int fft_copy_checked_p2(const void* src, void* dst, int bytes) { return fft_copy_checked_p1(src, dst, bytes); }

// No checks: the caller supplies a valid pointer.
void fft_zero_p345(void* p, int bytes) {
    if (bytes >= kStreamingBytes)
        zero_stream(static_cast<unsigned char*>(p), bytes);
    else
        zero_sse(p, bytes);
}

void fft_copy_p345(const void* src, void* dst, int bytes) {
    if (bytes >= kStreamingBytes)
        copy_stream(static_cast<const unsigned char*>(src), static_cast<unsigned char*>(dst), bytes);
    else
        copy_sse(src, dst, bytes);
}

int fft_zero_bytes_checked_p345(void* p, int bytes) {
    if (int s = check(p, bytes)) return s;
    fft_zero_p345(p, bytes);
    return FftOk;
}

int fft_zero_checked_p345(float* data, int count) {
    if (int s = check(data, count)) return s;
    fft_zero_p345(data, count * 4);
    return FftOk;
}

int fft_copy_checked_p345(const void* src, void* dst, int bytes) {
    if (!src || !dst) return FftNullPointer;
    if (bytes < 1) return FftBadSize;
    fft_copy_p345(src, dst, bytes);
    return FftOk;
}
