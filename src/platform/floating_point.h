// The processor's floating-point mode for the whole run.
#pragma once

namespace platform {

// Switches the calling thread's SSE control register to flush-to-zero, and to
// denormals-are-zero when the processor supports it. Threads started later
// inherit the mode. Returns true when denormals-are-zero was set too.
bool set_flush_denormals_to_zero();

}  // namespace platform
