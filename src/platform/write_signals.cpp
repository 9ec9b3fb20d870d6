/*
 * Sets SIGPIPE and SIGXFSZ to SIG_IGN through std::signal.
 */
#include "platform/write_signals.h"

#include <csignal>

namespace platform {

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void ignore_file_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
