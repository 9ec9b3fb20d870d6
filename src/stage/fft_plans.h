// The FFT plans of orders 1 to 16 that every stage transforms with: forward
// unscaled, inverse scaled by 1/N. Plans are immutable, so one set serves
// every engine in the process.
#pragma once

struct FftPlan;

// Selects the FFT code path (once per process) and creates the sixteen plans
// when they do not exist yet. Safe to call more than once.
void setup_fft_plans();

// The plan of `order` (1 to 16), or null when the order is outside that range
// or the plans do not exist.
const FftPlan* fft_plan(int order);

// The largest work-area size in bytes over the sixteen plans: the size of
// every bus's FFT work area. 0 before `setup_fft_plans`.
int fft_work_max();

// Frees the plans (at program exit); `setup_fft_plans` creates them again.
// Only call while no engine exists.
void free_fft_plans();
