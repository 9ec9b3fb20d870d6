/*
 * Appends one prefixed line to the log file under the temporary folder, only when the check fails;
 * a null message leaves the bare prefix.
 */
#include "stage/assert_log.h"

#include "platform/append_file.h"
#include "platform/environment.h"

std::string assert_log_path() { return platform::join_path(platform::temp_folder(), "log"); }

void assert_log(bool condition, const char* message) {
    if (condition) return;
    std::string line = "Aurivox: ASSERT failed: ";
    line += message ? message : "";
    line += '\n';
    platform::append_to_private_file(assert_log_path(), line);
}
