// The ThreadSanitizer build runs the threaded tests about ten times slower.
// Those that compare long programmes on and off the worker threads take a
// shorter stretch of it there: the hand-overs it checks repeat every block,
// and the other builds compare the whole length to the bit.
#pragma once

namespace test_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_checker = true;
#else
inline constexpr bool under_thread_checker = false;
#endif

// Seconds of programme: `full` in every build, `checked` under the thread checker.
constexpr double programme_seconds(double full, double checked) { return under_thread_checker ? checked : full; }

}  // namespace test_support
