#include "platform/stop_requests.h"

#include <csignal>

namespace platform {

namespace {

// Written by the handler, read by the run between blocks: all the handler
// does, as a signal handler may do nothing else safely.
volatile std::sig_atomic_t received_signal = 0;

extern "C" void record_request(int signal) { received_signal = signal; }

constexpr int requests[] = {SIGINT, SIGTERM};
struct sigaction previous[2];

}  // namespace

StopRequests::StopRequests() {
    received_signal = 0;
    struct sigaction action = {};
    action.sa_handler = record_request;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a waiting read returns. SA_RESETHAND: the second request ends the process.
    action.sa_flags = SA_RESETHAND;
    for (int k = 0; k < 2; ++k) {
        sigaction(requests[k], &action, &previous[k]);
        if (previous[k].sa_handler == SIG_IGN) sigaction(requests[k], &previous[k], nullptr);
    }
}

StopRequests::~StopRequests() {
    for (int k = 0; k < 2; ++k) sigaction(requests[k], &previous[k], nullptr);
}

int StopRequests::received() { return received_signal; }

}  // namespace platform
