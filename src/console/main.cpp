// The aurivox program: the console front end over the real engine.
#include "console/console_run.h"
#include "console/engine_backend.h"
#include "platform/floating_point.h"

int main(int argc, char** argv) {
    // Denormals would slow the filters' decaying tails by orders of magnitude.
    platform::set_flush_denormals_to_zero();
    console::EngineBackend backend;
    return console::run_console(argc, argv, backend);
}
