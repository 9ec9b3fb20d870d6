// The aurivox program with the engine's random generator (dither, input
// offset) seeded with a fixed value, so that two builds can be compared byte
// for byte on any preset or settings file: the same arguments as aurivox.
#include "console/console_run.h"
#include "console/engine_backend.h"
#include "platform/floating_point.h"

int main(int argc, char** argv) {
    platform::set_flush_denormals_to_zero();
    constexpr uint32_t fixed_seed = 12345;
    console::EngineBackend backend(stderr, fixed_seed);
    return console::run_console(argc, argv, backend);
}
