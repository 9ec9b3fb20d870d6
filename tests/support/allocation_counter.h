// Counts every allocation of the process (every thread) while switched on,
// through the sanitizers' allocation hooks; other builds report the counter
// unavailable, and the tests that need it skip.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AURIVOX_ALLOCATION_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace test_support {

class AllocationCounter {
public:
    AllocationCounter() {
#ifdef AURIVOX_ALLOCATION_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
        available_ = installed;
#endif
    }
    bool available() const { return available_; }
    void start() {
        count_ = 0;
        counting_ = true;
    }
    long stop() {
        counting_ = false;
        return count_;
    }

private:
    static void on_malloc(const volatile void*, std::size_t) {
        if (counting_) ++count_;
    }
    static void on_free(const volatile void*) {}
    static inline std::atomic<bool> counting_{false};
    static inline std::atomic<long> count_{0};
    bool available_ = false;
};

}  // namespace test_support
