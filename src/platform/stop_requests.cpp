#include "platform/stop_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <pthread.h>

namespace platform {

namespace {

// Written by the handler, read by the run between blocks: all the handler
// does, as a signal handler may do nothing else safely.
volatile std::sig_atomic_t received_signal = 0;

extern "C" void record_request(int signal) { received_signal = signal; }

constexpr int requests[] = {SIGINT, SIGTERM};
struct sigaction previous[2];
// Set and cleared by the thread that makes and ends the one that lives.
std::atomic<bool> living{false};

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
    living = true;
}

StopRequests::~StopRequests() {
    living = false;
    for (int k = 0; k < 2; ++k) sigaction(requests[k], &previous[k], nullptr);
}

int StopRequests::received() { return received_signal; }

bool StopRequests::pending() { return living && received_signal != 0; }

sigset_t StopRequests::signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : requests) sigaddset(&set, signal);
    return set;
}

bool StopRequests::wait_for_input(int fd) {
    // The requests stay blocked from the check until the wait, which lets
    // them in as it starts: one that comes in between interrupts the wait.
    const sigset_t stops = signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    bool ready = false;
    while (!pending()) {
        pollfd p = {fd, POLLIN, 0};
        const int n = ::ppoll(&p, 1, nullptr, &before);
        // An error of the wait is left for the read to report.
        if (n > 0 || (n < 0 && errno != EINTR)) {
            ready = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ready;
}

}  // namespace platform
