/*
 * Sets the process-wide SIGPIPE disposition to ignore, through std::signal.
 */
#include "platform/broken_pipe.h"

#include <csignal>

namespace platform {

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
